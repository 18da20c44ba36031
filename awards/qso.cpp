#include "awards/qso.h"

#include "awards/adif_both_ends.h"
#include "awards/award_util.h"
#include "awards/call_index.h"
#include "awards/prefetch.h"
#include "awards/two_cores.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/fastdatetime.h"
#include "base/file_util.h"
#include "platform/files.h"
#include "refdata/qvra.h"

// Reads the open log into Log, from both ends where there are two cores
// (awards/adif_both_ends.h), and finishes it unless a read error came
// before anything was read. Error: the read error that ended it, if any.
// How many pieces were read from the start.
size_t cQSO::ReadPieces(files::cReader& File, cAdifContents& Log, std::string& Error) {
  cBothEnds How;
  How.TwoCores = HasTwoCores();
  return ReadAdifFromBothEnds(
      [&File](long long Offset, char* Into, size_t Size, std::string& Why) {
        return File.ReadAt(Offset, Into, Size, Why);
      },
      static_cast<size_t>(File.Size()), Log, Error, How);
}

// What is said of a log whose first bytes show it to be no ADIF file.
std::string cQSO::NotAdifLine(const std::string& Path, eLogFormat Format) {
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

cQSO::cQSO(cContext& Ctx)
    : cStateMachine(Ctx.StateMachines, Ctx.Clock, &STATE_Running), Ctx(Ctx) {
  OpenLog = [](files::cReader& File, const std::string& Path, std::string& Why) {
    return File.Open(Path, Why);
  };
  WatchTheLog();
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

// A log of fewer contacts is resolved on one thread: its look-ups are over
// in well under a millisecond, against which a second thread's start and
// hand-over would weigh. (Set by judgement; the benchmarks' logs are all
// larger.)
constexpr size_t TwoCoresFromContacts = 8192;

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
  OnTwoCores(Count, TwoCoresFromContacts, [&](size_t From, size_t To) {
    for (size_t I = From; I < To; ++I) {
      if (I + PrefetchAhead < To) Index.Prefetch(QSOs[I + PrefetchAhead].QsoCallSign);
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
