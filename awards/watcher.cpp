#include "awards/qso.h"

#include "awards/adif_both_ends.h"
#include "awards/award_util.h"
#include "awards/call_index.h"
#include "awards/two_cores.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/files.h"
#include "refdata/qvra.h"
#include "base/console.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/fastdatetime.h"
#include "base/file_util.h"

namespace {

// How often a reading under way is looked at: its lines follow its end
// within a turn or two of the loop.
constexpr double ReadingPollSeconds = 0.05;

// Reads the open log into Log, from both ends where there are two cores
// (awards/adif_both_ends.h), and finishes it unless a read error came
// before anything was read. Error: the read error that ended it, if any.
// How many pieces were read from the start.
size_t ReadPieces(files::cReader& File, cAdifContents& Log, std::string& Error) {
  cBothEnds How;
  How.TwoCores = HasTwoCores();
  return ReadAdifFromBothEnds(
      [&File](long long Offset, char* Into, size_t Size, std::string& Why) {
        return File.ReadAt(Offset, Into, Size, Why);
      },
      static_cast<size_t>(File.Size()), Log, Error, How);
}

// What is said of a log that cannot be read while watching.
std::string UnreadableLine(const std::string& Path, const std::string& Why) {
  return fmt::format("'{}' cannot be read: {}; keeping the contacts read before.", Path, Why);
}

// What is said of a log whose first bytes show it to be no ADIF file.
std::string NotAdifLine(const std::string& Path, eLogFormat Format) {
  switch (Format) {
    case eLogFormat::Utf16:
      return fmt::format("'{}' is UTF-16 text, not ADIF: save it as ADIF (UTF-8 or ASCII).", Path);
    case eLogFormat::NulBytes:
      return fmt::format("'{}' holds NUL bytes, not ADIF text: save it as ADIF (UTF-8 or ASCII).",
                         Path);
    case eLogFormat::Adx:
      return fmt::format("'{}' is an ADX (XML) file, not ADIF: export the log as ADIF.", Path);
    case eLogFormat::Cabrillo:
      return fmt::format("'{}' is a Cabrillo file, not ADIF: export the log as ADIF.", Path);
    case eLogFormat::Adif:
      break;
  }
  return {};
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

cQSO::cQSO(cContext& Ctx)
    : cStateMachine(Ctx.StateMachines, Ctx.Clock, &STATE_Running), Ctx(Ctx) {
  OpenLog = [](files::cReader& File, const std::string& Path, std::string& Why) {
    return File.Open(Path, Why);
  };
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
  // Nothing has been read before: a log that cannot be read now, or only
  // in part, leaves nothing sound to go on.
  PrintLine(fmt::format("Reading QSOs from {}...", Ctx.Settings.ADI_FILE));
  std::string Why;
  eLogFormat Format = eLogFormat::Adif;
  if (!ReadLog(Why, Format) || ReadInPart)
    Fatal(Ctx.Out,
          Format != eLogFormat::Adif
              ? NotAdifLine(Ctx.Settings.ADI_FILE, Format)
              : fmt::format("'{}' cannot be read: {}.", Ctx.Settings.ADI_FILE, Why),
          16);
  RefreshPeriodSeconds = 3;
  // The user's own dates are judged once, here: one that comes into force
  // while the program runs counts from the next start.
  std::string Today = StartOfTodayGMT(Ctx.Clock);
  auto Me = Ctx.QVRA->Members.find(Ctx.Settings.MY_CALLSIGN);
  if (Me != Ctx.QVRA->Members.end()) {
    const MemberEntry& E = Me->second;
    MyJoin_Date = Effective(E.join_date, Today);
    MyC_Date = Effective(E.c_date, Today);
    MyT_Date = Effective(E.t_date, Today);
    MyS_Date = Effective(E.s_date, Today);
    MyTX8_Date = Effective(E.tx8_date, Today);
    MyMemberNumber = E.plain_number;
  }
  PrepareHits();
}

cQSO::~cQSO() = default;

void cQSO::PrintLine(const std::string& Line) {
  if (Ctx.Display)
    Ctx.Display->Print(Line);
  else
    Say(Ctx.Out, Line);
}

void cQSO::SayUnreadable(const std::string& Why) {
  SayOnce(UnreadableLine(Ctx.Settings.ADI_FILE, Why));
}

void cQSO::SayOnce(const std::string& Line) {
  if (UnreadableReported) return;
  PrintLine(Line);
  UnreadableReported = true;
}

void cQSO::ReadQSOs() {
  PrintLine(fmt::format("Reading QSOs from {}...", Ctx.Settings.ADI_FILE));
  std::string Why;
  eLogFormat Format = eLogFormat::Adif;
  if (ReadLog(Why, Format)) return;
  if (Format != eLogFormat::Adif)
    SayOnce(NotAdifLine(Ctx.Settings.ADI_FILE, Format));
  else
    SayUnreadable(Why);
}

bool cQSO::ReadLog(std::string& Why, eLogFormat& Format) {
  ReadInPart = false;
  const std::string& Path = Ctx.Settings.ADI_FILE;
  // The time is taken before the file is read, so that a write landing
  // during the read shows as a change at the next check.
  std::optional<files::cInfo> State = files::Info(Path, Why);
  if (!State) return false;
  AdiFileReadTimeStamp = State->ModificationTime;
  // Shared with the logging program, which may hold the log open.
  files::cReader File;
  if (!OpenLog(File, Path, Why)) return false;

  // The log is read a piece at a time: only the record that runs past the
  // end of a piece is held over. The contacts read before make room for
  // the new ones: their memory is used again rather than held beside it.
  ResolvedContacts.clear();
  QSOsByMemberNumber.clear();
  cAdifContents Log;
  Log.QSOs = std::move(QSOs);
  std::string Error;
  if (ReadPieces(File, Log, Error) == 0 && !Error.empty()) {
    // Nothing was taken in: the contacts read before stay as they were.
    QSOs = std::move(Log.QSOs);
    ResolveContacts();
    Why = Error;
    return false;
  }
  Format = Log.Format;
  if (Format != eLogFormat::Adif) {
    // Nothing of it was read: the contacts read before stand.
    QSOs = std::move(Log.QSOs);
    ResolveContacts();
    return false;
  }
  TakeInLog(Log, Error);
  if (ReadInPart) Why = Error;
  return true;
}

void cQSO::TakeInLog(cAdifContents& Log, const std::string& Error) {
  UnreadableReported = false;
  LogHadRecords = !Log.NoRecord();
  if (!Error.empty()) {
    // What came in stands in place of the contacts read before until the
    // log is read again at the next check, which this forces.
    PrintLine(fmt::format("'{}' could be read only in part: {}.", Ctx.Settings.ADI_FILE, Error));
    AdiFileReadTimeStamp = -1;
    ReadInPart = true;
  }
  // (A long record is cut short by the reader.)
  for (const std::string& Text : Log.Incomplete)
    Say(Ctx.Out,
        "Warning: ADI record must have CALL, QSO_DATE, and TIME_ON fields. Skipping:\n" + Text);
  QSOs = std::move(Log.QSOs);

  // Each contact is resolved to its member once here; the tallies use the
  // same answers.
  ResolveContacts();
}

void cQSO::ResolveContacts() {
  if (!CallIndex || !CallIndex->Describes(*Ctx.QVRA))
    CallIndex = std::make_unique<cCallIndex>(*Ctx.QVRA);
  const cCallIndex& Index = *CallIndex;
  // The look-ups only read the index: the two halves of the contacts are
  // resolved on two cores. Each list of dates is kept under the member
  // number of the callsign worked.
  const size_t Count = QSOs.size();
  ResolvedContacts.assign(Count, nullptr);
  MemberOfContact.assign(Count, NoMember);
  std::vector<uint32_t> NumberOfContact(Count, cContactsByNumber::NoNumber);
  OnTwoCores(Count, 8192, [&](size_t From, size_t To) {
    constexpr size_t Ahead = 8;
    for (size_t I = From; I < To; ++I) {
      if (I + Ahead < To) Index.Prefetch(QSOs[I + Ahead].QsoCallSign);
      const cCallIndex::cFound Found = Index.Resolve(QSOs[I].QsoCallSign);
      if (!Found.Entry) continue;
      ResolvedContacts[I] = Found.Entry;
      MemberOfContact[I] = Found.MainNumber;
      NumberOfContact[I] = Found.NumberId;
    }
  });
  QSOsByMemberNumber.Build(Index, QSOs, NumberOfContact);
}

const std::vector<cQSO::cResolved>& cQSO::Resolutions() {
  if (ResolvedContacts.size() != QSOs.size()) ResolveContacts();
  return ResolvedContacts;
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
