#include "bandmap/worth.h"

#include <gtest/gtest.h>

#include "testing/awards_fixture.h"

namespace {

cGoalProgress Goal(const std::string& Code, long long Remaining, const std::string& Next) {
  cGoalProgress G;
  G.Code = Code;
  G.Remaining = Remaining;
  G.Next = Next;
  return G;
}

TEST(Worth, RanksWhatAContactWouldGive) {
  // One more for Cx6, 40 more for T, and the Brag of the month.
  const std::vector<cGoalProgress> Progress = {Goal("C", 1, "Cx6"), Goal("T", 40, "Tx2"),
                                               Goal("BRAG", 0, "March")};
  struct cCase {
    std::vector<std::string> Goals, Targets;
    int Rank;
    std::vector<std::string> Gives;
  };
  const cCase Cases[] = {
      {{}, {}, 0, {}},
      {{"BRAG"}, {}, 1, {"counts for Brag"}},
      {{"P(+22)"}, {}, 1, {"+22 for P"}},
      {{"BRAG", "Px2(+22)"}, {}, 1, {"counts for Brag", "+22 for P"}},
      {{"P(new +1812)"}, {}, 2, {"new prefix: +1812 for P"}},
      {{"BRAG", "T"}, {}, 2, {"counts for Brag", "towards Tx2: 40 more"}},
      {{"Sx3"}, {}, 2, {"towards Sx3"}},  // no progress known for S
      {{"X-MAS"}, {}, 2, {"X-MAS"}},
      {{"BRAG", "Cx6"}, {}, 3, {"counts for Brag", "completes Cx6"}},
      {{"WAS"}, {}, 3, {"new state: MT"}},
      {{"WAS-C"}, {}, 3, {"new state: MT (WAS-C)"}},
      {{"Q5Z/3 (20m)"}, {}, 3, {"Q5Z/3 on 20 m"}},
      {{"BRAG"}, {"Tx3"}, 3, {"counts for Brag", "they need you for Tx3"}},
      {{}, {"C"}, 3, {"they need you for C"}},
  };
  for (const cCase& C : Cases) {
    const cWorth W = WorthOf(C.Goals, C.Targets, Progress, "MT");
    const std::string What = testing::PrintToString(C.Goals) + testing::PrintToString(C.Targets);
    EXPECT_EQ(W.Rank, C.Rank) << What;
    EXPECT_EQ(W.Gives, C.Gives) << What;
  }
}

// A state for WAS is named only when the club's data has one.
TEST(Worth, ANewStateWithoutOneKnownIsStillANewState) {
  EXPECT_EQ(WorthOf({"WAS"}, {}, {}, "").Gives, std::vector<std::string>{"new state"});
  EXPECT_EQ(WorthOf({"WAS"}, {}, {}, "").Rank, 3);
}


// The goals of a level (CXN, TXN) rank the contact that completes it as
// the goal of the award does, with or without the award itself among them.
class WorthOfALevel : public cAwardsTest {};

TEST_F(WorthOfALevel, CompletesTheNextLevelWhateverTheGoalsNameOfIt) {
  // The user holds C and T; 599 contacts count for both, one short of Cx6
  // and of Tx12.
  const std::string Y2012 = "20120101000000", Y2015 = "20150101000000";
  Club.Members.at("K1ME").c_date = Y2015;
  Club.Members.at("K1ME").t_date = Y2015;
  std::vector<std::string> Log;
  for (int I = 0; I < 599; ++I) {
    const std::string Call = "W2A" + std::to_string(100 + I);
    AddMember({Call, std::to_string(2000 + I), "Pat", "MA", "20050101000000", Y2012});
    Log.push_back(Contact(Call, "20200101", "1200"));
  }
  AddMember({"W1AA", "812", "Al", "MA", "20050101000000", Y2012});
  struct cCase {
    std::vector<std::string> Goals;
    std::vector<std::string> Gives;
  };
  const cCase Cases[] = {
      {{"C", "CXN"}, {"completes Cx6"}},
      {{"CXN"}, {"completes Cx6"}},
      {{"T", "TXN"}, {"completes Tx12"}},
      {{"TXN"}, {"completes Tx12"}},
  };
  for (const cCase& C : Cases) {
    Ctx.Settings.GOALS = C.Goals;
    cQSO& Q = Tally(Log);
    const cWorth W = WorthOf(Q.GetGoalHits("W1AA"), {}, Q.Progress(), "MA");
    EXPECT_EQ(W.Rank, 3) << testing::PrintToString(C.Goals);
    EXPECT_EQ(W.Gives, C.Gives) << testing::PrintToString(C.Goals);
  }
}

}  // namespace
