// The log watcher: the log read again, on a thread of its own, once it
// has changed and held still, and the refresh that follows.

#include "awards/qso.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/context.h"
#include "base/fastdatetime.h"
#include "platform/files.h"

namespace {

// How often a reading under way is looked at: its lines follow its end
// within a turn or two of the loop.
constexpr double ReadingPollSeconds = 0.05;

// What is said of a log that cannot be read while watching.
std::string UnreadableLine(const std::string& Path, const std::string& Why) {
  return fmt::format("'{}' cannot be read: {}; keeping the contacts read before.", Path, Why);
}

}  // namespace

// One reading of the log on a thread of its own. It is given everything it
// needs and refers to nothing else, so that it may outlive the watcher (a
// read that never ends, at the end of the program).
struct cQSO::cReading {
  cReading(std::string Path, cOpenLog Open) : Path(std::move(Path)), Open(std::move(Open)) {}
  void Run();

  const std::string Path;
  const cOpenLog Open;
  // What it found: the loop's to take once Ended is set.
  std::optional<double> ModificationTime;  // once the log was found
  bool Opened = false;
  std::string Why;    // why it could not be opened, or the read error
  size_t Pieces = 0;  // read before that error
  cAdifContents Log;

  std::mutex Lock;
  std::condition_variable EndedChanged;
  bool Ended = false;  // under Lock
};

void cQSO::cReading::Run() {
  try {
    // The time is taken before the file is read, so that a write landing
    // during the read shows as a change at the next check.
    if (std::optional<files::cInfo> State = files::Info(Path, Why)) {
      ModificationTime = State->ModificationTime;
      files::cReader File;
      Opened = Open(File, Path, Why);
      if (Opened) Pieces = ReadPieces(File, Log, Why);
    }
  } catch (const std::bad_alloc&) {
    // Nothing of a log too large to hold is taken in.
    Log = {};
    Pieces = 0;
    Why = "Cannot allocate memory";
  }
  std::lock_guard<std::mutex> Hold(Lock);
  Ended = true;
  EndedChanged.notify_all();
}

void cQSO::WatchTheLog() {
  STATE_Running.On(eEvent::ENTER, [this] { TimeoutInSeconds(RefreshPeriodSeconds); })
      .On(eEvent::TIMEOUT, [this] {
        // No check starts anything while a reading is under way.
        if (Reading) {
          PollReading();
        } else {
          WriteUnwrittenAwardFiles();
          CheckLogFile();
        }
        // A reading under way is looked at often, so that its lines soon
        // follow its end; while the log settles its size is read every
        // second. The rest of the program goes on meanwhile.
        TimeoutInSeconds(Reading              ? ReadingPollSeconds
                         : SettleReadings > 0 ? 1.0
                                              : RefreshPeriodSeconds);
      });
}

void cQSO::SayUnreadable(const std::string& Why) {
  SayOnce(UnreadableLine(Ctx.Settings.ADI_FILE, Why));
}

void cQSO::Refresh() {
  // Every tally is made afresh below: the old ones are let go first so
  // that they do not sit beside the new reading.
  Brag.clear();
  ClearTallies();
  Hits.Members = {};
  ReadQSOs();
  GetGoalQSOs();
  PrintProgress();
}

void cQSO::StartReading() {
  auto Job = std::make_shared<cReading>(Ctx.Settings.ADI_FILE, OpenLog);
  try {
    std::thread([Job] { Job->Run(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the log is read here and now.
    Refresh();
    return;
  }
  Reading = std::move(Job);
  ReadingStarted = Clock.Monotonic();
  ReadingLate = false;
}

void cQSO::PollReading() {
  bool Ended;
  {
    std::lock_guard<std::mutex> Hold(Reading->Lock);
    Ended = Reading->Ended;
  }
  if (Ended) {
    std::shared_ptr<cReading> Done = std::move(Reading);
    TakeIn(*Done);
  } else if (!ReadingLate && Clock.Monotonic() - ReadingStarted >= ReadLimitSeconds) {
    // It goes on, and is taken in should it end; the old contacts stand
    // meanwhile.
    ReadingLate = true;
    SayUnreadable(fmt::format("it did not finish within {} seconds", ReadLimitSeconds));
  }
}

void cQSO::TakeIn(cReading& Done) {
  const std::string& Path = Ctx.Settings.ADI_FILE;
  const std::string ReadingLine = fmt::format("Reading QSOs from {}...", Path);
  const bool Got = Done.Opened && (Done.Why.empty() || Done.Pieces > 0);
  // The log counts as read at the time taken before its reading, as it
  // does here; but a reading that took too long and then failed is tried
  // again at a later check.
  if (Done.ModificationTime && (Got || !ReadingLate))
    AdiFileReadTimeStamp = *Done.ModificationTime;
  // A log that could not be read is tried again at every check until it
  // is: it may come back (its permissions put right) without changing.
  RetryReading = !Got;
  // A log that cannot be read, is no ADIF, or has lost all its records
  // (emptied by a program that is about to write it anew) leaves the
  // contacts, tallies, award files and report of the last reading as they
  // are. It is said once, until a reading that takes something in.
  std::string Trouble;
  if (!Got)
    Trouble = UnreadableLine(Path, Done.Why);
  else if (Done.Log.Format != eLogFormat::Adif)
    Trouble = NotAdifLine(Path, Done.Log.Format);
  else if (Done.Log.NoRecord() && LogHadRecords)
    Trouble = fmt::format("'{}' is empty; keeping the contacts read before.", Path);
  // But in a new UTC month Brag is tallied for it from those contacts.
  if (!Trouble.empty()) {
    const bool NewMonth = TallyIsFromAnotherMonth();
    if (!UnreadableReported || NewMonth) PrintLine(ReadingLine);
    SayOnce(Trouble);
    if (!NewMonth) return;
  }
  // As Refresh does, but the old tallies stood while the log was read: the
  // hit questions were answered from them meanwhile.
  Brag.clear();
  ClearTallies();
  Hits.Members = {};
  if (Trouble.empty()) {
    PrintLine(ReadingLine);
    ReadInPart = false;
    TakeInLog(Done.Log, Done.Why);
  }
  GetGoalQSOs();
  PrintProgress();
  if (Ctx.Observer) Ctx.Observer->Refreshed();
}

bool cQSO::WaitForReading(double Seconds) const {
  if (!Reading) return true;
  std::unique_lock<std::mutex> Hold(Reading->Lock);
  return Reading->EndedChanged.wait_for(Hold, std::chrono::duration<double>(Seconds),
                                        [&] { return Reading->Ended; });
}

bool cQSO::TallyIsFromAnotherMonth() const {
  if (BragMonth == 0) return false;
  cFastDateTime Now = cFastDateTime::NowGMT(Ctx.Clock);
  return Now.Year() * 12LL + Now.Month() - 1 != BragMonth;
}

void cQSO::CheckLogFile() {
  const std::string& Path = Ctx.Settings.ADI_FILE;
  std::string Why;
  std::optional<files::cInfo> State = files::Info(Path, Why);
  // A pipe or a device in the log's place is never read: its reading could
  // wait for ever. (A folder is found out when it is opened.)
  if (State && !State->Regular && !State->Folder) {
    State.reset();
    Why = files::NotARegularFile;
  }
  if (!State) {
    SettleReadings = 0;
    SayUnreadable(Why);
  } else if (SettleReadings > 0) {
    // The logging program may still be writing: the log is read once its
    // size held still for a second. One that never holds still (a slow
    // writer, a synced folder) is read as it is after SettleLimitSeconds;
    // its time was taken before reading, so the next check catches the rest.
    if (State->Size == SettleSize || SettleReadings >= SettleLimitSeconds) {
      SettleReadings = 0;
      StartReading();
    } else {
      SettleSize = State->Size;
      ++SettleReadings;
    }
    return;
  } else if (State->ModificationTime != AdiFileReadTimeStamp) {
    PrintLine(fmt::format("'{}' file is changing. Waiting for write to finish...", Path));
    SettleSize = State->Size;
    SettleReadings = 1;
    return;
  }
  // A new UTC month: Brag is tallied for it, whether the log changed or not.
  // A log that could not be read is tried again.
  if (RetryReading || TallyIsFromAnotherMonth()) StartReading();
}
