#include "awards/adif_both_ends.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using tOffset = unsigned long long;
constexpr tOffset NoOffset = ~tOffset(0);

// Looks through the bytes of the log, handed in order, for the first
// "<eor>" (any letter case) that begins at or after byte From; a marker cut
// between two hands is found too.
class cEorFinder {
 public:
  explicit cEorFinder(tOffset From) : From(From) {}
  // Bytes [Data, Data + Size) are those from byte At on, which follows the
  // bytes handed before. Where the marker found ends, or NoOffset.
  tOffset Look(const char* Data, size_t Size, tOffset At) {
    // The last bytes handed before, with the first of these: a marker
    // begun there.
    char Joined[8];
    const size_t Add = std::min<size_t>(Size, 4);
    std::memcpy(Joined, Held, HeldSize);
    std::memcpy(Joined + HeldSize, Data, Add);
    for (size_t I = 0; I + 5 <= HeldSize + Add; ++I)
      if (At - HeldSize + I >= From && IsAdifMarker(Joined + I, Joined + HeldSize + Add, 'r')) return At - HeldSize + I + 5;
    // Then these bytes.
    const char* P = Data + (At < From ? std::min<tOffset>(Size, From - At) : 0);
    const char* End = Data + Size;
    while (End - P >= 5) {
      P = static_cast<const char*>(std::memchr(P, '<', static_cast<size_t>(End - P)));
      if (P == nullptr || End - P < 5) break;
      if (IsAdifMarker(P, End, 'r')) return At + static_cast<tOffset>(P - Data) + 5;
      ++P;
    }
    // The last 4 bytes, which may begin one.
    const size_t Keep = std::min<size_t>(4, HeldSize + Size);
    char Last[8];
    std::memcpy(Last, Held, HeldSize);
    const size_t FromData = std::min<size_t>(Size, 4);
    std::memcpy(Last + HeldSize, End - FromData, FromData);
    std::memcpy(Held, Last + HeldSize + FromData - Keep, Keep);
    HeldSize = Keep;
    return NoOffset;
  }

 private:
  const tOffset From;
  char Held[4] = {};
  size_t HeldSize = 0;
};

// The second thread: takes the stretches from the end, one at a time, for
// as long as the first has not taken the one before.
class cFromTheEnd {
 public:
  // The stretches below FirstClaimed are the first thread's from the start.
  cFromTheEnd(const cReadAt& ReadAt, size_t Size, size_t Stretches, size_t FirstClaimed,
              const cBothEnds& How)
      : ReadAt(ReadAt), How(How), Size(Size), Begins(Stretches, NoOffset), Parts(Stretches),
        FirstAt(FirstClaimed), SecondAt(Stretches) {
    Thread = std::thread([this] { Run(); });
  }
  ~cFromTheEnd() {
    Quit = true;
    Thread.join();
  }

  // Whether stretch K, the next after those the first thread has, is now
  // the first thread's; false when the second has it.
  bool Claim(size_t K) {
    std::lock_guard<std::mutex> Hold(Lock);
    if (K >= SecondAt) return false;
    FirstAt = K + 1;
    return true;
  }

  // Waits for the second thread to end. Its contents, stretch by stretch
  // from K on, when it read every one of them without fault and stretch K
  // begins at At; nullptr otherwise.
  std::vector<cAdifContents>* Meet(size_t K, tOffset At) {
    std::unique_lock<std::mutex> Hold(Lock);
    Ended.wait(Hold, [this] { return Done; });
    if (Failed || SecondAt != K || Begins[K] != At) return nullptr;
    return &Parts;
  }

 private:
  void Run() {
    tOffset NextBegin = NoOffset;  // the stretch after: none yet, read to the end
    bool Fault = false;
    try {
      for (;;) {
        size_t K;
        {
          std::lock_guard<std::mutex> Hold(Lock);
          if (Quit || SecondAt - 1 < FirstAt) break;
          K = --SecondAt;
        }
        if (!ReadStretch(K, NextBegin)) {
          Fault = true;
          break;
        }
        NextBegin = Begins[K];
      }
    } catch (...) {
      Fault = true;  // the first thread reads on alone
    }
    std::lock_guard<std::mutex> Hold(Lock);
    Failed = Fault;
    Done = true;
    Ended.notify_all();
  }

  // Reads stretch K up to End (the beginning of the next stretch, or the
  // end of the log) into Parts[K]; false on a read error, a log that ends
  // too soon, or when told to quit.
  bool ReadStretch(size_t K, tOffset End) {
    std::string Why;  // the first thread says what it meets itself
    tOffset Offset = static_cast<tOffset>(K) * How.Stretch;
    // The beginning is found within a record's length, in small reads;
    // the stretch is read in pieces whose memory the heap gives again to
    // the next stretch (a new block of 256 KiB a stretch would be new pages
    // each time).
    char First[4096];
    const size_t Piece = std::min<size_t>(How.Piece, size_t(1) << 16);
    cEorFinder Finder(Offset);
    tOffset Begin = NoOffset;
    size_t Got = 0;
    while (Begin == NoOffset) {
      const size_t Ask = std::min<tOffset>(std::min(Piece, sizeof First),
                                           End == NoOffset ? NoOffset : End - Offset);
      if (Ask == 0) {
        Begin = End;  // no "<eor>" before the next stretch's: this one is empty
        break;
      }
      const long N = ReadAt(static_cast<long long>(Offset), First, Ask, Why);
      if (N < 0 || Quit) return false;
      if (N == 0) {
        if (End != NoOffset) return false;  // shorter than it was
        Begin = Offset;  // no "<eor>" from here to the end: empty too
        break;
      }
      Got = static_cast<size_t>(N);
      Begin = Finder.Look(First, Got, Offset);
      if (Begin == NoOffset) Offset += Got;
    }
    Begins[K] = Begin;
    cAdifContents& Part = Parts[K];
    const tOffset Until = End == NoOffset ? std::max<tOffset>(Size, Begin) : End;
    cAdifReader Reader(Part, static_cast<size_t>(Until - Begin), true);
    // The rest of the piece the beginning was found in.
    if (Begin > Offset && Begin < Offset + Got) {
      const size_t Rest = static_cast<size_t>(Offset + Got - Begin);
      std::memcpy(Reader.Room(Rest), First + (Begin - Offset), Rest);
      Reader.Commit(Rest);
    }
    Offset = std::max(Offset + (Begin > Offset ? Got : 0), Begin);
    for (;;) {
      const size_t Ask = End == NoOffset ? Piece : std::min<tOffset>(Piece, End - Offset);
      if (Ask == 0) break;
      const long N = ReadAt(static_cast<long long>(Offset), Reader.Room(Ask), Ask, Why);
      if (N < 0 || Quit) return false;
      if (N == 0) {
        if (End != NoOffset) return false;
        break;
      }
      Reader.Commit(static_cast<size_t>(N));
      Offset += static_cast<tOffset>(N);
    }
    // A stretch before another ends just after the "<eor>" the next begins
    // with.
    if (End != NoOffset && !Reader.AtRecordEnd()) return false;
    Reader.Finish(false);
    return true;
  }

  const cReadAt& ReadAt;
  const cBothEnds How;
  const size_t Size;  // of the log when it was opened
  // By stretch, those the second thread read: where each begins, and its
  // contents. Written by the second thread, read by the first once it has
  // ended.
  std::vector<tOffset> Begins;
  std::vector<cAdifContents> Parts;

  std::atomic<bool> Quit{false};
  std::mutex Lock;
  std::condition_variable Ended;
  // Under Lock: the stretches below FirstAt are the first thread's, those
  // from SecondAt on the second's.
  size_t FirstAt;
  size_t SecondAt;
  bool Done = false, Failed = false;
  std::thread Thread;
};

}  // namespace

size_t ReadAdifFromBothEnds(const cReadAt& ReadAt, size_t Size, cAdifContents& Out,
                            std::string& Error, const cBothEnds& How) {
  cAdifReader Reader(Out, Size);
  const size_t Stretches = How.Stretch == 0 ? 0 : Size / How.Stretch;
  // The stretches below are this thread's: at least the first, and all
  // that the format check looks at, since nothing is read into records
  // (and no meeting can be made) before it has seen them.
  size_t Claimed =
      How.Stretch == 0 ? 1 : std::max<size_t>(1, (FormatWindow + How.Stretch - 1) / How.Stretch);
  std::optional<cFromTheEnd> Second;
  if (How.TwoCores && Stretches >= Claimed + 1) {
    try {
      Second.emplace(ReadAt, Size, Stretches, Claimed, How);
    } catch (const std::system_error&) {
      // No thread to be had: all of it here.
    }
  }
  std::optional<cEorFinder> Stop;  // once the second has the next stretch
  tOffset Offset = 0;
  size_t Pieces = 0;
  for (;;) {
    // The stretches this piece may reach are claimed before it is read.
    while (Second && !Stop && Claimed < Stretches &&
           static_cast<tOffset>(Claimed) * How.Stretch < Offset + How.Piece) {
      if (Second->Claim(Claimed))
        ++Claimed;
      else
        Stop.emplace(static_cast<tOffset>(Claimed) * How.Stretch);
    }
    char* Into = Reader.Room(How.Piece);
    const long N = ReadAt(static_cast<long long>(Offset), Into, How.Piece, Error);
    if (N <= 0) break;
    ++Pieces;
    size_t Take = static_cast<size_t>(N);
    const tOffset Meeting = Stop ? Stop->Look(Into, Take, Offset) : NoOffset;
    if (Meeting != NoOffset) Take = static_cast<size_t>(Meeting - Offset);
    Reader.Commit(Take);
    Offset += Take;
    if (Reader.NotAdif()) break;  // nothing more of it is read
    if (Meeting == NoOffset) continue;
    // The second thread's stretches begin here.
    std::vector<cAdifContents>* Parts =
        Reader.AtRecordEnd() ? Second->Meet(Claimed, Offset) : nullptr;
    if (Parts) {
      for (size_t K = Claimed; K < Stretches; ++K) Reader.TakeRecords((*Parts)[K]);
      Second.reset();
      Reader.Finish();
      return Pieces;
    }
    Second.reset();
    Stop.reset();
  }
  Second.reset();
  if (Error.empty() || Pieces > 0) Reader.Finish();
  return Pieces;
}
