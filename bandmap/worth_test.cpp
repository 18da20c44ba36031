#include "bandmap/worth.h"

#include <gtest/gtest.h>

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

}  // namespace
