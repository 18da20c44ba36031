// The log read a piece at a time, as the whole of it would read.

#include "awards/adif.h"

#include <cstring>
#include <string>

#include "awards/adif_scanner.h"
#include "base/text.h"
#include "platform/memory.h"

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
  // A 34 MB log without "<eor>": 332 ms a refresh by doubling
  // (refresh_latency --without-eor).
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
    std::string_view Kept = AsUtf8(Raw, Scratch);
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
    // With the room taken at once (Room), this made a 34 MB log without
    // "<eor>" cost 167 ms a refresh instead of 1,114 ms
    // (refresh_latency --without-eor).
    const size_t From = EorSearched > 4 ? EorSearched - 4 : 0;
    const char* After = AfterLastEor(Data + From, Data + Clean, Data + Clean);
    EorSearched = Clean;
    if (After == nullptr) return;
    Stop = static_cast<size_t>(After - Data);
  }
  if (Progress.Used == 0 && !Progress.Sized) Out.QSOs.reserve(SampleRecords);
  ScanAdifRecords(Data, Data + Stop, Out, Progress);
  Progress.BytesBefore += Stop;
  Drop(AtEnd ? Clean : Stop);
}
