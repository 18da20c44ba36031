#include "awards/adif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "awards/adif_scanner.h"
#include "awards/award_util.h"
#include "base/text.h"

namespace {

// The text after the first "<eoh>", or all of it when there is none.
std::string_view Body(std::string_view Text) {
  const char* P = Text.data();
  const char* End = P + Text.size();
  for (;;) {
    const char* Lt = static_cast<const char*>(std::memchr(P, '<', static_cast<size_t>(End - P)));
    if (Lt == nullptr) return Text;
    if (IsAdifMarker(Lt, End, 'h')) return std::string_view(Lt + 5, static_cast<size_t>(End - Lt - 5));
    P = Lt + 1;
  }
}

// Whether Text begins with Upper in any letter case.
bool StartsWithFolded(std::string_view Text, std::string_view Upper) {
  if (Text.size() < Upper.size()) return false;
  for (size_t I = 0; I < Upper.size(); ++I) {
    char C = Text[I];
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    if (C != Upper[I]) return false;
  }
  return true;
}

}  // namespace

eLogFormat LogFormat(std::string_view FirstBytes) {
  std::string_view Text = FirstBytes.substr(0, FormatWindow);
  if (Text.starts_with("\xFF\xFE") || Text.starts_with("\xFE\xFF")) return eLogFormat::Utf16;
  std::string_view Lead = Text;
  if (Lead.starts_with("\xEF\xBB\xBF")) Lead.remove_prefix(3);
  while (!Lead.empty() && IsWhite(Lead.front())) Lead.remove_prefix(1);
  if (StartsWithFolded(Lead, "<?XML")) return eLogFormat::Adx;
  if (StartsWithFolded(Lead, "START-OF-LOG:")) return eLogFormat::Cabrillo;
  if (Text.find('\0') != std::string_view::npos) return eLogFormat::NulBytes;
  return eLogFormat::Adif;
}

cAdifContents ParseAdif(std::string_view Bytes) {
  cAdifContents Out;
  ParseAdif(Bytes, Out);
  return Out;
}

void ParseAdif(std::string_view Bytes, cAdifContents& Out) {
  Out.Incomplete.clear();
  Out.OtherModes = 0;
  Out.Format = LogFormat(Bytes);
  if (Out.Format != eLogFormat::Adif) return;
  std::string Storage;
  std::string_view Text = Body(AsUtf8(Bytes, Storage));
  size_t B = 0, E = Text.size();
  while (B < E && IsBodyPadding(Text[B])) ++B;
  while (E > B && IsBodyPadding(Text[E - 1])) --E;
  Out.QSOs.reserve(SampleRecords);
  cAdifScanProgress Progress;
  Progress.BytesInAll = E - B;
  ScanAdifRecords(Text.data() + B, Text.data() + E, Out, Progress);
  Out.QSOs.resize(Progress.Used);
  SortByDate(Out.QSOs);
}

void SortByDate(std::vector<QsoRecord>& QSOs) {
  // Logs come nearly in order: the few records out of place are moved back
  // to theirs, in one pass. Should that cost more than a few moves per
  // record, the records before the one reached are in order, and the rest
  // is sorted below.
  {
    size_t Budget = 4 * QSOs.size() + 1024;
    size_t I = 1;
    for (; I < QSOs.size(); ++I) {
      if (!(QSOs[I].QsoDate < QSOs[I - 1].QsoDate)) continue;
      size_t J = I - 1;
      while (J > 0 && Budget > 0 && QSOs[I].QsoDate < QSOs[J - 1].QsoDate) --J, --Budget;
      if (Budget == 0) break;
      std::rotate(QSOs.begin() + static_cast<std::ptrdiff_t>(J),
                  QSOs.begin() + static_cast<std::ptrdiff_t>(I),
                  QSOs.begin() + static_cast<std::ptrdiff_t>(I + 1));
    }
    if (I >= QSOs.size()) return;
  }
  // Far from order: the order is worked out on numbers (the first bytes of
  // each date as a key, the position breaking ties: equal dates keep their
  // order, which is still the file's), and each record is then moved once,
  // to its place.
  struct cEntry {
    cTextKey Key;
    uint32_t Index;
  };
  std::vector<cEntry> Entries;
  Entries.reserve(QSOs.size());
  for (uint32_t I = 0; I < QSOs.size(); ++I) Entries.push_back({cTextKey(QSOs[I].QsoDate), I});
  auto Before = [&](const cEntry& A, const cEntry& B) {
    int C = cTextKey::Compare(A.Key, QSOs[A.Index].QsoDate, B.Key, QSOs[B.Index].QsoDate);
    return C != 0 ? C < 0 : A.Index < B.Index;
  };
  std::sort(Entries.begin(), Entries.end(), Before);
  std::vector<uint32_t> Order(QSOs.size());
  for (uint32_t I = 0; I < Order.size(); ++I) Order[I] = Entries[I].Index;
  Entries = {};
  // Order[I] is the record that belongs at I: follow each cycle once.
  for (uint32_t Start = 0; Start < Order.size(); ++Start) {
    if (Order[Start] == Start) continue;
    QsoRecord Held = std::move(QSOs[Start]);
    uint32_t At = Start;
    for (;;) {
      uint32_t From = Order[At];
      Order[At] = At;
      if (From == Start) {
        QSOs[At] = std::move(Held);
        break;
      }
      QSOs[At] = std::move(QSOs[From]);
      At = From;
    }
  }
}
