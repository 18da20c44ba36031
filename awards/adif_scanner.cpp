// The ADIF record scanner: the fields of each record of a stretch of
// text, read into contacts, and the reading of their frequencies.

#include "awards/adif_scanner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "awards/byte_masks.h"
#include "base/text.h"
#include "platform/memory.h"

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
  // Up to 15 digits with at most one point are read the short way, to the
  // same double as the general reading below.
  double MHz = 0;
  if (ReadExactDecimal(std::string_view(Lead, static_cast<size_t>(Last - Lead)), MHz))
    return (Lead != First ? -MHz : MHz) * 1000;
  auto [Ptr, Err] = std::from_chars(First, Last, MHz, std::chars_format::general);
  if (Err != std::errc() || Ptr != Last || !std::isfinite(MHz)) return std::nullopt;
  return MHz * 1000;
}

namespace {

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
  //
  // Why masks rather than memchr or a loop per tag: without them a refresh
  // of 100,000 contacts took 18.0 % longer idle (fastest run +20.6 %) and
  // 12.9 % longer beside a neighbour busy on the second CPU (fastest
  // +5.8 %), the median of 4 to 10 rounds' medians of
  //   refresh_latency --sizes 100000 --conditions idle,neighbour --runs 5 --refreshes 10
  // run in turn for a program built with them and one built without.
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
    while (E > OpenValue && IsWhite(E[-1])) --E;
    Values[OpenIndex] = std::string_view(OpenValue, static_cast<size_t>(E - OpenValue));
    Present[OpenIndex] = true;
    OpenIndex = F_OTHER;
  }

  void FinishRecord(const char* Start, const char* Stop) {
    if (Used >= SampleRecords && !Sized) ReserveByAverage(Stop);
    while (Start < Stop && IsWhite(*Start)) ++Start;
    while (Stop > Start && IsWhite(Stop[-1])) --Stop;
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

}  // namespace

void ScanAdifRecords(const char* Begin, const char* End, cAdifContents& Out,
                     cAdifScanProgress& Progress) {
  cScanner(Begin, End, Out, Progress).Run();
}
