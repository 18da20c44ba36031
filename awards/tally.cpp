// The award tallies: which contacts count for which award.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "awards/award_util.h"
#include "awards/call_index.h"
#include "awards/member_rows.h"
#include "awards/prefetch.h"
#include "awards/qso.h"
#include "awards/special_event.h"
#include "awards/two_cores.h"
#include "base/console.h"
#include "base/context.h"
#include "base/fastdatetime.h"
#include "base/text.h"
#include "refdata/qvra.h"

namespace {

// The length of digits*, letters+, digits+ at the start of Text, or 0.
size_t PrefixLength(std::string_view Text) {
  size_t I = 0;
  while (I < Text.size() && IsDigit(Text[I])) ++I;
  size_t Letters = I;
  while (I < Text.size() && IsLetter(Text[I])) ++I;
  if (I == Letters) return 0;
  size_t Digits = I;
  while (I < Text.size() && IsDigit(Text[I])) ++I;
  return I == Digits ? 0 : I;
}

// The user's US states numbered, for the many contacts that name one: a
// two-letter code is found through a table, any other text by hashing.
class cStateNumbers {
 public:
  static constexpr uint8_t None = 255;
  explicit cStateNumbers(const std::vector<std::string>& States) {
    for (const std::string& State : States) {
      if (Others.count(State)) continue;
      const auto Number = static_cast<uint8_t>(Others.size());
      if (Number == None) break;  // more states than any country has
      Others.emplace(State, Number);
      if (State.size() == 2) {
        if (ByCode.empty()) ByCode.assign(size_t(1) << 16, None);
        ByCode[Code(State)] = Number;
      }
    }
  }
  // The number of a state of the list (below Count()), or None.
  uint8_t Of(std::string_view State) const {
    if (State.size() == 2) return ByCode.empty() ? None : ByCode[Code(State)];
    auto Found = Others.find(State);
    return Found == Others.end() ? None : Found->second;
  }
  size_t Count() const { return Others.size(); }

 private:
  static size_t Code(std::string_view Two) {
    return static_cast<unsigned char>(Two[0]) << 8 | static_cast<unsigned char>(Two[1]);
  }
  std::vector<uint8_t> ByCode;
  cTextMap<uint8_t> Others;
};

}  // namespace

std::pair<long long, long long> cQSO::CalculateNumerics(
    const std::map<std::string, long long>& Levels, const std::string& Class, long long Total) {
  long long L = AwardIncrement(Levels, Class);
  return {L - Total % L, (Total + L) / L};
}

std::string_view cQSO::Prefix_RegEx(std::string_view CallSign) {
  // After the last "/", then after each earlier one, then at the start.
  size_t End = CallSign.size();
  for (;;) {
    size_t Slash = End == 0 ? std::string_view::npos : CallSign.rfind('/', End - 1);
    size_t Start = Slash == std::string_view::npos ? 0 : Slash + 1;
    std::string_view Candidate = CallSign.substr(Start);
    if (size_t N = PrefixLength(Candidate)) return Candidate.substr(0, N);
    if (Slash == std::string_view::npos) return {};
    End = Slash;
  }
}

bool cQSO::Good(std::string_view QsoDate, std::string_view MemberDate, std::string_view MyDate,
                std::optional<std::string_view> EligibleDate) {
  if (MemberDate.empty() || MyDate.empty()) return false;
  if (EligibleDate && QsoDate < *EligibleDate) return false;
  return QsoDate >= MemberDate && QsoDate >= MyDate;
}

long long cQSO::CalcPrefixPoints() const {
  long long Sum = 0;
  for (const auto& [Prefix, Contact] : ContactsForP) Sum += Contact.iMemberNumber;
  return Sum;
}

void cQSO::ClearTallies() {
  TalliedByNumber.clear();
  ContactsForC.clear();
  ContactsForT.clear();
  ContactsForS.clear();
  ContactsForWAS.clear();
  ContactsForWAS_C.clear();
  ContactsForWAS_T.clear();
  ContactsForWAS_S.clear();
  ContactsForP.clear();
  ContactsForQ5Z.clear();
}

// One tally of the contacts: what its two passes read, and the marks and
// lists each keeps. Made for each tally and let go before the award files
// are written: kept, it would hold memory the rest of the program can use.
// (The members' rows kept from one refresh to the next saved 2.5 ms a
// refresh but held 3.7 MB: in a long watching run the program grew by
// 6.9 MB instead of 3.3 MB.)
//
// The two passes share no table and only read the members' rows: they go
// through the contacts at the same time on two cores, and each then fills
// its tables. The first, the Centurion table, is the shorter: it also
// writes the Centurion file, the largest. The two passes are why a refresh
// beside a neighbour busy on the second CPU is about as fast as idle
// (refresh_latency's "neighbour" condition against "idle").
//
// The Centurion, Tribune and Senator tables are vectors in the order
// counted, which is date order: they are only counted and listed in the
// award files. As hash maps keyed by member number they made a node and
// hashed a text for each of 40,000 members at every refresh.
struct cQSO::cTally {
  cTally(cQSO& Q, const std::vector<cResolved>& Resolved);
  // The Centurion table: its pass, then its entries.
  void TallyCenturions();
  // The Tribune and Senator tables, the special-event stations, the
  // prefixes and the states: their pass, then the entries of the first two.
  void TallyOthers();
  // Once both passes are done: the second's InT and InS in
  // TalliedByNumber.
  void MarkTalliedByNumber();

 private:
  // A contact counted for the Centurion, Tribune or Senator table.
  struct cCounted {
    size_t Contact;
    cResolved R;
  };
  // The second pass's marks per member: entered in the Tribune and Senator
  // tables (InT, InS), and the callsign whose prefix is settled (later
  // contacts with it change nothing).
  struct cOthersDone {
    const cCallIndex::cEntry* PrefixSettled = nullptr;
    uint8_t Entered = 0;
  };

  // cQSO::Good on keys, for member date D and the user's date Mine; no
  // Eligible date sets no limit.
  static bool Good(const cMemberRow& M, cResolved R, const cKeyedDate& Keyed, cMemberRow::eDate D,
                   const cKeyedDate& Mine, const cKeyedDate* Eligible = nullptr) {
    if (!M.Has(D) || Mine.empty()) return false;
    if (Eligible && Keyed < *Eligible) return false;
    return M.NotBefore(Keyed, D, R) && Keyed >= Mine;
  }
  // One pass over the contacts with a member, the club's own and the
  // special-event calls left out: Body(I, R, N, Keyed) for each contact
  // QSOs[I], N the member's number (its row Members[N]). The member's row,
  // entry and the pass's marks (Marks[N]) are read at every contact: they
  // are fetched well ahead.
  template <class tMarks, class tBody>
  void Pass(const tMarks* Marks, const tBody& Body);
  // The first contact per member number counts: Done marks the member in
  // this pass, Tallied the number.
  static void FirstContact(size_t I, cResolved R, std::vector<cCounted>& Counted, uint8_t Flag,
                           uint8_t& Done, std::vector<uint8_t>& Tallied);
  void CountCenturion(size_t I, cResolved R, uint32_t N, const cKeyedDate& Keyed);
  void CountOthers(size_t I, cResolved R, uint32_t N, const cKeyedDate& Keyed);
  // Special-event stations: the last contact per station and band stays.
  void CountSpecialEvent(const QsoRecord& Q, cResolved R, const cKeyedDate& Keyed);
  // Prefixes: the highest member number per prefix, at its first contact.
  void CountPrefix(const QsoRecord& Q, cResolved R, const cMemberRow& M, cOthersDone& Done,
                   const cKeyedDate& Keyed);
  // States: the first contact per state and WAS table stays.
  void CountState(const QsoRecord& Q, cResolved R, const cMemberRow& M, const cKeyedDate& Keyed);
  // The entries of a table from its contacts counted: each reads its
  // member's record, fetched ahead.
  void MakeEntries(const std::vector<cCounted>& Counted, std::vector<AwardContact>& Table) const;

  cQSO& Q;
  const std::vector<QsoRecord>& QSOs;
  const std::vector<cResolved>& Resolved;

  const bool Q5Z;
  const std::string Q5Z_From, Q5Z_Until;
  const cKeyedDate Q5Z_FromKeyed, Q5Z_UntilKeyed;
  const cStateNumbers States;
  // Which of the WAS tables hold each state, by its number: bit 0 WAS, 1
  // WAS-C, 2 WAS-T, 3 WAS-S.
  std::vector<uint8_t> StatesEntered;
  // ContactsForP by the call index's prefix id, found without comparing
  // along the tree or reading the callsign.
  std::vector<PrefixContact*> PrefixesSeen;
  const cKeyedDate MyJoin, MyC, MyTX8;
  const cKeyedDate FromP{"20130101000000"}, FromT{"20070301000000"}, FromS{"20130801000000"},
      FromWAS_C{"20110612000000"}, FromWAS_TS{"20160201000000"};
  const std::vector<cMemberRow> Members;

  // The contacts counted for each table, in date order; the entries are
  // made from the lists once the passes are done, when the members' records
  // can be fetched well ahead.
  std::vector<cCounted> CountedC, CountedT, CountedS;
  // InT and InS by number id, set by the second pass; added to
  // TalliedByNumber once both are done.
  std::vector<uint8_t> TalliedTS;
  // The first pass's marks per member: entered.
  std::vector<uint8_t> CenturionDone;
  std::vector<cOthersDone> OthersDone;
};

cQSO::cTally::cTally(cQSO& Q, const std::vector<cResolved>& Resolved)
    : Q(Q), QSOs(Q.QSOs), Resolved(Resolved), Q5Z(Contains(Q.Ctx.Settings.GOALS, "Q5Z")),
      Q5Z_From(fmt::format("{}0102000000", Q.Ctx.Settings.Q5Z_YEAR)),
      Q5Z_Until(fmt::format("{}0201000000", Q.Ctx.Settings.Q5Z_YEAR)),
      Q5Z_FromKeyed(Q5Z_From), Q5Z_UntilKeyed(Q5Z_Until), States(Q.Ctx.Settings.US_STATES),
      StatesEntered(States.Count(), 0), PrefixesSeen(Q.CallIndex->PrefixCount(), nullptr),
      MyJoin(Q.MyJoin_Date), MyC(Q.MyC_Date), MyTX8(Q.MyTX8_Date),
      Members(MakeMemberRows(*Q.CallIndex, StartOfTodayGMT(Q.Ctx.Clock), Q.MyMemberNumber)),
      TalliedTS(Q.TalliedByNumber.size(), 0), CenturionDone(Members.size(), 0),
      OthersDone(Members.size()) {}

template <class tMarks, class tBody>
void cQSO::cTally::Pass(const tMarks* Marks, const tBody& Body) {
  const std::vector<uint32_t>& MemberOfContact = Q.MemberOfContact;
  for (size_t I = 0; I < QSOs.size(); ++I) {
    if (I + PrefetchAhead < QSOs.size() && MemberOfContact[I + PrefetchAhead] != NoMember) {
      const uint32_t Later = MemberOfContact[I + PrefetchAhead];
      __builtin_prefetch(&Members[Later]);
      __builtin_prefetch(reinterpret_cast<const char*>(&Members[Later] + 1) - 1);
      __builtin_prefetch(&Marks[Later]);
      __builtin_prefetch(Resolved[I + PrefetchAhead]);
    }
    const QsoRecord& Contact = QSOs[I];
    if (Is(Contact.QsoCallSign, "Q9VRA") || Is(Contact.QsoCallSign, "Q5Z")) continue;
    const cResolved R = Resolved[I];
    if (R == nullptr) continue;
    Body(I, R, MemberOfContact[I], cKeyedDate(Contact.QsoDate));
  }
}

void cQSO::cTally::FirstContact(size_t I, cResolved R, std::vector<cCounted>& Counted,
                                uint8_t Flag, uint8_t& Done, std::vector<uint8_t>& Tallied) {
  if (Done & Flag) return;
  Done |= Flag;
  uint8_t& Number = Tallied[R->MainNumberId];
  if (Number & Flag) return;
  Number |= Flag;
  Counted.push_back({I, R});
}

void cQSO::cTally::CountCenturion(size_t I, cResolved R, uint32_t N, const cKeyedDate& Keyed) {
  if (!CenturionDone[N] && Good(Members[N], R, Keyed, cMemberRow::Join, MyJoin))
    FirstContact(I, R, CountedC, cHitTables::InC, CenturionDone[N], Q.TalliedByNumber);
}

void cQSO::cTally::CountOthers(size_t I, cResolved R, uint32_t N, const cKeyedDate& Keyed) {
  const QsoRecord& Contact = QSOs[I];
  const cMemberRow& M = Members[N];
  cOthersDone& Done = OthersDone[N];
  if (Good(M, R, Keyed, cMemberRow::C, MyC, &FromT))
    FirstContact(I, R, CountedT, cHitTables::InT, Done.Entered, TalliedTS);
  if (Good(M, R, Keyed, cMemberRow::T, MyTX8, &FromS))
    FirstContact(I, R, CountedS, cHitTables::InS, Done.Entered, TalliedTS);
  CountSpecialEvent(Contact, R, Keyed);
  CountPrefix(Contact, R, M, Done, Keyed);
  CountState(Contact, R, M, Keyed);
}

void cQSO::cTally::CountSpecialEvent(const QsoRecord& Contact, cResolved R,
                                     const cKeyedDate& Keyed) {
  if (!Q5Z || !(Keyed >= Q5Z_FromKeyed && Keyed < Q5Z_UntilKeyed)) return;
  // A contact counts anywhere in the band, as a spot does.
  if (std::optional<cStationMention> Mention = FindSpecialEventStation(Contact.QsoComment))
    if (std::optional<int> Band = cQVRA::WhichArrlBand(Contact.QsoFreq))
      Q.ContactsForQ5Z[Mention->Station][*Band] = *R->CallSign;
}

void cQSO::cTally::CountPrefix(const QsoRecord& Contact, cResolved R, const cMemberRow& M,
                               cOthersDone& Done, const cKeyedDate& Keyed) {
  if (Done.PrefixSettled == R || M.Mine || !Good(M, R, Keyed, cMemberRow::Join, MyJoin, &FromP))
    return;
  Done.PrefixSettled = R;
  if (R->PrefixId == cCallIndex::NoPrefix || !M.HasNumber) return;
  const cShortText& Date = Contact.QsoDate;
  PrefixContact*& Known = PrefixesSeen[R->PrefixId];
  if (Known == nullptr) {
    const std::string Prefix(Prefix_RegEx(*R->CallSign));
    Known = &Q.ContactsForP.emplace(Prefix, PrefixContact{Date, Prefix, M.Number, R->Entry->name})
                 .first->second;
  } else if (M.Number > Known->iMemberNumber) {
    *Known = PrefixContact{Date, Known->Prefix, M.Number, R->Entry->name};
  }
}

void cQSO::cTally::CountState(const QsoRecord& Contact, cResolved R, const cMemberRow& M,
                              const cKeyedDate& Keyed) {
  if (!Contact.QsoSPC) return;
  const uint8_t StateNumber = States.Of(Contact.QsoSPC->view());
  if (StateNumber == cStateNumbers::None) return;
  const cShortText& State = *Contact.QsoSPC;
  // The first contact per state stays: later ones need no look-up.
  uint8_t& Entered = StatesEntered[StateNumber];
  if (Entered == 0xF) return;
  auto FirstState = [&](cTextMap<StateContact>& Map, uint8_t Bit) {
    if (Entered & Bit) return;
    Entered |= Bit;
    Map.emplace(State.str(), StateContact{State, Contact.QsoDate, *R->CallSign});
  };
  // A state counts from member date D on.
  auto From = [&](cMemberRow::eDate D) { return M.Has(D) && M.NotBefore(Keyed, D, R); };
  if (From(cMemberRow::Join) && Keyed >= MyJoin) FirstState(Q.ContactsForWAS, 1);
  if (Keyed >= FromWAS_C && From(cMemberRow::C)) FirstState(Q.ContactsForWAS_C, 2);
  if (Keyed >= FromWAS_TS && From(cMemberRow::T)) FirstState(Q.ContactsForWAS_T, 4);
  if (Keyed >= FromWAS_TS && From(cMemberRow::S)) FirstState(Q.ContactsForWAS_S, 8);
}

void cQSO::cTally::MakeEntries(const std::vector<cCounted>& Counted,
                               std::vector<AwardContact>& Table) const {
  // Made here, and only then handed over: the tables of the two cores
  // lie side by side.
  std::vector<AwardContact> Entries;
  Entries.reserve(Counted.size());
  for (size_t K = 0; K < Counted.size(); ++K) {
    if (K + 2 * PrefetchAhead < Counted.size())
      __builtin_prefetch(Counted[K + 2 * PrefetchAhead].R);
    if (K + PrefetchAhead < Counted.size()) {
      const MemberEntry* Later = Counted[K + PrefetchAhead].R->Main;
      __builtin_prefetch(&Later->plain_number);
      __builtin_prefetch(&Later->main_call);
      __builtin_prefetch(&QSOs[Counted[K + PrefetchAhead].Contact].QsoDate);
    }
    const MemberEntry& Main = *Counted[K].R->Main;
    Entries.push_back(
        AwardContact{QSOs[Counted[K].Contact].QsoDate, Main.plain_number, Main.main_call});
  }
  Table = std::move(Entries);
}

void cQSO::cTally::TallyCenturions() {
  Pass(CenturionDone.data(), [this](size_t I, cResolved R, uint32_t N, const cKeyedDate& Keyed) {
    CountCenturion(I, R, N, Keyed);
  });
  MakeEntries(CountedC, Q.ContactsForC);
}

void cQSO::cTally::TallyOthers() {
  Pass(OthersDone.data(), [this](size_t I, cResolved R, uint32_t N, const cKeyedDate& Keyed) {
    CountOthers(I, R, N, Keyed);
  });
  MakeEntries(CountedT, Q.ContactsForT);
  MakeEntries(CountedS, Q.ContactsForS);
}

void cQSO::cTally::MarkTalliedByNumber() {
  for (size_t N = 0; N < TalliedTS.size(); ++N) Q.TalliedByNumber[N] |= TalliedTS[N];
}

void cQSO::TallyBragMonths(const std::vector<cResolved>& Resolved) {
  const cSettings& S = Ctx.Settings;
  if (S.BRAG_MONTHS && Contains(S.GOALS, "BRAG"))
    for (long long Back = std::llabs(*S.BRAG_MONTHS); Back >= 1; --Back)
      BragTally(Resolved, Back, true);
  BragTally(Resolved, 0, false);
}

// A log of fewer contacts is tallied one pass after the other, on one
// thread: its passes are over in well under a millisecond, against which a
// second thread's start would weigh. (Set by judgement; the benchmarks'
// logs are all larger.)
constexpr size_t TwoPassesFromContacts = 4096;

void cQSO::GetGoalQSOs() {
  ClearTallies();
  const std::vector<cResolved>& Resolved = Resolutions();
  TalliedByNumber.assign(CallIndex->NumberCount(), 0);
  TallyBragMonths(Resolved);

  bool AwardFolder;
  {
    cTally Tally(*this, Resolved);
    AwardFolder = MakeAwardFolder();
    BothAtOnce(
        [&] {
          Tally.TallyCenturions();
          if (AwardFolder) WriteCenturionFile();
        },
        [&] { Tally.TallyOthers(); }, QSOs.size() >= TwoPassesFromContacts);
    Tally.MarkTalliedByNumber();
  }

  if (AwardFolder) WriteOtherAwardFiles();
  if (Contains(Ctx.Settings.GOALS, "Q5Z")) PrintQ5Z_Contacts();
  PrepareHits();
}
