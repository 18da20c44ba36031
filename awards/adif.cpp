#include "awards/adif.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "awards/adif_scanner.h"
#include "awards/award_util.h"
#include "base/text.h"

namespace {

// UTF-8

// Length of the valid UTF-8 sequence that starts at P (whose first byte is
// 0x80 or above), or 0 when no valid sequence starts there.
size_t ValidSequence(const unsigned char* P, const unsigned char* End) {
  unsigned char C = P[0];
  size_t Left = static_cast<size_t>(End - P);
  auto Cont = [](unsigned char B) { return B >= 0x80 && B <= 0xBF; };
  if (C >= 0xC2 && C <= 0xDF) return Left >= 2 && Cont(P[1]) ? 2 : 0;
  if (C >= 0xE0 && C <= 0xEF) {
    if (Left < 3) return 0;
    unsigned char Lo = C == 0xE0 ? 0xA0 : 0x80;
    unsigned char Hi = C == 0xED ? 0x9F : 0xBF;
    return P[1] >= Lo && P[1] <= Hi && Cont(P[2]) ? 3 : 0;
  }
  if (C >= 0xF0 && C <= 0xF4) {
    if (Left < 4) return 0;
    unsigned char Lo = C == 0xF0 ? 0x90 : 0x80;
    unsigned char Hi = C == 0xF4 ? 0x8F : 0xBF;
    return P[1] >= Lo && P[1] <= Hi && Cont(P[2]) && Cont(P[3]) ? 4 : 0;
  }
  return 0;
}

// Skips plain ASCII eight bytes at a time; returns the first byte >= 0x80
// (or End).
const unsigned char* SkipAscii(const unsigned char* P, const unsigned char* End) {
  while (End - P >= 32) {
    uint64_t Words[4];
    std::memcpy(Words, P, 32);
    if ((Words[0] | Words[1] | Words[2] | Words[3]) & 0x8080808080808080ULL) break;
    P += 32;
  }
  while (End - P >= 8) {
    uint64_t Word;
    std::memcpy(&Word, P, 8);
    if (Word & 0x8080808080808080ULL) break;
    P += 8;
  }
  while (P < End && *P < 0x80) ++P;
  return P;
}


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

std::string_view DropInvalidUtf8(std::string_view Bytes, std::string& Storage) {
  const auto* Begin = reinterpret_cast<const unsigned char*>(Bytes.data());
  const auto* End = Begin + Bytes.size();
  const unsigned char* P = Begin;
  // Most logs are valid: walk them without copying.
  for (;;) {
    P = SkipAscii(P, End);
    if (P == End) return Bytes;
    size_t N = ValidSequence(P, End);
    if (N == 0) break;
    P += N;
  }
  Storage.clear();
  Storage.reserve(Bytes.size());
  Storage.append(Bytes.data(), static_cast<size_t>(P - Begin));
  while (P < End) {
    const unsigned char* Run = P;
    P = SkipAscii(P, End);
    for (;;) {
      if (P == End) break;
      size_t N = ValidSequence(P, End);
      if (N == 0) break;
      P = SkipAscii(P + N, End);
    }
    Storage.append(reinterpret_cast<const char*>(Run), static_cast<size_t>(P - Run));
    if (P < End) ++P;  // the invalid byte
  }
  return Storage;
}

std::optional<double> ParseAdifFrequency(std::string_view Value) {
  size_t I = 0;
  while (I < Value.size() && IsWhite(Value[I])) ++I;
  // One sign at most: "+" is skipped here, "-" is read with the number.
  const bool Plus = I < Value.size() && Value[I] == '+';
  if (Plus) ++I;
  const char* First = Value.data() + I;
  const char* Last = Value.data() + Value.size();
  // Only decimal digits with a point and an exponent: no "inf" or "nan".
  const char* Lead = !Plus && First < Last && *First == '-' ? First + 1 : First;
  if (Lead == Last || !(IsDigit(*Lead) || *Lead == '.')) return std::nullopt;
  double MHz = 0;
  // Up to 15 digits with at most one point: the digits as a whole number
  // and one division by a power of ten, both exact in a double, give the
  // correctly rounded value, the same as the general reading below.
  {
    static constexpr double Tens[] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6, 1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* Q = Lead;
    uint64_t Digits = 0;
    int Count = 0, After = -1;
    for (; Q < Last && Count <= 15; ++Q) {
      if (IsDigit(*Q)) {
        Digits = Digits * 10 + static_cast<uint64_t>(*Q - '0');
        ++Count;
        if (After >= 0) ++After;
      } else if (*Q == '.' && After < 0) {
        After = 0;
      } else {
        break;
      }
    }
    if (Q == Last && Count > 0 && Count <= 15) {
      double Value = static_cast<double>(Digits) / Tens[After < 0 ? 0 : After];
      return (Lead != First ? -Value : Value) * 1000;
    }
  }
  auto [Ptr, Err] = std::from_chars(First, Last, MHz, std::chars_format::general);
  if (Err != std::errc() || Ptr != Last || !std::isfinite(MHz)) return std::nullopt;
  return MHz * 1000;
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
  std::string_view Text = Body(DropInvalidUtf8(Bytes, Storage));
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
