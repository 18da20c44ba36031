/*
 * Puts questions about one member to GetGoalHits and GetTargetHits and compares the complete list
 * of items, order included. A table case goes through Arrange, which sets up the club, the goals
 * or targets and the tallied log, and the question is then put to the cQSO it returns. Club, Ctx
 * and Clock are shared with the fixture, so Arrange first clears the members and levels it is
 * about to fill. Further tests move the clock under a finished tally, or build a log large enough
 * to reach higher levels.
 */
#include "testing/awards_fixture.h"

namespace {

// The user's own award dates, filled by position and empty when left out. They need not make a
// full career: {"", Y2015} is a user with T and no C, which keeps a case down to the one date it
// is about.
struct cMyDates {
  std::string C{}, T{}, Tx8{}, S{};
};

// One question about W1AA (member 812, Massachusetts, joined 2005) after a
// log has been tallied. The clock reads 15 March 2024, outside the sprints.
struct cHitCase {
  // Printed when the case fails, as the loops run many cases in one test.
  const char* What;
  std::vector<std::string> Words;  // the goals, or the targets
  cMember Them;
  cMyDates Me{};
  std::vector<std::string> Log{};
  // In kHz, and only GoalItems passes it on; GetTargetHits takes no frequency.
  std::optional<double> Frequency{};
  std::vector<std::string> Expected{};
  // A 0 leaves the member off the list, which is how a holder missing from it is tested.
  int CLevel = 0, TLevel = 0, SLevel = 0;  // on the level lists when not 0
};

// Holds no award. With() adds the dates a case needs.
const cMember W1AA{"W1AA", "812", "Al", "MA", "20050101000000"};
// Works on a copy, so W1AA itself stays as it is. The order of the awards is not checked: the
// WAS-S case gives an S date alone.
cMember With(cMember M, std::string C, std::string T = "", std::string Tx8 = "",
             std::string S = "") {
  M.C = std::move(C);
  M.T = std::move(T);
  M.Tx8 = std::move(Tx8);
  M.S = std::move(S);
  return M;
}
// The member's awards date from 2012 and 2013, the user's from 2015, so the user's date is the
// later of the two limits. A contact in 2013 can thus follow the member's C and still come before
// the user's.
const std::string Y2012 = "20120101000000", Y2013 = "20130101000000", Y2015 = "20150101000000";
// The day after the clock's reading: a date known to the club but not yet in force.
const std::string Tomorrow = "20240316000000";

class HitsTest : public cAwardsTest {
 protected:
  // Goals and targets are set before the tally because PrepareHits copies them into its table.
  // Only one of the two lists is filled.
  cQSO& Arrange(const cHitCase& C, bool Goals) {
    Club.Members.clear();
    Club.CenturionLevel.clear();
    Club.TribuneLevel.clear();
    Club.SenatorLevel.clear();
    // The user joined in 2010, five years after W1AA, so this is the joining date that limits the
    // C targets.
    cMember Me{"K1ME", "1000", "Me", "MA", "20100101000000", C.Me.C, C.Me.T, C.Me.Tx8, C.Me.S,
               {"N7ME"}};
    AddMember(Me);
    AddMember(C.Them);
    // W1AB and W1AC share a prefix with W1AA, and their numbers 3 and 900 lie on either side of
    // 812: one leaves a gain of 809 for the prefix, the other leaves none. W1AB is also a second
    // member in MA for the WAS case.
    AddMember({"W1AB", "3", "Bo", "MA"});
    AddMember({"W1AC", "900", "Cy", "TX"});
    if (C.CLevel) Club.CenturionLevel[C.Them.Number] = C.CLevel;
    if (C.TLevel) Club.TribuneLevel[C.Them.Number] = C.TLevel;
    if (C.SLevel) Club.SenatorLevel[C.Them.Number] = C.SLevel;
    Ctx.Settings.GOALS = Goals ? C.Words : std::vector<std::string>{};
    Ctx.Settings.TARGETS = Goals ? std::vector<std::string>{} : C.Words;
    return Tally(C.Log);
  }
};

TEST_F(HitsTest, GoalItems) {
  // The log gives MHz where GetGoalHits is asked in kHz: 14.050 here and 14050 in the cases are
  // the same frequency.
  const std::string Freq = Field("FREQ", "14.050");
  // The clock stands in March 2024, so a Brag contact of 5 March counts as worked and one of 5
  // February does not. The last case names its goals in another order than it expects the items,
  // since the order comes from GetGoalHits and not from the settings.
  const std::vector<cHitCase> Cases = {
      {"BRAG outside the sprints", {"BRAG"}, W1AA, {}, {}, {}, {"BRAG"}},
      {"BRAG on any frequency outside the sprints", {"BRAG"}, W1AA, {}, {}, 14050, {"BRAG"}},
      {"BRAG worked this month", {"BRAG"}, W1AA, {}, {Contact("W1AA", "20240305", "1200", Freq)},
       {}, {}},
      {"BRAG worked last month", {"BRAG"}, W1AA, {}, {Contact("W1AA", "20240205", "1200", Freq)},
       {}, {"BRAG"}},
      {"C while the user has no C", {"C", "CXN"}, W1AA, {}, {}, {}, {"C"}},
      {"the next C level, below 100 contacts", {"C", "CXN"}, W1AA, {Y2015}, {}, {}, {"C"}},
      {"C worked", {"C", "CXN"}, W1AA, {Y2015}, {Contact("W1AA", "20200101", "1200")}, {}, {}},
      {"T from a Centurion", {"T"}, With(W1AA, Y2012), {Y2015}, {}, {}, {"T"}},
      {"T: their C not yet in force", {"T"}, With(W1AA, Tomorrow), {Y2015}, {}, {}, {}},
      {"T: the user holds no C", {"T"}, With(W1AA, Y2012), {}, {}, {}, {}},
      {"T: the user holds T", {"T"}, With(W1AA, Y2012), {Y2015, Y2015}, {}, {}, {}},
      {"the next T level", {"TXN"}, With(W1AA, Y2012), {Y2015, Y2015}, {}, {}, {"T"}},
      {"T worked", {"T", "TXN"}, With(W1AA, Y2012), {Y2015, Y2015},
       {Contact("W1AA", "20200101", "1200")}, {}, {}},
      {"S from a Tribune", {"S"}, With(W1AA, Y2012, Y2013), {"", Y2015, Y2015}, {}, {}, {"S"}},
      {"S: the user holds T without x8", {"S"}, With(W1AA, Y2012, Y2013), {"", Y2015}, {}, {}, {}},
      {"S: they hold only C", {"S"}, With(W1AA, Y2012), {"", Y2015, Y2015}, {}, {}, {}},
      {"the next S level", {"SXN"}, With(W1AA, Y2012, Y2013), {"", "", "", Y2015}, {}, {}, {"S"}},
      {"WAS", {"WAS"}, W1AA, {}, {}, {}, {"WAS"}},
      {"WAS: the state worked with another member", {"WAS"}, W1AA, {},
       {Contact("W1AB", "20200101", "1200", Field("STATE", "MA"))}, {}, {}},
      {"WAS: a state of the log, not of the member data, is worked", {"WAS"}, W1AA, {},
       {Contact("W1AA", "20200101", "1200", Field("STATE", "NY"))}, {}, {"WAS"}},
      {"WAS: not a US state", {"WAS"}, {"W1AA", "812", "Al", "ON"}, {}, {}, {}, {}},
      {"WAS-C needs their C", {"WAS-C"}, W1AA, {}, {}, {}, {}},
      {"WAS-C", {"WAS-C"}, With(W1AA, Y2012), {}, {}, {}, {"WAS-C"}},
      {"WAS-T", {"WAS-T", "WAS-S"}, With(W1AA, Y2012, Y2013), {}, {}, {}, {"WAS-T"}},
      {"WAS-S", {"WAS-S"}, With(W1AA, "", "", "", Y2013), {}, {}, {}, {"WAS-S"}},
      {"a new prefix", {"P"}, W1AA, {}, {}, {}, {"P(new +812)"}},
      {"a prefix worked with a lower number", {"P"}, W1AA, {},
       {Contact("W1AB", "20200101", "1200")}, {}, {"P(+809)"}},
      {"a prefix worked with a higher number", {"P"}, W1AA, {},
       {Contact("W1AC", "20200101", "1200")}, {}, {}},
      {"a prefix worked with this member", {"P"}, W1AA, {},
       {Contact("W1AA", "20200101", "1200")}, {}, {}},
      {"a member number that is no whole number", {"P"}, {"W1AA", "81a"}, {}, {}, {}, {}},
      {"in table order", {"P", "WAS", "C", "BRAG"}, W1AA, {}, {}, {},
       {"BRAG", "C", "WAS", "P(new +812)"}},
  };
  for (const cHitCase& C : Cases) {
    cQSO& Q = Arrange(C, true);
    EXPECT_EQ(Q.GetGoalHits(C.Them.CallSign, C.Frequency), C.Expected) << C.What;
  }
}

TEST_F(HitsTest, TargetItems) {
  // The numbers at the end of a case are the member's C, T and S levels on the lists, and the item
  // names the level after: 2, 1 and 4 give "Cx3", "Tx2" and "Sx5".
  const std::vector<cHitCase> Cases = {
      {"C, never worked", {"C"}, W1AA, {}, {}, {}, {"C"}},
      {"C: worked at the user's joining second", {"C"}, W1AA, {},
       {Contact("W1AA", "20100101", "000000")}, {}, {"C"}},
      {"C: worked after both joined", {"C"}, W1AA, {}, {Contact("W1AA", "20100101", "000001")},
       {}, {}},
      {"C: worked under another callsign",
       {"C"},
       {"W1AA", "812", "Al", "MA", "20050101000000", "", "", "", "", {"KH6AA"}},
       {},
       {Contact("KH6AA/P", "20200101", "1200")},
       {},
       {}},
      {"C: they hold C", {"C"}, With(W1AA, Y2012), {}, {}, {}, {}},
      {"C: their C not yet in force", {"C"}, With(W1AA, Tomorrow), {}, {}, {}, {"C"}},
      {"the next C level", {"CXN"}, With(W1AA, Y2012), {}, {}, {}, {"Cx10"}, 9},
      {"no C level above 10", {"CXN"}, With(W1AA, Y2012), {}, {}, {}, {}, 10},
      {"a Centurion missing from the list", {"CXN"}, With(W1AA, Y2012), {}, {}, {}, {"Cx2"}},
      {"the next C level, worked", {"CXN"}, With(W1AA, Y2012), {},
       {Contact("W1AA", "20200101", "1200")}, {}, {}, 3},
      {"T", {"T"}, With(W1AA, Y2012), {Y2015}, {}, {}, {"T"}},
      {"T: worked before the user's C", {"T"}, With(W1AA, Y2012), {Y2015},
       {Contact("W1AA", "20130101", "1200")}, {}, {"T"}},
      {"T: worked after both C dates", {"T"}, With(W1AA, Y2012), {Y2015},
       {Contact("W1AA", "20150101", "000001")}, {}, {}},
      {"T: the user holds no C", {"T"}, With(W1AA, Y2012), {}, {}, {}, {}},
      {"T: they hold T", {"T"}, With(W1AA, Y2012, Y2013), {Y2015}, {}, {}, {}},
      {"the next T level", {"TXN"}, With(W1AA, Y2012, Y2013), {Y2015}, {}, {}, {"Tx4"}, 0, 3},
      {"S", {"S"}, With(W1AA, Y2012, Y2012, Y2013), {"", Y2015}, {}, {}, {"S"}},
      {"S: the user holds no T", {"S"}, With(W1AA, Y2012, Y2012, Y2013), {Y2015}, {}, {}, {}},
      {"S: they hold S", {"S"}, With(W1AA, Y2012, Y2012, Y2013, Y2013), {"", Y2015}, {}, {}, {}},
      {"the next S level", {"SXN"}, With(W1AA, Y2012, Y2012, Y2013, Y2013), {"", Y2015}, {}, {},
       {"Sx2"}, 0, 0, 1},
      {"the next S level, worked", {"SXN"}, With(W1AA, Y2012, Y2012, Y2013, Y2013), {"", Y2015},
       {Contact("W1AA", "20200101", "1200")}, {}, {}, 0, 0, 1},
      {"in table order", {"SXN", "TXN", "CXN"}, With(W1AA, Y2012, Y2012, Y2013, Y2013),
       {Y2015, Y2015}, {}, {}, {"Cx3", "Tx2", "Sx5"}, 2, 1, 4},
  };
  for (const cHitCase& C : Cases) {
    cQSO& Q = Arrange(C, false);
    EXPECT_EQ(Q.GetTargetHits(C.Them.CallSign), C.Expected) << C.What;
  }
}

TEST_F(HitsTest, NothingForTheUserOrForStrangers) {
  cHitCase C{"", {"C", "P", "WAS", "BRAG"}, W1AA, {}, {}, {}, {}};
  cQSO& Q = Arrange(C, true);
  // Arrange emptied the targets, and the answers use the flags copied at the last tally, so the
  // target is set here and the tally made again.
  Ctx.Settings.TARGETS = {"C"};
  Q.GetGoalQSOs();
  // The user, a stranger, and two spellings of W1AA that are not keys of Members. A log contact
  // with KH6AA/P does find its member, but a hit question takes the callsign as it is.
  for (const char* CallSign : {"K1ME", "W9ZZZ", "w1aa", "W1AA/P"}) {
    EXPECT_TRUE(Q.GetGoalHits(CallSign, 14050).empty()) << CallSign;
    EXPECT_TRUE(Q.GetTargetHits(CallSign).empty()) << CallSign;
  }
  // Another callsign of the user is not caught.
  EXPECT_FALSE(Q.GetGoalHits("N7ME").empty());
  // Shows that the empty lists above come from the callsigns and not from a tally without targets.
  EXPECT_FALSE(Q.GetTargetHits("W1AA").empty());
}

// The weekend sprint of March 2024 runs from the 9th at 12:00 to the 10th
// at 23:59:59; Brag then counts only on the WARC club frequencies.
TEST_F(HitsTest, BragDuringASprint) {
  cHitCase C{"", {"BRAG"}, W1AA, {}, {}, {}, {}};
  cQSO& Q = Arrange(C, true);
  const std::vector<std::string> Brag = {"BRAG"}, None = {};
  // One hour into the sprint.
  Clock.Set(UtcSeconds(2024, 3, 9, 13));
  EXPECT_EQ(Q.GetGoalHits("W1AA", 10120), Brag);
  EXPECT_EQ(Q.GetGoalHits("W1AA", 18085), Brag);
  EXPECT_EQ(Q.GetGoalHits("W1AA", 14050), None);
  EXPECT_EQ(Q.GetGoalHits("W1AA"), None);
  // A frequency of 0 has to give the same answer as none.
  EXPECT_EQ(Q.GetGoalHits("W1AA", 0), None);
  // The first second after the sprint. The same tally answers again, so only the reading of the
  // clock can bring the item back.
  Clock.Set(UtcSeconds(2024, 3, 11, 0));
  EXPECT_EQ(Q.GetGoalHits("W1AA", 14050), Brag);
  EXPECT_EQ(Q.GetGoalHits("W1AA"), Brag);
}

TEST_F(HitsTest, DatesComeIntoForceAsTheDayChanges) {
  cHitCase C{"", {"T"}, With(W1AA, Tomorrow), {Y2015}, {}, {}, {}};
  cQSO& Q = Arrange(C, true);
  EXPECT_TRUE(Q.GetGoalHits("W1AA").empty());
  // Midnight equals the member's C date to the second, and a date counts from that moment on. No
  // new tally is made in between.
  Clock.Set(UtcSeconds(2024, 3, 16));
  EXPECT_EQ(Q.GetGoalHits("W1AA"), std::vector<std::string>{"T"});
}

TEST_F(HitsTest, NextLevelsFollowTheTally) {
  // With a C date the user gets the CXN item rather than a plain "C".
  Club.Members.at("K1ME").c_date = Y2015;
  AddMember(W1AA);
  // One contact with so high a member number is there to lift the prefix item to "Px2".
  AddMember({"K5BIG", "600000"});
  std::vector<std::string> Log = {Contact("K5BIG", "20200101", "1200")};
  // 249 members and K5BIG make 250 contacts for C, hence "Cx3". The callsigns run from W2A100 to
  // W2A348 and the numbers from 2000 to 2248, so no member is counted twice.
  for (int I = 0; I < 249; ++I) {
    std::string Call = "W2A" + std::to_string(100 + I);
    AddMember({Call, std::to_string(2000 + I)});
    Log.push_back(Contact(Call, "20200101", "1200"));
  }
  Ctx.Settings.GOALS = {"C", "CXN", "P"};
  cQSO& Q = Tally(Log);
  // W1AA is not in the log and its prefix is new, so its full number 812 is the gain.
  EXPECT_EQ(Q.GetGoalHits("W1AA"), (std::vector<std::string>{"Cx3", "Px2(new +812)"}));
}

}  // namespace
