#pragma once

// The contact log and everything worked out from it. cQSO's bodies live in:
//   qso.cpp          reading the log and resolving its contacts to members
//   watcher.cpp      the log watcher: the log read again on a thread of its
//                    own once it changed and held still, and the refresh
//   tally.cpp        the award tallies (GetGoalQSOs); member_rows.h holds
//                    what they read of each member
//   brag.cpp         the monthly Brag tally
//   reports.cpp      the progress report and the award files
//   hits.cpp         who needs whom: the goal and target hits of a spot
// The log's text is read by adif.h (adif_scanner.cpp, adif_reader.cpp,
// adif_both_ends.h); callsigns are resolved through call_index.h.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "awards/adif.h"
#include "awards/call_index.h"
#include "awards/contacts_by_number.h"
#include "base/state_machine.h"
#include "base/text.h"

struct cContext;
struct MemberEntry;
namespace files {
class cReader;
}

// The tallies keep one of these per member or state counted; their texts
// are short, kept in 16 bytes each.

// A member counted for the Centurion, Tribune or Senator award.
struct AwardContact {
  cShortText QsoDate;
  cShortText TheirMemberNumber;
  cShortText MainCallSign;
};

// A US state counted for one of the WAS awards.
struct StateContact {
  cShortText QsoSPC;
  cShortText QsoDate;
  cShortText QsoCallSign;  // the resolved callsign that was worked
};

// The best member worked under one call prefix.
struct PrefixContact {
  cShortText QsoDate;
  cShortText Prefix;
  long long iMemberNumber = 0;
  cShortText FirstName;
};

// A member counted for the monthly Brag tally.
struct BragContact {
  cShortText QsoDate;
  cShortText TheirMemberNumber;
  cShortText MainCallSign;
  double QsoFreq = 0;  // kHz
};

// Where one goal of the progress report stands.
struct cGoalProgress {
  std::string Code;       // "C", "T", "S", "P", "WAS"..., "BRAG"
  long long Total = 0;    // counted (points for P, states for WAS)
  long long Remaining = 0;  // still needed for Next (C, T, S, P) or the states (WAS)
  std::string Next;       // the next level ("Cx2"), or the Brag month's name
  long long Of = 0;       // WAS: the number of states
  std::vector<std::string> MissingStates;  // WAS: the states still needed
  std::string Line;       // as the progress report prints it
};

// The paths of the award files the tallies of Callsign are written to
// ("QSOs/K1ABC-C.txt" and the rest), whether they are there yet or not.
std::vector<std::string> AwardFiles(const std::string& Callsign);

// The contact log and everything worked out from it: the award tallies, the
// award files, who needs whom, and the watcher that re-reads the log when it
// changes. One of it lives for the whole run.
class cQSO : public cStateMachine {
 public:
  // Registers with Ctx.StateMachines (entered at the first turn of the
  // loop, not here), reads the log and takes the user's own dates.
  // Ctx.QVRA must be set.
  explicit cQSO(cContext& Ctx);
  ~cQSO();

  // --- The log -------------------------------------------------------------

  // Reads ADI_FILE again into QSOs and QSOsByMemberNumber. A log that cannot
  // be read, or is no ADIF file by its first bytes, keeps the contacts read
  // before, and says so once. (At construction there is nothing to keep: a
  // log that cannot be read then ends the program with 16.)
  void ReadQSOs();

  // The Morse contacts of the log, sorted by date.
  std::vector<QsoRecord> QSOs;
  // Member number -> the dates of every contact with any of that member's
  // callsigns, in date order.
  cContactsByNumber QSOsByMemberNumber;
  // The log's modification time when it was last read (seconds).
  double AdiFileReadTimeStamp = 0;
  int RefreshPeriodSeconds = 3;

  // The user's own dates (effective at construction; empty when not) and
  // member number.
  std::string MyJoin_Date, MyC_Date, MyT_Date, MyS_Date, MyTX8_Date;
  std::string MyMemberNumber;

  // --- Tallies ---------------------------------------------------------------

  // Rebuilds every tally from QSOs, prints the Brag month lines, writes the
  // award files and, when "Q5Z" is a goal, prints the special-event table.
  void GetGoalQSOs();
  // Replaces Brag with the tally of the month PrevMonth months before the
  // current UTC month; prints its total when Print is set and BRAG is a
  // goal.
  void GetBragQSOs(long long PrevMonth = 0, bool Print = false);
  // The sum of the member numbers in ContactsForP.
  long long CalcPrefixPoints() const;
  // (Remaining, X_Factor) for a count or a point total of award Class, by
  // the increments in Levels.
  static std::pair<long long, long long> CalculateNumerics(
      const std::map<std::string, long long>& Levels, const std::string& Class, long long Total);
  // The call prefix of a callsign (a view into it), tried after the last
  // "/", then after each earlier "/", then at the start; empty when there
  // is none.
  static std::string_view Prefix_RegEx(std::string_view CallSign);
  // Whether a contact counts: both dates present, not before EligibleDate
  // (when given), and not before either date.
  static bool Good(std::string_view QsoDate, std::string_view MemberDate, std::string_view MyDate,
                   std::optional<std::string_view> EligibleDate = std::nullopt);

  // Keyed by member number (Brag) or by state (WAS).
  cTextMap<BragContact> Brag;
  // The members counted for C, T and S, each number once, in the order the
  // tally counted them, which is date order: the award files list them so.
  std::vector<AwardContact> ContactsForC, ContactsForT, ContactsForS;
  cTextMap<StateContact> ContactsForWAS, ContactsForWAS_C, ContactsForWAS_T, ContactsForWAS_S;
  std::map<std::string, PrefixContact, std::less<>> ContactsForP;
  // Special-event station suffix -> band (metres) -> callsign worked.
  std::map<std::string, std::map<int, std::string>> ContactsForQ5Z;

  // --- Reports ---------------------------------------------------------------

  // Goals, targets, bands and what is still missing per award.
  void PrintProgress();
  // What the progress report says of each goal, in its order.
  std::vector<cGoalProgress> Progress() const;
  // Notes on awards the log qualifies for beyond what the club lists.
  void AwardsCheck();

  // --- Who needs whom ----------------------------------------------------------
  // Both answer from the tallies, goals and targets as they were at the last
  // GetGoalQSOs (or at construction), and from the clock read at most once a
  // second.

  // The user's goals a contact with this member would count for now, in
  // report order. A frequency of zero counts as none.
  std::vector<std::string> GetGoalHits(const std::string& TheirCallSign,
                                       std::optional<double> fFrequency = std::nullopt) const;
  // The member's awards a contact with the user would count for.
  std::vector<std::string> GetTargetHits(const std::string& TheirCallSign) const;

  // --- The watcher ---------------------------------------------------------------
  // While watching, a changed log is read on a thread of its own, so that
  // a log that takes long to read (a network share, a file a synced folder
  // must fetch first) holds up nothing; the lines of the refresh are
  // printed together once it is taken in.

  // Reads the log again, re-tallies and prints the progress report, here
  // and now (the interactive mode's refresh).
  void Refresh();
  // Whether the UTC month has turned since the last tally, so that Brag
  // still describes a month gone by. False before the first tally.
  bool TallyIsFromAnotherMonth() const;
  // The longest wait for a changing log to hold still before it is read
  // as it is, in one-second readings of its size.
  static constexpr int SettleLimitSeconds = 10;
  // A reading that has not ended this long after it began is said to be
  // unreadable, once; it is taken in all the same should it end later.
  static constexpr int ReadLimitSeconds = 30;
  // How a reading opens the log: files::cReader::Open. Tests put one here
  // that holds the reading, as a stalled network share would.
  using cOpenLog =
      std::function<bool(files::cReader& File, const std::string& Path, std::string& Why)>;
  cOpenLog OpenLog;
  // For tests: whether a reading has been started by the watcher and not
  // yet taken in, and a wait of up to Seconds (real time) for it to end;
  // whether it has.
  bool ReadUnderWay() const { return Reading != nullptr; }
  bool WaitForReading(double Seconds) const;

 private:
  // One contact resolved to a member: the call index's entry of the key
  // worked (its record, the member's main record and their numbers), or
  // null for a contact with no member.
  using cResolved = const cCallIndex::cEntry*;
  // Every contact of QSOs resolved, as ReadQSOs found them (worked out
  // again should QSOs have been changed since).
  const std::vector<cResolved>& Resolutions();
  // Resolves every contact, numbers the members and rebuilds
  // QSOsByMemberNumber.
  void ResolveContacts();
  // The club's callsigns, made at the first reading of the log.
  std::unique_ptr<cCallIndex> CallIndex;
  std::vector<cResolved> ResolvedContacts;
  // The member of each contact of QSOs by the main number of its record
  // (cCallIndex::cEntry::MainNumber), or NoMember.
  static constexpr uint32_t NoMember = UINT32_MAX;
  std::vector<uint32_t> MemberOfContact;
  void BragTally(const std::vector<cResolved>& Resolved, long long PrevMonth, bool Print);
  // The Brag month lines of BRAG_MONTHS, oldest first, then the current
  // month's tally.
  void TallyBragMonths(const std::vector<cResolved>& Resolved);
  // One tally of the award tables (tally.cpp).
  struct cTally;

  // The award files' folder is there (made if need be); false, said why,
  // when it cannot be made.
  bool MakeAwardFolder();
  // Writes one award file, or says why it cannot (and keeps it in
  // UnwrittenAwardFiles).
  void WriteAwardFile(const char* Code, const std::string& Text);
  // The text of an award file from the tallies as they are now.
  std::string AwardFileText(const std::string& Code) const;
  // The award files whose last write failed (their codes): written again,
  // from the tallies as they are then, at every check until it works; only
  // the first failure is said.
  std::set<std::string> UnwrittenAwardFiles;
  void WriteUnwrittenAwardFiles();
  // The Centurion file, written as soon as its table is made, and the rest.
  void WriteCenturionFile();
  void WriteOtherAwardFiles();
  void PrintQ5Z_Contacts();
  void AddRemaining(std::vector<cGoalProgress>& Items, const std::string& Class,
                    long long Total) const;
  void AddRemainingStates(std::vector<cGoalProgress>& Items, const std::string& Code,
                          const cTextMap<StateContact>& Map) const;

  // Empties the award tables (not Brag), before they are tallied again.
  void ClearTallies();
  // Sets the watcher's machine going: a check of the log every
  // RefreshPeriodSeconds, and more often while a reading is under way or the
  // log settles.
  void WatchTheLog();
  void CheckLogFile();
  // While a changed log settles: the readings of its size so far (0: not
  // settling) and the last size read.
  int SettleReadings = 0;
  long long SettleSize = 0;
  // Reads the log into QSOs; false with the reason when it cannot be read,
  // or with its Format when its first bytes show it to be no ADIF file.
  // ReadInPart: a read error came after part of it (then Why says which).
  bool ReadLog(std::string& Why, eLogFormat& Format);
  // Reads the open log into Log (from both ends where there are two
  // cores); Error: the read error that ended it, if any. How many pieces
  // were read from the start.
  static size_t ReadPieces(files::cReader& File, cAdifContents& Log, std::string& Error);
  // What is said of a log whose first bytes show it to be no ADIF file.
  static std::string NotAdifLine(const std::string& Path, eLogFormat Format);
  bool ReadInPart = false;
  // Takes in a reading that got the log, or the part of it before the read
  // error Error: says what it skipped and resolves the contacts.
  void TakeInLog(cAdifContents& Log, const std::string& Error);

  // The reading under way on a thread of its own, if any; it owns what it
  // reads, and ends on its own should it no longer be wanted.
  struct cReading;
  std::shared_ptr<cReading> Reading;
  double ReadingStarted = 0;  // on the monotonic clock
  bool ReadingLate = false;   // said to take too long
  // Starts a reading of the log (the first half of a refresh).
  void StartReading();
  // At a check while a reading is under way: takes it in once it has
  // ended, or says once that it takes too long.
  void PollReading();
  // The second half of a refresh: takes in what was read, tallies and
  // reports, every line of it at once.
  void TakeIn(cReading& Done);
  // A line through Display, so that it starts a line of its own.
  void PrintLine(const std::string& Line);
  // Says once per absence that the log cannot be read.
  void SayUnreadable(const std::string& Why);
  // Says Line, what is wrong with the log, unless something was said since
  // the last good reading.
  void SayOnce(const std::string& Line);
  // The last reading could not read the log: it is read again at every
  // check.
  bool RetryReading = false;
  // Whether the log held any record (a contact, or one skipped) when last
  // taken in.
  bool LogHadRecords = false;
  // The month Brag describes, as year * 12 + month - 1; 0 before the first
  // tally.
  long long BragMonth = 0;

  // What the hit questions need from the last tally, worked out once.
  void PrepareHits();
  // The member a hit question asks about: none for a callsign that is no
  // member's, nor for the user's own.
  const MemberEntry* HitMember(const std::string& TheirCallSign) const;
  struct cHitTables {
    bool GoalBRAG = false, GoalC = false, GoalCXN = false, GoalT = false, GoalTXN = false,
         GoalS = false, GoalSXN = false, GoalWAS = false, GoalWAS_C = false, GoalWAS_T = false,
         GoalWAS_S = false, GoalP = false;
    bool TargetC = false, TargetCXN = false, TargetT = false, TargetTXN = false, TargetS = false,
         TargetSXN = false;
    std::string CItem, TItem, SItem, PItem;  // the next level of each award
    // US state -> which WAS awards still need it (bit 0 WAS, 1 WAS-C,
    // 2 WAS-T, 3 WAS-S).
    cTextMap<unsigned> NeededStates;
    // Where each member number stands in the tallies, by its id in the
    // call index.
    static constexpr uint8_t InBrag = 1, InC = 2, InT = 4, InS = 8;
    struct cMemberState {
      uint8_t Counted = 0;   // InBrag, InC, InT, InS
      cShortText LastDate;  // the latest contact, or empty
    };
    std::vector<cMemberState> Members;
  };
  // InC, InT and InS by number id, set by the tally as it fills
  // ContactsForC, ContactsForT and ContactsForS.
  std::vector<uint8_t> TalliedByNumber;
  // Where the number of the member with this callsign (a key of the club)
  // stands; nothing for a number never worked.
  const cHitTables::cMemberState* HitState(const std::string& TheirCallSign) const;
  cHitTables Hits;

  // Read the clock once per second at most for the hit questions.
  struct cNowCache {
    long long Second = -1;
    std::string StartOfToday;
    bool DuringSprint = false;
  };
  const cNowCache& Now() const;
  mutable cNowCache NowCache;

  cContext& Ctx;
  // Set once the log could not be read; cleared by the next good read.
  bool UnreadableReported = false;
  cState STATE_Running{"STATE_Running"};
};
