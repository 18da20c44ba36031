#include "awards/qso.h"

#include "awards/award_util.h"
#include "awards/call_index.h"
#include "awards/two_cores.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/files.h"
#include "refdata/qvra.h"
#include "spotwatch/console.h"
#include "spotwatch/context.h"
#include "spotwatch/exit.h"
#include "spotwatch/fastdatetime.h"
#include "spotwatch/file_util.h"

cQSO::cQSO(cContext& Ctx)
    : cStateMachine(Ctx.StateMachines, Ctx.Clock, &STATE_Running), Ctx(Ctx) {
  STATE_Running.On(eEvent::ENTER, [this] { TimeoutInSeconds(RefreshPeriodSeconds); })
      .On(eEvent::TIMEOUT, [this] {
        CheckLogFile();
        // While the log settles its size is read every second; the rest of
        // the program goes on meanwhile.
        TimeoutInSeconds(SettleReadings > 0 ? 1.0 : RefreshPeriodSeconds);
      });
  // Nothing has been read before: a log that cannot be read now, or only
  // in part, leaves nothing sound to go on.
  PrintLine(fmt::format("Reading QSOs from {}...", Ctx.Settings.ADI_FILE));
  std::string Why;
  if (!ReadLog(Why) || ReadInPart)
    Fatal(Ctx.Out, fmt::format("'{}' cannot be read: {}.", Ctx.Settings.ADI_FILE, Why), 16);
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
  if (UnreadableReported) return;
  PrintLine(fmt::format("'{}' cannot be read: {}; keeping the contacts read before.",
                        Ctx.Settings.ADI_FILE, Why));
  UnreadableReported = true;
}

void cQSO::ReadQSOs() {
  PrintLine(fmt::format("Reading QSOs from {}...", Ctx.Settings.ADI_FILE));
  std::string Why;
  if (!ReadLog(Why)) SayUnreadable(Why);
}

bool cQSO::ReadLog(std::string& Why) {
  ReadInPart = false;
  const std::string& Path = Ctx.Settings.ADI_FILE;
  // The time is taken before the file is read, so that a write landing
  // during the read shows as a change at the next check.
  std::optional<files::cInfo> State = files::Info(Path, Why);
  if (!State) return false;
  AdiFileReadTimeStamp = State->ModificationTime;
  // Shared with the logging program, which may hold the log open.
  files::cReader File;
  if (!File.Open(Path, Why)) return false;

  // The log is read a piece at a time: only the record that runs past the
  // end of a piece is held over. The contacts read before make room for
  // the new ones: their memory is used again rather than held beside it.
  ResolvedContacts.clear();
  QSOsByMemberNumber.clear();
  cAdifContents Log;
  Log.QSOs = std::move(QSOs);
  cAdifReader Reader(Log, static_cast<size_t>(File.Size()));
  constexpr size_t PieceSize = size_t(1) << 18;
  size_t Pieces = 0;
  std::string Error;
  Reader.ReadAll(
      [&](char* Into, size_t Size) {
        long N = File.Read(Into, Size, Error);
        Pieces += N > 0;
        return N;
      },
      PieceSize);
  if (!Error.empty() && Pieces == 0) {
    // Nothing was taken in: the contacts read before stay as they were.
    QSOs = std::move(Log.QSOs);
    ResolveContacts();
    Why = Error;
    return false;
  }
  Reader.Finish();
  UnreadableReported = false;
  if (!Error.empty()) {
    // The contacts read before are gone already; what came in stands until
    // the log is read again at the next check, which this forces.
    PrintLine(fmt::format("'{}' could be read only in part: {}.", Path, Error));
    AdiFileReadTimeStamp = -1;
    Why = Error;
    ReadInPart = true;
  }
  for (const std::string& Text : Log.Incomplete)
    Say(Ctx.Out,
        "Warning: ADI record must have CALL, QSO_DATE, and TIME_ON fields. Skipping:\n" + Text);
  QSOs = std::move(Log.QSOs);

  // Each contact is resolved to its member once here; the tallies use the
  // same answers.
  ResolveContacts();
  return true;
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

bool cQSO::TallyIsFromAnotherMonth() const {
  if (BragMonth == 0) return false;
  cFastDateTime Now = cFastDateTime::NowGMT(Ctx.Clock);
  return Now.Year() * 12LL + Now.Month() - 1 != BragMonth;
}

void cQSO::CheckLogFile() {
  const std::string& Path = Ctx.Settings.ADI_FILE;
  std::string Why;
  std::optional<files::cInfo> State = files::Info(Path, Why);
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
      Refresh();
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
  if (TallyIsFromAnotherMonth()) Refresh();
}
