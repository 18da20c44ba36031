// A minute of the soak run: faults from the relay, the Sked Page and the
// log, and not one spot lost or doubled.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/soak.h"

TEST(Soak, AMinuteOfFaultsLosesNoSpot) {
  cSoakOptions O;
  O.Spotwatch = SPOTWATCH_BINARY;
  O.Sim = SPOTWATCH_SIM;
  O.Seconds = 60;
  O.Seed = 7;
  O.SlowResolver = SLOW_RESOLVER;
  cSoakResult R = RunSoak(O);
  std::ostringstream Table;
  PrintSoakTable(Table, O, R);
  std::cout << Table.str();
  ASSERT_EQ(R.Problem, "") << R.Output;
  EXPECT_GT(R.Logins, 0);
  // How many depends on the machine (a sanitizer build starts slowly) and
  // on the faults drawn; a good few hundred at least.
  EXPECT_GT(R.Sent, 200);
  EXPECT_EQ(R.Lost, 0) << R.Output;
  EXPECT_EQ(R.Doubled, 0) << R.Output;
  // Nothing holds the loop: not a Sked Page that never answers, a log that
  // cannot be read or a name that takes long to look up.
  EXPECT_LT(R.LongestTurn, 1);
  EXPECT_LT(R.LongestSilence, 1);
  EXPECT_FALSE(R.UnfinishedTurn);
  // Faults of every source struck.
  long long Relay = 0, Sked = 0, Log = 0;
  for (const auto& [Name, Count] : R.Faults) {
    if (Name.rfind("sked-", 0) == 0)
      Sked += Count;
    else if (Name.rfind("log-", 0) == 0)
      Log += Count;
    else
      Relay += Count;
  }
  EXPECT_GT(Relay, 0);
  EXPECT_GT(Sked, 0);
  EXPECT_GT(Log, 0);
}
