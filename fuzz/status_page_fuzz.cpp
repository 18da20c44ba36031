// The RBN status page reader on arbitrary bytes. Small inputs are also
// checked against a plain backtracking matcher that tries the shortest runs
// first, stage by stage, exactly as the page pattern is described: both
// must find the same (callsign, grid square) pairs.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "refdata/spotters.h"

namespace {

using cPairs = std::vector<std::pair<std::string, std::string>>;

// Only T is lowered, so Lower must be in lower case already. A P past the end gives false, which
// After relies on.
bool At(std::string_view T, size_t P, std::string_view Lower) {
  if (P + Lower.size() > T.size()) return false;
  for (size_t I = 0; I < Lower.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(T[P + I])) != Lower[I]) return false;
  return true;
}

bool White(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f' || C == '\v'; }

size_t SkipWhite(std::string_view T, size_t P) {
  while (P < T.size() && White(T[P])) ++P;
  return P;
}

// Matches one row in eight stages: stage K takes the shortest text that ends at Close[K] and still
// lets the later stages match, while After checks the fixed text in between. Stage 2 holds the
// callsign and stage 7 the grid square. T is only a view, so the row must outlive the matcher.
struct cReference {
  std::string_view T;
  static constexpr int Stages = 8;
  static constexpr std::string_view Close[Stages] = {">", ">", "</a>", "</td>",
                                                     ">", "</a></td>", ">", "</td>"};
  // Failed[K][P] marks a stage and start that cannot match. That depends on K and P alone, so it
  // stays true for later starts in Scan and spares repeated backtracking.
  std::vector<std::vector<bool>> Failed;
  size_t StageStart[Stages], StageClose[Stages], End = 0;

  explicit cReference(std::string_view Row)
      : T(Row), Failed(Stages, std::vector<bool>(Row.size() + 1, false)) {}

  // Where the fixed text after stage K's closing text ends, or npos.
  size_t After(int K, size_t P) const {
    const size_t None = std::string_view::npos;
    switch (K) {
      case 0: {
        if (!At(T, P, "<a href=\"/dxsd1")) return None;
        P += 15;
        if (P >= T.size()) return None;
        unsigned char C = static_cast<unsigned char>(T[P]);
        // Any one character may stand here; its lead byte gives its UTF-8 length, so 0x2E is one
        // byte and 0xE2 three.
        size_t Len = C < 0x80 ? 1 : C < 0xE0 ? 2 : C < 0xF0 ? 3 : 4;
        P += Len;
        return At(T, P, "php?f=") ? P + 6 : None;
      }
      case 1:
      case 4:
        return SkipWhite(T, P);
      case 3:
      case 5:
        P = SkipWhite(T, P);
        return At(T, P, "<td") ? P + 3 : None;
      default:
        return P;
    }
  }

  bool Match(int K, size_t P) {
    if (Failed[K][P]) return false;
    for (size_t Q = P; Q <= T.size(); ++Q) {
      if (!At(T, Q, Close[K])) continue;
      size_t Next = After(K, Q + Close[K].size());
      if (Next == std::string_view::npos) continue;
      if (K == Stages - 1 || Match(K + 1, Next)) {
        // Set only after the later stages have matched, so all positions belong to the same
        // successful path.
        StageStart[K] = P;
        StageClose[K] = Q;
        if (K == Stages - 1) End = Next;
        return true;
      }
    }
    Failed[K][P] = true;
    return false;
  }

  void Scan(cPairs& Found) {
    size_t Pos = 0;
    while (Pos < T.size()) {
      size_t S = Pos;
      while (S < T.size() && !(At(T, S, "<td") && Match(0, S + 3))) ++S;
      if (S >= T.size()) return;
      std::string_view Call = T.substr(StageStart[2], StageClose[2] - StageStart[2]);
      while (!Call.empty() && White(Call.back())) Call.remove_suffix(1);
      Found.emplace_back(std::string(Call),
                         std::string(T.substr(StageStart[7], StageClose[7] - StageStart[7])));
      Pos = End;
    }
  }
};

cPairs ReferenceScan(std::string_view Text) {
  cPairs Found;
  const std::string_view Marker = "online24h online7d total\">";
  std::string_view Rest = Text;
  // The marker may stand anywhere in what is left: if it is in the second row, the first is
  // scanned too.
  while (Rest.find(Marker) != std::string_view::npos) {
    size_t End = Rest.find("</tr>");
    if (End == std::string_view::npos) break;
    cReference(Rest.substr(0, End + 5)).Scan(Found);
    Rest.remove_prefix(End + 5);
  }
  return Found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  cSpotters Spotters;
  Spotters.ReadStatusPage(Bytes, "FN42");
  Spotters.GetNearbySpotters(100);
  // The reference tries each closing position for each start, so its work grows with about the
  // square of a row's length.
  if (Size <= 2048) {
    const std::string Text = DecodeUtf8(Bytes);
    if (ScanStatusPage(Text) != ReferenceScan(Text)) std::abort();
  }
  return 0;
}
