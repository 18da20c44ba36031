#include "awards/adif.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "awards/award_util.h"
#include "awards/byte_masks.h"
#include "base/helpers.h"

namespace {

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// The record scanner


bool IsSpace(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f';
}

// The fields a contact is made of; every other field is read past.
enum eField : int {
  F_CALL,
  F_QSO_DATE,
  F_TIME_ON,
  F_QSO_DATE_OFF,
  F_TIME_OFF,
  F_MODE,
  F_FREQ,
  F_STATE,
  F_COMMENT,
  F_COUNT,
  F_OTHER = -1,
};

// Whether a tag name is Upper (a field name in capitals, digits and
// underscores) in any letter case.
bool NameIs(const char* Name, const char* Upper, size_t Len) {
  for (size_t I = 0; I < Len; ++I) {
    char C = Name[I], U = Upper[I];
    // Folding with 0xDF maps only 'a'-'z' onto 'A'-'Z' among the name
    // characters; digits and '_' must match as they are.
    if (C != U && (U < 'A' || U > 'Z' || static_cast<char>(C & 0xDF) != U)) return false;
  }
  return true;
}

// The field a tag name stands for, by its upper-cased name. The length and
// the first letter pick the one candidate; most names are read past after
// those two tests.
int Classify(const char* Name, size_t Len) {
  if (Len < 4 || Len > 12) return F_OTHER;
  auto Is = [&](const char* Upper) { return NameIs(Name, Upper, Len); };
  const char First = static_cast<char>(Name[0] & 0xDF);
  switch (Len) {
    case 4:
      if (First == 'C') return Is("CALL") ? F_CALL : F_OTHER;
      if (First == 'M') return Is("MODE") ? F_MODE : F_OTHER;
      if (First == 'F') return Is("FREQ") ? F_FREQ : F_OTHER;
      return F_OTHER;
    case 5:
      return First == 'S' && Is("STATE") ? F_STATE : F_OTHER;
    case 7:
      if (First == 'T') return Is("TIME_ON") ? F_TIME_ON : F_OTHER;
      if (First == 'C') return Is("COMMENT") ? F_COMMENT : F_OTHER;
      return F_OTHER;
    case 8:
      if (First == 'Q') return Is("QSO_DATE") ? F_QSO_DATE : F_OTHER;
      if (First == 'T') return Is("TIME_OFF") ? F_TIME_OFF : F_OTHER;
      return F_OTHER;
    case 12:
      return First == 'Q' && Is("QSO_DATE_OFF") ? F_QSO_DATE_OFF : F_OTHER;
    default:
      return F_OTHER;
  }
}

// Just past the last "<eor>" (any letter case) that begins in [Begin,
// Before), which may end as far as End; nullptr when there is none.
const char* AfterLastEor(const char* Begin, const char* Before, const char* End) {
  for (const char* P = Before; P > Begin;) {
    const void* Hit = FindLastByte(Begin, '<', static_cast<size_t>(P - Begin));
    if (Hit == nullptr) return nullptr;
    const char* Lt = static_cast<const char*>(Hit);
    if (IsAdifMarker(Lt, End, 'r')) return Lt + 5;
    P = Lt;
  }
  return nullptr;
}

// The contacts read before the array of contacts is sized for the rest.
constexpr size_t SampleRecords = 256;

class cScanner {
 public:
  cScanner(const char* Begin, const char* End, cAdifContents& Out, cAdifScanProgress& Progress)
      : Begin(Begin), End(End), Out(Out), Used(Progress.Used), Sized(Progress.Sized),
        Progress(Progress) {
    if (Begin < End) Load(Begin);
  }

  void Run() {
    const char* RecordStart = Begin;
    const char* P = Begin;
    for (;;) {
      const char* Lt = NextLt(P);
      if (Lt == nullptr) break;
      if (IsAdifMarker(Lt, End, 'r')) {
        CloseField(Lt);
        FinishRecord(RecordStart, Lt);
        Progress.AfterEor = true;
        RecordStart = P = Lt + 5;
        continue;
      }
      const char* NameEnd;
      const char* ValueStart;
      if (MatchTag(Lt, NameEnd, ValueStart)) {
        CloseField(Lt);
        OpenField(Classify(Lt + 1, static_cast<size_t>(NameEnd - Lt - 1)), ValueStart);
        AnyField = true;
        P = ValueStart;
        continue;
      }
      P = Lt + 1;
    }
    CloseField(End);
    // What follows the last "<eor>" is a record only if it holds a field.
    if (AnyField || !Progress.AfterEor) FinishRecord(RecordStart, End);
  }

 private:
  // A tag: "<", name, ":", digits, then ">" or ":" and anything up to the
  // first ">". The tag cannot reach past the end of its record.
  bool MatchTag(const char* Lt, const char*& NameEnd, const char*& ValueStart) {
    const char* Q = EndOfName(Lt + 1);
    if (Q == Lt + 1 || Q >= End || *Q != ':') return false;
    NameEnd = Q++;
    const char* Digits = Q;
    while (Q < End && IsDigit(*Q)) ++Q;
    if (Q == Digits || Q >= End) return false;
    if (*Q == '>') {
      ValueStart = Q + 1;
      return true;
    }
    if (*Q != ':') return false;
    ++Q;
    const char* Gt = Find(NextGt, Q, '>');
    if (Gt == End) return false;
    // The first ">" closes an "<eor>" that begins inside the tag: the record
    // ends before the tag would.
    if (Gt - 4 >= Q && IsAdifMarker(Gt - 4, End, 'r')) return false;
    ValueStart = Gt + 1;
    return true;
  }

  // The text is classified 64 bytes at a time: Masks are those of the
  // block at Base. The scan only moves forward, so each block is
  // classified once. The last block, shorter, is classified from a copy
  // padded with bytes that are neither '<' nor of a name.
  void Load(const char* At) {
    Base = At;
    if (End - At >= 64) {
      Masks = ByteMasks(At);
      return;
    }
    char Padded[64] = {};
    std::memcpy(Padded, At, static_cast<size_t>(End - At));
    Masks = ByteMasks(Padded);
  }

  // The first '<' at or after From, or nullptr.
  const char* NextLt(const char* From) {
    if (From >= End) return nullptr;
    if (From - Base >= 64) Load(From);
    for (;;) {
      if (const uint64_t Rest = Masks.Lt >> (From - Base)) return From + std::countr_zero(Rest);
      From = Base + 64;
      if (From >= End) return nullptr;
      Load(From);
    }
  }

  // Where the name that begins at From (just after a '<' of the current
  // block) ends: the first byte that is not of a name, or End.
  const char* EndOfName(const char* From) {
    const char* Q = From;
    if (From - Base < 64) {
      // The bits shifted in from the top are 0: none means the name runs
      // on past the block.
      if (const uint64_t NotName = ~Masks.Name >> (From - Base))
        return std::min(End, From + std::countr_zero(NotName));
      Q = Base + 64;
    }
    while (Q < End && IsTagNameChar(static_cast<unsigned char>(*Q))) ++Q;
    return Q;
  }

  // The first C at or after From, or End. Cache holds the last answer; the
  // scan only moves forward, so each byte is searched at most once.
  const char* Find(const char*& Cache, const char* From, char C) {
    if (Cache == nullptr || Cache < From) {
      const void* Hit = std::memchr(From, C, static_cast<size_t>(End - From));
      Cache = Hit ? static_cast<const char*>(Hit) : End;
    }
    return Cache;
  }

  void OpenField(int Field, const char* ValueStart) {
    OpenIndex = Field;
    if (Field == F_OTHER) return;
    OpenValue = ValueStart;
    OpenLimit = Find(NextLf, ValueStart, '\n');
  }

  // A value ends at the next tag, the end of the record or the end of its
  // first line, whichever comes first, less the white space before that.
  void CloseField(const char* At) {
    if (OpenIndex == F_OTHER) return;
    const char* E = std::min(At, OpenLimit);
    while (E > OpenValue && IsSpace(E[-1])) --E;
    Values[OpenIndex] = std::string_view(OpenValue, static_cast<size_t>(E - OpenValue));
    Present[OpenIndex] = true;
    OpenIndex = F_OTHER;
  }

  void FinishRecord(const char* Start, const char* Stop) {
    if (Used >= SampleRecords && !Sized) ReserveByAverage(Stop);
    while (Start < Stop && IsSpace(*Start)) ++Start;
    while (Stop > Start && IsSpace(Stop[-1])) --Stop;
    if (Start < Stop) TakeRecord(std::string_view(Start, static_cast<size_t>(Stop - Start)));
    std::fill(std::begin(Present), std::end(Present), false);
    AnyField = false;
  }

  void TakeRecord(std::string_view Text) {
    if (!Present[F_QSO_DATE] && Present[F_QSO_DATE_OFF]) {
      Values[F_QSO_DATE] = Values[F_QSO_DATE_OFF];
      Present[F_QSO_DATE] = true;
    }
    if (!Present[F_TIME_ON] && Present[F_TIME_OFF]) {
      Values[F_TIME_ON] = Values[F_TIME_OFF];
      Present[F_TIME_ON] = true;
    }
    if (!Present[F_CALL] || !Present[F_QSO_DATE] || !Present[F_TIME_ON]) {
      Out.Incomplete.push_back(Shown(Text));
      return;
    }
    if (Present[F_MODE] && Values[F_MODE] != "CW") {
      ++Out.OtherModes;
      return;
    }
    // The records of an earlier reading are filled in again: their texts
    // keep their memory.
    QsoRecord& R = Used < Out.QSOs.size() ? Out.QSOs[Used] : Out.QSOs.emplace_back();
    ++Used;
    AssignJoined(R.QsoDate, Values[F_QSO_DATE], Values[F_TIME_ON]);
    R.QsoCallSign.assign(Values[F_CALL]);
    if (!Present[F_STATE])
      R.QsoSPC.reset();
    else if (R.QsoSPC)
      R.QsoSPC->assign(Values[F_STATE]);
    else
      R.QsoSPC.emplace(Values[F_STATE]);
    R.QsoFreq = Present[F_FREQ] ? ParseAdifFrequency(Values[F_FREQ]) : std::nullopt;
    if (Present[F_COMMENT])
      R.QsoComment.assign(Values[F_COMMENT]);
    else
      R.QsoComment.clear();
  }

  // A skipped record's text as it is shown: a long one (a file that is
  // not ADIF read as one) cut at a character's start.
  static std::string Shown(std::string_view Text) {
    if (Text.size() <= ShownRecordBytes) return std::string(Text);
    size_t Cut = ShownRecordBytes;
    while (Cut > 0 && (static_cast<unsigned char>(Text[Cut]) & 0xC0) == 0x80) --Cut;
    return std::string(Text.substr(0, Cut)) + "...";
  }

  // Text = First followed by Second; short ones joined without the heap.
  void AssignJoined(cShortText& Text, std::string_view First, std::string_view Second) {
    char Joined[64];
    if (First.size() + Second.size() <= sizeof Joined) {
      std::memcpy(Joined, First.data(), First.size());
      std::memcpy(Joined + First.size(), Second.data(), Second.size());
      Text.assign(std::string_view(Joined, First.size() + Second.size()));
      return;
    }
    Long.assign(First).append(Second);
    Text.assign(Long);
  }

  // Once the first records are read, room for the rest of the log by their
  // average length.
  void ReserveByAverage(const char* Done) {
    Sized = true;
    double PerRecord = static_cast<double>(Progress.BytesBefore + static_cast<size_t>(Done - Begin)) /
                       static_cast<double>(Used);
    const size_t InAll = std::max(Progress.BytesInAll, Progress.BytesBefore +
                                                           static_cast<size_t>(End - Begin));
    auto Expected = static_cast<size_t>(static_cast<double>(InAll) / PerRecord * 1.1) + 16;
    if (Expected <= Out.QSOs.capacity()) return;
    Out.QSOs.reserve(Expected);
    AdviseHugePages(Out.QSOs.data(), Expected * sizeof(QsoRecord));
  }

  const char* const Begin;
  const char* const End;
  cAdifContents& Out;
  size_t& Used;
  bool& Sized;
  cAdifScanProgress& Progress;

  const char* NextLf = nullptr;
  const char* NextGt = nullptr;
  const char* Base = nullptr;
  cByteMasks Masks;

  int OpenIndex = F_OTHER;
  const char* OpenValue = nullptr;
  const char* OpenLimit = nullptr;

  std::string_view Values[F_COUNT];
  bool Present[F_COUNT] = {};
  bool AnyField = false;  // a tag was met in the record
  std::string Long;  // a long date being joined
};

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

bool IsBodyPadding(char C) { return IsSpace(C) || C == '\x1A'; }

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
  while (!Lead.empty() && IsSpace(Lead.front())) Lead.remove_prefix(1);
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
  while (I < Value.size() && IsSpace(Value[I])) ++I;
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
  cScanner(Text.data() + B, Text.data() + E, Out, Progress).Run();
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

namespace {

// Where the bytes at the end of [Begin, End) that may begin a UTF-8
// sequence continued by bytes still to come start; End when there are
// none. Every byte from 0xC0 up starts a sequence (never continues one), so
// cutting there reads the same as reading on.
const char* HoldBack(const char* Begin, const char* End) {
  for (const char* P = End; P > Begin && End - P < 3;) {
    auto C = static_cast<unsigned char>(*--P);
    if (C < 0x80) return End;
    if (C >= 0xC0) {
      size_t Needed = C >= 0xF0 ? 4 : C >= 0xE0 ? 3 : 2;
      return static_cast<size_t>(End - P) < Needed ? P : End;
    }
  }
  return End;
}

}  // namespace

cAdifReader::cAdifReader(cAdifContents& Out, size_t BytesInAll, bool AfterRecordEnd)
    : Out(Out), InBody(AfterRecordEnd), LeadTrimmed(AfterRecordEnd), FormatKnown(AfterRecordEnd) {
  Out.Incomplete.clear();
  Out.OtherModes = 0;
  Out.Format = eLogFormat::Adif;
  Progress.BytesInAll = BytesInAll;
  Progress.AfterEor = AfterRecordEnd;
}

void cAdifReader::TakeRecords(cAdifContents& Part) {
  if (NotAdif()) return;
  for (QsoRecord& Q : Part.QSOs) {
    if (Progress.Used < Out.QSOs.size())
      Out.QSOs[Progress.Used] = std::move(Q);
    else
      Out.QSOs.push_back(std::move(Q));
    ++Progress.Used;
  }
  for (std::string& Text : Part.Incomplete) Out.Incomplete.push_back(std::move(Text));
  Out.OtherModes += Part.OtherModes;
}

char* cAdifReader::Room(size_t Size) {
  // A record longer than a few pieces (a log without "<eor>") is held
  // whole: room for the rest of the log is taken at once rather than by
  // doubling, each step of which copies all that is held into new pages.
  // A 34 MB log without "<eor>": 332 ms a refresh by doubling.
  if (Buffer.capacity() < Filled + Size && Filled >= 4 * Size &&
      Progress.BytesInAll > Progress.BytesBefore + Filled)
    Buffer.reserve(Progress.BytesInAll - Progress.BytesBefore + Size);
  if (Buffer.size() < Filled + Size) Buffer.resize(Filled + Size);
  return Buffer.data() + Filled;
}

void cAdifReader::Commit(size_t Size) {
  Filled += Size;
  Process(false);
}

void cAdifReader::Finish(bool Sort) {
  Process(true);
  if (NotAdif()) return;
  Out.QSOs.resize(Progress.Used);
  if (Sort) SortByDate(Out.QSOs);
}

void cAdifReader::Drop(size_t Bytes) {
  std::memmove(Buffer.data(), Buffer.data() + Bytes, Filled - Bytes);
  Filled -= Bytes;
  Clean -= Bytes;
  HeaderSearched = HeaderSearched > Bytes ? HeaderSearched - Bytes : 0;
  EorSearched = EorSearched > Bytes ? EorSearched - Bytes : 0;
}

void cAdifReader::ReadAll(const cSource& Source, size_t PieceSize) {
  for (;;) {
    const long N = Source(Room(PieceSize), PieceSize);
    if (N <= 0) return;
    Commit(static_cast<size_t>(N));
    if (NotAdif()) return;
  }
}

void cAdifReader::Process(bool AtEnd) {
  // The first bytes, raw, say whether this is ADIF at all (a UTF-16 mark
  // is no valid UTF-8 and would be dropped below).
  if (!FormatKnown) {
    if (!AtEnd && Filled < FormatWindow) return;
    Out.Format = LogFormat(std::string_view(Buffer.data(), Filled));
    FormatKnown = true;
  }
  if (NotAdif()) {
    Filled = 0;
    return;
  }
  char* const Data = Buffer.data();
  // Invalid UTF-8 out, but for a sequence the next piece may complete.
  {
    const char* Cut = AtEnd ? Data + Filled : HoldBack(Data + Clean, Data + Filled);
    std::string_view Raw(Data + Clean, static_cast<size_t>(Cut - (Data + Clean)));
    std::string_view Kept = DropInvalidUtf8(Raw, Scratch);
    if (Kept.data() != Raw.data()) {
      std::memcpy(Data + Clean, Kept.data(), Kept.size());
      std::memmove(Data + Clean + Kept.size(), Cut, static_cast<size_t>(Data + Filled - Cut));
      Filled -= Raw.size() - Kept.size();
    }
    Clean += Kept.size();
  }
  // The header ends at the first "<eoh>"; without one all is records.
  if (!InBody) {
    const char* End = Data + Clean;
    const char* P = Data + HeaderSearched;
    for (;;) {
      const char* Lt = static_cast<const char*>(std::memchr(P, '<', static_cast<size_t>(End - P)));
      if (Lt == nullptr || (!AtEnd && End - Lt < 5)) {
        HeaderSearched = static_cast<size_t>((Lt ? Lt : End) - Data);
        break;
      }
      if (IsAdifMarker(Lt, End, 'h')) {
        Drop(static_cast<size_t>(Lt + 5 - Data));
        InBody = true;
        break;
      }
      P = Lt + 1;
    }
    if (!InBody && !AtEnd) return;
    InBody = true;
  }
  // The body begins after its padding.
  if (!LeadTrimmed) {
    size_t B = 0;
    while (B < Clean && IsBodyPadding(Data[B])) ++B;
    Drop(B);
    if (Clean == 0 && !AtEnd) return;
    LeadTrimmed = true;
  }
  size_t Stop = Clean;
  if (AtEnd) {
    while (Stop > 0 && IsBodyPadding(Data[Stop - 1])) --Stop;
  } else {
    // The records up to the last "<eor>"; the rest waits for its end. Only
    // the text not searched before is searched (and the 4 bytes before it,
    // where an "<eor>" may have begun that its bytes now end): a log
    // without "<eor>" would otherwise be searched whole at every piece.
    const size_t From = EorSearched > 4 ? EorSearched - 4 : 0;
    const char* After = AfterLastEor(Data + From, Data + Clean, Data + Clean);
    EorSearched = Clean;
    if (After == nullptr) return;
    Stop = static_cast<size_t>(After - Data);
  }
  if (Progress.Used == 0 && !Progress.Sized) Out.QSOs.reserve(SampleRecords);
  cScanner(Data, Data + Stop, Out, Progress).Run();
  Progress.BytesBefore += Stop;
  Drop(AtEnd ? Clean : Stop);
}

