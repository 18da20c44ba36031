// Who needs whom: asked for every spot, so everything that only changes
// with a tally is worked out once per tally (PrepareHits), and the clock is
// read into the answers once per second.

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "awards/award_util.h"
#include "awards/call_index.h"
#include "awards/qso.h"
#include "base/context.h"
#include "base/fastdatetime.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/qvra.h"

namespace {

// Turns one spotted callsign into two lists of award items: GetGoalHits gives what the contact
// would bring the user, GetTargetHits what it would bring the other member. PrepareHits condenses
// the settings, the tallies and the call index into Hits, which both lists then read. Each list
// starts from the exact callsign in the club's records, then finds the member's row through
// HitState. Rows are placed by the call index's number ids, so PrepareHits has to run again after
// the tallies or the index change. The bits below mark which of four state tallies still lack a
// state.
constexpr unsigned NeedWAS = 1, NeedWAS_C = 2, NeedWAS_T = 4, NeedWAS_S = 8;

}  // namespace

void cQSO::PrepareHits() {
  const cSettings& S = Ctx.Settings;
  Hits.Members = {};  // not to be held beside the new table
  cHitTables H;
  H.GoalBRAG = Contains(S.GOALS, "BRAG");
  H.GoalC = Contains(S.GOALS, "C");
  H.GoalCXN = Contains(S.GOALS, "CXN");
  H.GoalT = Contains(S.GOALS, "T");
  H.GoalTXN = Contains(S.GOALS, "TXN");
  H.GoalS = Contains(S.GOALS, "S");
  H.GoalSXN = Contains(S.GOALS, "SXN");
  H.GoalWAS = Contains(S.GOALS, "WAS");
  H.GoalWAS_C = Contains(S.GOALS, "WAS-C");
  H.GoalWAS_T = Contains(S.GOALS, "WAS-T");
  H.GoalWAS_S = Contains(S.GOALS, "WAS-S");
  H.GoalP = Contains(S.GOALS, "P");
  H.TargetC = Contains(S.TARGETS, "C");
  H.TargetCXN = Contains(S.TARGETS, "CXN");
  H.TargetT = Contains(S.TARGETS, "T");
  H.TargetTXN = Contains(S.TARGETS, "TXN");
  H.TargetS = Contains(S.TARGETS, "S");
  H.TargetSXN = Contains(S.TARGETS, "SXN");

  // The size of a tally (for P, its points) is turned into the text of the next item here, so a
  // spot only copies a ready string.
  auto Next = [&](const std::string& Class, long long Total) {
    return AbbreviateClass(Class, CalculateNumerics(S.Levels, Class, Total).second);
  };
  H.CItem = Next("C", static_cast<long long>(ContactsForC.size()));
  H.TItem = Next("T", static_cast<long long>(ContactsForT.size()));
  H.SItem = Next("S", static_cast<long long>(ContactsForS.size()));
  H.PItem = Next("P", CalcPrefixPoints());

  for (const std::string& State : S.US_STATES) {
    // A bit is set for each tally without the state: one found only in ContactsForWAS and
    // ContactsForWAS_T gives 2 | 8 = 10.
    unsigned Needed = (ContactsForWAS.count(State) ? 0 : NeedWAS) |
                      (ContactsForWAS_C.count(State) ? 0 : NeedWAS_C) |
                      (ContactsForWAS_T.count(State) ? 0 : NeedWAS_T) |
                      (ContactsForWAS_S.count(State) ? 0 : NeedWAS_S);
    // States complete in all four tallies are left out, so a failed look-up later means that
    // nothing is needed.
    if (Needed) H.NeededStates[State] = Needed;
  }

  // Every number worked, with its latest contact and the tallies that
  // count it.
  if (CallIndex) {
    const cCallIndex& Index = *CallIndex;
    // One row per distinct member number, not per callsign: two callsigns holding the same number
    // share a row and what was worked under it.
    H.Members.resize(Index.NumberCount());
    for (uint32_t Id = 0; Id < H.Members.size(); ++Id) {
      // In the last eight rounds this asks for ids past the last number, so PrefetchLastDate has
      // to accept them.
      QSOsByMemberNumber.PrefetchLastDate(Id + 8);
      H.Members[Id].LastDate = QSOsByMemberNumber.LastDate(Id);
      if (Id < TalliedByNumber.size()) H.Members[Id].Counted = TalliedByNumber[Id];
    }
    // The Brag bit is added after the loop above, whose plain assignment to Counted would wipe it
    // out. A number unknown to the index gets an id beyond the table and is passed over.
    for (const auto& Entry : Brag) {
      uint32_t Id = Index.NumberIdOf(Entry.first);
      if (Id < H.Members.size()) H.Members[Id].Counted |= cHitTables::InBrag;
    }
  }
  Hits = std::move(H);
}

// The reference leads into the cache itself, so its contents change when a later call falls in
// another second.
const cQSO::cNowCache& cQSO::Now() const {
  long long Second = static_cast<long long>(std::floor(Ctx.Clock.Now()));
  if (Second != NowCache.Second) {
    cFastDateTime Moment{std::chrono::sys_seconds(std::chrono::seconds(Second))};
    // Dates are compared as text, so midnight is written in the same 14-digit form: on 15 March
    // 2024 the limit is 20240315000000, which admits a date of that day and refuses
    // 20240316000000.
    NowCache.StartOfToday = Moment.Text().substr(0, 8) + "000000";
    NowCache.DuringSprint = cQVRA::DuringSprint(Moment);
    // Stored last, so the cache is marked current only once its other fields are filled.
    NowCache.Second = Second;
  }
  return NowCache;
}

// Null means that nothing is known of earlier contacts; both callers then treat the member as not
// yet worked.
const cQSO::cHitTables::cMemberState* cQSO::HitState(const std::string& TheirCallSign) const {
  if (!CallIndex || !CallIndex->Describes(*Ctx.QVRA)) return nullptr;
  const cCallIndex::cEntry* Entry = CallIndex->FindKey(TheirCallSign);
  return Entry && Entry->NumberId < Hits.Members.size() ? &Hits.Members[Entry->NumberId] : nullptr;
}

// Only an exact key matches, so a portable form that is not itself a key yields no items. The
// user's own callsign yields none either.
const MemberEntry* cQSO::HitMember(const std::string& TheirCallSign) const {
  const cQVRA& Club = *Ctx.QVRA;
  auto Member = Club.Members.find(TheirCallSign);
  if (Member == Club.Members.end() || TheirCallSign == Ctx.Settings.MY_CALLSIGN) return nullptr;
  return &Member->second;
}

std::vector<std::string> cQSO::GetGoalHits(const std::string& TheirCallSign,
                                           std::optional<double> fFrequency) const {
  std::vector<std::string> Items;
  const MemberEntry* Member = HitMember(TheirCallSign);
  if (!Member) return Items;
  const MemberEntry& E = *Member;
  const cNowCache& N = Now();
  auto InForce = [&](std::string_view Date) {
    // An empty date sorts before every other text and would pass the comparison, hence the
    // separate test.
    return !Date.empty() && N.StartOfToday >= Date;
  };
  const bool TheirC = InForce(E.c_date), TheirT = InForce(E.t_date), TheirS = InForce(E.s_date);
  const std::string_view Number = E.plain_number;
  const cHitTables& H = Hits;
  const cHitTables::cMemberState* State = HitState(TheirCallSign);
  const uint8_t Counted = State ? State->Counted : 0;

  if (H.GoalBRAG && !(Counted & cHitTables::InBrag)) {
    // During a sprint only the WARC club frequencies count for Brag.
    bool Counts = !N.DuringSprint;
    // A missing or zero frequency cannot lift the sprint restriction; outside a sprint the
    // frequency plays no part.
    if (fFrequency && *fFrequency != 0 && cQVRA::IsOnWarcFrequency(*fFrequency)) Counts = true;
    if (Counts) Items.emplace_back("BRAG");
  }
  const bool WorkedC = Counted & cHitTables::InC;
  // MyC_Date decides between the award itself and its next level, so at most one of these two
  // items appears. The T and S pairs below work likewise, but also need the other member to hold C
  // or T respectively.
  if (H.GoalC && MyC_Date.empty() && !WorkedC) Items.emplace_back("C");
  if (H.GoalCXN && !MyC_Date.empty() && !WorkedC) Items.push_back(H.CItem);
  const bool WorkedT = Counted & cHitTables::InT;
  if (H.GoalT && !MyC_Date.empty() && MyT_Date.empty() && TheirC && !WorkedT)
    Items.emplace_back("T");
  if (H.GoalTXN && !MyT_Date.empty() && TheirC && !WorkedT) Items.push_back(H.TItem);
  const bool WorkedS = Counted & cHitTables::InS;
  if (H.GoalS && !MyTX8_Date.empty() && MyS_Date.empty() && TheirT && !WorkedS)
    Items.emplace_back("S");
  if (H.GoalSXN && !MyS_Date.empty() && TheirT && !WorkedS) Items.push_back(H.SItem);

  if (H.GoalWAS || H.GoalWAS_C || H.GoalWAS_T || H.GoalWAS_S) {
    auto Spc = H.NeededStates.find(E.spc.view());
    unsigned Needed = Spc == H.NeededStates.end() ? 0 : Spc->second;
    if (H.GoalWAS && (Needed & NeedWAS)) Items.emplace_back("WAS");
    if (H.GoalWAS_C && TheirC && (Needed & NeedWAS_C)) Items.emplace_back("WAS-C");
    if (H.GoalWAS_T && TheirT && (Needed & NeedWAS_T)) Items.emplace_back("WAS-T");
    if (H.GoalWAS_S && TheirS && (Needed & NeedWAS_S)) Items.emplace_back("WAS-S");
  }

  if (H.GoalP) {
    // No prefix, or a member number that is no whole number: no item.
    std::string_view Prefix = Prefix_RegEx(TheirCallSign);
    long long Theirs;
    if (!Prefix.empty() && ParseWholeNumber(Number, Theirs)) {
      // Only the highest number per prefix counts, so the gain is the difference: with 5000 held,
      // 7200 gives "(+2200)", while 5000 or less gives nothing. A new prefix gains the whole
      // number.
      auto Best = ContactsForP.find(Prefix);
      if (Best == ContactsForP.end())
        Items.push_back(fmt::format("{}(new +{})", H.PItem, Theirs));
      else if (Theirs > Best->second.iMemberNumber)
        Items.push_back(fmt::format("{}(+{})", H.PItem, Theirs - Best->second.iMemberNumber));
    }
  }
  return Items;
}

std::vector<std::string> cQSO::GetTargetHits(const std::string& TheirCallSign) const {
  std::vector<std::string> Items;
  const MemberEntry* Member = HitMember(TheirCallSign);
  if (!Member) return Items;
  const MemberEntry& E = *Member;
  const cNowCache& N = Now();
  const cQVRA& Club = *Ctx.QVRA;
  // Dates not yet in force become empty, so below an empty view means "not held".
  auto InForce = [&](std::string_view Date) {
    return N.StartOfToday >= Date ? Date : std::string_view();
  };
  const std::string_view Join = InForce(E.join_date), C = InForce(E.c_date),
                         T = InForce(E.t_date), Tx8 = InForce(E.tx8_date),
                         S = InForce(E.s_date);
  const std::string_view Number = E.plain_number;
  const cHitTables& H = Hits;

  // The member's latest contact tells whether any contact came after both
  // limits.
  const cHitTables::cMemberState* State = HitState(TheirCallSign);
  auto NoneAfter = [&](std::string_view D1, std::string_view D2) {
    if (!State || State->LastDate.empty()) return true;
    const std::string_view Last = State->LastDate;
    // Both comparisons are strict: a contact exactly at a limit does not count as after it. With
    // limits 20200105000000 and 20210601000000, a latest contact of 20210301120000 passes only the
    // first, so the item is still offered.
    return !(Last > D1 && Last > D2);
  };
  // A member holding the award but missing from its list counts as level 1.
  auto NextLevel = [&](const cLevelMap& List) {
    auto It = List.find(Number);
    return (It == List.end() ? 1 : It->second) + 1;
  };

  if (H.TargetC && C.empty() && NoneAfter(Join, MyJoin_Date)) Items.emplace_back("C");
  if (H.TargetCXN && !C.empty()) {
    int Next = NextLevel(Club.CenturionLevel);
    // Level 10 is the last one offered: a member listed at 10 gets Next = 11 and no item, one
    // missing from the list gets "Cx2".
    if (Next <= 10 && NoneAfter(Join, MyJoin_Date)) Items.push_back(fmt::format("Cx{}", Next));
  }
  if (H.TargetT && !C.empty() && T.empty() && !MyC_Date.empty() && NoneAfter(C, MyC_Date))
    Items.emplace_back("T");
  // The limits stay the two C dates, as for T itself; the member's T date only decides which of
  // the two items applies.
  if (H.TargetTXN && !T.empty() && !MyC_Date.empty()) {
    int Next = NextLevel(Club.TribuneLevel);
    if (Next <= 10 && NoneAfter(C, MyC_Date)) Items.push_back(fmt::format("Tx{}", Next));
  }
  if (H.TargetS && !Tx8.empty() && S.empty() && !MyT_Date.empty() && NoneAfter(Tx8, MyT_Date))
    Items.emplace_back("S");
  // As with T, the limits are those of the first award: the member's tx8_date and the user's T
  // date, not the S date.
  if (H.TargetSXN && !S.empty() && !MyT_Date.empty()) {
    int Next = NextLevel(Club.SenatorLevel);
    if (Next <= 10 && NoneAfter(Tx8, MyT_Date)) Items.push_back(fmt::format("Sx{}", Next));
  }
  return Items;
}
