#include "refdata/spotters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <fmt/format.h>

#include "base/console.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/saved_copy.h"
#include "refdata/scan.h"

namespace {

constexpr double EarthRadiusKm = 6371;
constexpr std::string_view UnknownGrid = "XX88LL";
constexpr std::string_view RowMarker = "online24h online7d total\">";
constexpr const char* StatusPath = "cont_includes/status.php?t=skt";

// Finds the spotter cells in one row of the status page:
//
//   <td ...><a href="/dxsd1.php?f=...> CALL </a> ... </td>
//   <td ...> BANDS </a></td>  <td ...>GRID</td>
//
// Tags ignore letter case, every run may cross line ends, and each run
// between the fixed texts is the shortest that still lets the whole stretch
// match. To keep that exact and linear, the stages are solved from the back
// first: for each stage and position, whether the stage's closing text
// occurs there with the rest of the stretch still able to match (Good), and
// whether such a place lies anywhere at or after it (Reachable). The walk
// from the front then takes the first good place of each stage in turn.
class cRowScanner {
 public:
  explicit cRowScanner(std::string_view Row) : T(Row), N(Row.size()) {}

  void Scan(std::vector<std::pair<std::string, std::string>>& Found) {
    Prepare();
    size_t Pos = 0;
    while (Pos + 3 <= N) {
      size_t Start = Pos;
      while (Start + 3 <= N && !(StartsWithNoCase(T, Start, "<td") && Reachable(0, Start + 3)))
        ++Start;
      if (Start + 3 > N) return;
      size_t P = Start + 3;
      std::string_view CallSign, Grid;
      for (int K = 0; K < Stages; ++K) {
        size_t Q = P;
        while (!Good(K, Q)) ++Q;  // there is one: the stage is reachable from P
        if (K == 2) CallSign = TrimRight(T.substr(P, Q - P));
        if (K == Stages - 1) Grid = T.substr(P, Q - P);
        P = Tail(K, Q + Closing[K].size());
      }
      Found.emplace_back(std::string(CallSign), std::string(Grid));
      Pos = P;
    }
  }

 private:
  static constexpr int Stages = 8;
  static constexpr size_t None = std::string_view::npos;
  // The text that ends the run of each stage.
  static constexpr std::string_view Closing[Stages] = {">",     ">", "</a>", "</td>",
                                                       ">", "</a></td>", ">", "</td>"};

  // The fixed part that follows stage K's closing text at Pos: where it
  // ends, or None when it is not there.
  size_t Tail(int K, size_t Pos) const {
    switch (K) {
      case 0: {  // the anchor: <a href="/dxsd1 . php?f=
        if (!StartsWithNoCase(T, Pos, "<a href=\"/dxsd1")) return None;
        Pos += 15;
        if (Pos >= N) return None;
        unsigned char Lead = static_cast<unsigned char>(T[Pos]);
        Pos += Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
        if (!StartsWithNoCase(T, Pos, "php?f=")) return None;
        return Pos + 6;
      }
      case 1:
      case 4:
        return WsEnd[Pos];
      case 3:
      case 5:
        Pos = WsEnd[Pos];
        return StartsWithNoCase(T, Pos, "<td") ? Pos + 3 : None;
      default:
        return Pos;
    }
  }

  bool Good(int K, size_t Pos) const { return Bits[Pos] >> K & 1; }
  bool Reachable(int K, size_t Pos) const { return Bits[Pos] >> (Stages + K) & 1; }

  void Prepare() {
    WsEnd.assign(N + 1, static_cast<uint32_t>(N));
    for (size_t P = N; P-- > 0;) WsEnd[P] = IsWhite(T[P]) ? WsEnd[P + 1] : static_cast<uint32_t>(P);
    Bits.assign(N + 1, 0);
    for (int K = Stages - 1; K >= 0; --K) {
      const std::string_view Close = Closing[K];
      bool Ahead = false;
      for (size_t P = N + 1; P-- > 0;) {
        bool Ok = false;
        if (StartsWithNoCase(T, P, Close)) {
          size_t After = Tail(K, P + Close.size());
          Ok = After != None && (K == Stages - 1 || Reachable(K + 1, After));
        }
        Ahead = Ahead || Ok;
        Bits[P] |= static_cast<uint16_t>((Ok ? 1u << K : 0u) | (Ahead ? 1u << (Stages + K) : 0u));
      }
    }
  }

  std::string_view T;
  size_t N;
  std::vector<uint32_t> WsEnd;   // where the white space starting at each position ends
  std::vector<uint16_t> Bits;    // Good and Reachable of every stage, per position
};

}  // namespace

std::vector<std::pair<std::string, std::string>> ScanStatusPage(std::string_view Text) {
  std::vector<std::pair<std::string, std::string>> Found;
  // Rows are cut from the front as long as the rest still holds the marker.
  const size_t LastMarker = Text.rfind(RowMarker);
  if (LastMarker == std::string_view::npos) return Found;
  size_t Pos = 0;
  while (Pos <= LastMarker) {
    size_t End = Text.find("</tr>", Pos);
    if (End == std::string_view::npos) break;
    cRowScanner(Text.substr(Pos, End + 5 - Pos)).Scan(Found);
    Pos = End + 5;
  }
  return Found;
}

std::optional<std::pair<double, double>> cSpotters::locator_to_latlong(std::string_view locator) {
  size_t Length = 0;  // in characters, not bytes
  for (char C : locator)
    if ((static_cast<unsigned char>(C) & 0xC0) != 0x80) ++Length;
  if (Length == 5 || Length < 4) return std::nullopt;
  const std::string L = ToUpper(locator.substr(0, Length == 6 ? 6 : 4));
  auto In = [](char C, char From, char To) { return C >= From && C <= To; };
  if (!In(L[0], 'A', 'R') || !In(L[1], 'A', 'R') || !In(L[2], '0', '9') || !In(L[3], '0', '9'))
    return std::nullopt;
  if (Length == 6 && (L.size() != 6 || !In(L[4], 'A', 'X') || !In(L[5], 'A', 'X')))
    return std::nullopt;
  double Longitude = (L[0] - 'A') * 20 - 180 + (L[2] - '0') * 2;
  double Latitude = (L[1] - 'A') * 10 - 90 + (L[3] - '0');
  if (Length == 6) {
    Longitude += (L[4] - 'A') * (1.0 / 12);
    Longitude += 1.0 / 24;
    Latitude += (L[5] - 'A') * (1.0 / 24);
    Latitude += 1.0 / 48;
  } else {
    Longitude += 1;
    Latitude += 0.5;
  }
  return std::make_pair(Latitude, Longitude);
}

std::optional<double> cSpotters::calculate_distance(std::string_view locator1,
                                                    std::string_view locator2) {
  auto A = locator_to_latlong(locator1), B = locator_to_latlong(locator2);
  if (!A || !B) return std::nullopt;
  constexpr double Radians = std::numbers::pi / 180;
  double Phi1 = A->first * Radians, Phi2 = B->first * Radians;
  double DeltaPhi = Phi2 - Phi1, DeltaLambda = (B->second - A->second) * Radians;
  double H = std::sin(DeltaPhi / 2) * std::sin(DeltaPhi / 2) +
             std::cos(Phi1) * std::cos(Phi2) * std::sin(DeltaLambda / 2) * std::sin(DeltaLambda / 2);
  // Rounding can carry H a hair past 1 for points on opposite sides of the
  // earth, and a root of a negative number is no distance.
  H = std::clamp(H, 0.0, 1.0);
  double C = 2 * std::atan2(std::sqrt(H), std::sqrt(1 - H));
  return EarthRadiusKm * C;
}

void cSpotters::Store(std::string_view CallSign, long long Miles) {
  auto [It, New] = Index.try_emplace(std::string(CallSign), Directory.size());
  if (New)
    Directory.push_back({std::string(CallSign), Miles});
  else
    Directory[It->second].Miles = Miles;
}

void cSpotters::ReadStatusPage(std::string_view Body, const std::string& MyGridSquare) {
  std::string Decoded;
  const std::string_view Text = AsUtf8(TrimRight(Body), Decoded);
  for (const auto& [CallSign, Grid] : ScanStatusPage(Text)) {
    if (Grid == UnknownGrid) continue;
    std::optional<double> Km = calculate_distance(MyGridSquare, Grid);
    if (!Km) continue;
    Store(CallSign, static_cast<long long>(*Km * KmToMiles));
  }
}

void cSpotters::GetSpotters(cContext& Ctx) {
  const std::string Grid = Ctx.Settings.MY_GRIDSQUARE.value_or("");
  Say(Ctx.Out);
  Say(Ctx.Out, fmt::format("Finding RBN Spotters within {} miles of '{}'...",
                           Ctx.Settings.SPOTTER_RADIUS.value_or(0), Grid));
  // Every page reads (as no spotters at worst); a 404 is the RBN's site
  // being down, so a saved copy may stand in for it too.
  cStartupDownload Download(Ctx, Ctx.Servers.Rbn, Ctx.Servers.RbnSite, StatusPath);
  std::optional<std::string> Body = Download.Get(nullptr, true);
  if (!Body) Fatal(Ctx.Out, "*** Fatal Error: Unable to retrieve spotters from RBN.  Is RBN down?", 255);
  ReadStatusPage(*Body, Grid);
  Download.Keep(*Body, true);
}

std::vector<std::pair<std::string, long long>> cSpotters::GetNearbySpotters(long long Radius) const {
  std::vector<cSpotter> Sorted = Directory;
  std::stable_sort(Sorted.begin(), Sorted.end(),
                   [](const cSpotter& A, const cSpotter& B) { return A.Miles < B.Miles; });
  std::vector<std::pair<std::string, long long>> Nearby;
  for (const cSpotter& S : Sorted)
    if (S.Miles <= Radius) Nearby.emplace_back(S.CallSign, S.Miles);
  return Nearby;
}

std::optional<long long> cSpotters::GetDistance(std::string_view Spotter) const {
  auto Found = Index.find(Spotter);
  if (Found == Index.end()) return std::nullopt;
  return Directory[Found->second].Miles;
}

std::vector<std::string> WrapItems(const std::vector<std::string>& Items, size_t Width) {
  std::vector<std::string> Lines;
  std::string Line;
  for (size_t I = 0; I < Items.size(); ++I) {
    std::string Word = Items[I];
    if (I + 1 < Items.size()) Word += ',';
    if (I == 0) {
      Line = Word;
    } else if (Line.size() + 1 + Word.size() <= Width) {
      Line += ' ';
      Line += Word;
    } else {
      Lines.push_back(Line);
      Line = Word;
    }
  }
  if (!Items.empty()) Lines.push_back(Line);
  return Lines;
}

namespace {
constexpr size_t LongestSpotterShown = 16;
}  // namespace

std::vector<std::string> ListNearbySpotters(cContext& Ctx, cSpotters& Spotters) {
  Spotters.GetSpotters(Ctx);
  const auto Nearby = Spotters.GetNearbySpotters(Ctx.Settings.SPOTTER_RADIUS.value_or(0));
  const bool InMiles = Ctx.Settings.DISTANCE_UNITS == "mi";
  std::vector<std::string> Items, CallSigns;
  for (const auto& [CallSign, Miles] : Nearby) {
    // The page's text goes to the console printable and short: no spot
    // line can name a spotter of more than 16 characters anyway.
    const std::string Shown = Shortened(Stripped(CallSign), LongestSpotterShown);
    Items.push_back(InMiles ? fmt::format("{}({}mi)", Shown, Miles)
                            : fmt::format("{}({}km)", Shown, Miles2Km(Miles)));
    CallSigns.push_back(CallSign);
  }
  Say(Ctx.Out, fmt::format("  Found {} spotters:", Nearby.size()));
  for (const std::string& Line : WrapItems(Items)) Say(Ctx.Out, "    " + Line);
  return CallSigns;
}
