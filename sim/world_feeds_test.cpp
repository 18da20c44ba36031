/*
 * Tests the feeds on small generated worlds: the options text read back, distances, the relay's
 * station list, the Sked Page's split of members, and loading from a directory. Expected values
 * are mostly recomputed from the world itself, so they do not depend on which callsigns the
 * generator picks. The last test writes a world to a temporary directory and then alters its files
 * step by step, so its steps depend on their order.
 */
#include "sim/world_feeds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// The tests below repeat the callsign and the grid as literals, so change them together.
cWorldOptions Options() {
  cWorldOptions O;
  O.Members = 600;
  O.Seed = 11;
  O.UserCall = "W1USR";
  O.Qsos = 400;
  O.Today = DayFromDate({2025, 3, 9});
  O.Grid = "FN31pr";
  return O;
}

TEST(WorldFeedsTest, ReadsBackTheRecordedOptions) {
  cSimWorld World = GenerateWorld(Options());
  std::string Error;
  // Comparing rendered logs shows whether the options text lost anything that shapes the log.
  std::optional<cWorldOptions> Read = ReadWorldOptions(RenderWorldOptions(World), Error);
  ASSERT_TRUE(Read) << Error;
  // The rebuilt world is the same world.
  EXPECT_EQ(RenderAdifLog(GenerateWorld(*Read)), RenderAdifLog(World));

  // A chosen number of malformed records is recorded too, and makes the
  // same log again.
  cWorldOptions One = Options();
  One.BadRecords = 1;
  cSimWorld WithOne = GenerateWorld(One);
  Read = ReadWorldOptions(RenderWorldOptions(WithOne), Error);
  ASSERT_TRUE(Read) << Error;
  EXPECT_EQ(Read->BadRecords, 1);
  EXPECT_EQ(RenderAdifLog(GenerateWorld(*Read)), RenderAdifLog(WithOne));

  // After the missing user come a number in words, a day not in the calendar, a locator outside
  // the letters A to R, an unknown name and a line without "=".
  for (const char* Bad : {"members=10\nseed=1\n",  // no user
                          "user=K1A\nmembers=ten\n", "user=K1A\ntoday=2025-02-30\n",
                          "user=K1A\ngrid=ZZ99\n", "user=K1A\ncolour=red\n", "user=K1A\nseed\n"})
    EXPECT_FALSE(ReadWorldOptions(Bad, Error)) << Bad;
}

TEST(WorldFeedsTest, MeasuresMilesBetweenLocators) {
  // One degree of latitude, and from a square to itself.
  EXPECT_NEAR(*LocatorMiles("JJ00", "JJ01"), 69.09, 0.01);
  EXPECT_NEAR(*LocatorMiles("fn42", "FN42"), 0, 1e-9);
  EXPECT_NEAR(*LocatorMiles("JJ00aa", "JJ00AA"), 0, 1e-9);
  // Wrong lengths, field letters past R, and a trailing space, which is not trimmed.
  for (const char* Bad : {"", "FN4", "FN42h", "ZZ42", "FN42 ", "XX88LL"})
    EXPECT_FALSE(LocatorMiles("FN42", Bad)) << Bad;
}

TEST(WorldFeedsTest, RelayNamesTheMembersAndTheStatusPagesSpotters) {
  cSimWorld World = GenerateWorld(Options());
  cRelayWorld Relay = RelayWorldOf(World, "FN31pr", 250, 0.4);

  ASSERT_EQ(Relay.Members.size(), World.Members.size());
  for (size_t I = 0; I < World.Members.size(); ++I)
    EXPECT_EQ(Relay.Members[I], World.Members[I].Call);

  // The grid Spotwatch would read for each station: the last row wins, and
  // only the stations heard in the last day are read.
  std::map<std::string, std::string> Listed;
  for (const cSimSpotter& S : World.Spotters)
    if (S.Online24h) Listed[S.Call] = S.Grid;
  size_t Near = 0;
  // Near stations are repeated in the list, so distinct callsigns are counted apart.
  std::set<std::string> Distinct;
  for (const std::string& Call : Relay.Spotters) {
    ASSERT_TRUE(Listed.count(Call)) << Call << " is not on the status page";
    std::optional<double> Miles = LocatorMiles("FN31pr", Listed[Call]);
    ASSERT_TRUE(Miles) << Call << " has no location Spotwatch can use";
    EXPECT_LE(Call.size(), 8u);
    Near += *Miles <= 250;
    Distinct.insert(Call);
  }
  EXPECT_GT(Distinct.size(), 100u);
  // The repeat count is a whole number, so the share only comes near 0.4; hence the wide bounds.
  double Share = static_cast<double>(Near) / static_cast<double>(Relay.Spotters.size());
  EXPECT_GT(Share, 0.3);
  EXPECT_LT(Share, 0.5);
}

TEST(WorldFeedsTest, SkedPageSplitsMembersByTheUsersLog) {
  cSimWorld World = GenerateWorld(Options());
  cSkedWorld Sked = SkedWorldOf(World, {"K1FRI"});
  std::set<std::string> InLog;
  for (const cSimQso& Q : World.Qsos)
    if (Q.Member >= 0) InLog.insert(World.Members[static_cast<size_t>(Q.Member)].Call);
  EXPECT_EQ(Sked.User, "W1USR");
  // The one left over is the user, who is in neither list.
  EXPECT_EQ(Sked.Needed.size() + Sked.Worked.size() + 1, World.Members.size());
  for (const std::string& Call : Sked.Needed) EXPECT_FALSE(InLog.count(Call)) << Call;
  for (const std::string& Call : Sked.Worked) EXPECT_TRUE(InLog.count(Call)) << Call;
  EXPECT_FALSE(Sked.Needed.empty());
  EXPECT_FALSE(Sked.Worked.empty());
  EXPECT_EQ(Sked.Friends, std::vector<std::string>{"K1FRI"});
}

TEST(WorldFeedsTest, LoadsAWrittenWorldWithTheUsersSettings) {
  // The process id keeps test runs at the same time out of each other's directory.
  fs::path Dir = fs::temp_directory_path() / ("world_feeds_" + std::to_string(getpid()));
  cSimWorld World = GenerateWorld(Options());
  std::string Error;
  ASSERT_TRUE(WriteWorld(Dir.string(), RenderWorld(World), Error)) << Error;
  cServedWorld Served;
  ASSERT_TRUE(LoadServedWorld(Dir.string(), Served, Error)) << Error;
  EXPECT_EQ(RenderMemberFile(Served.World), RenderMemberFile(World));
  EXPECT_EQ(Served.Settings.Grid, "FN31pr");
  EXPECT_EQ(Served.Settings.RadiusMiles, 250);
  EXPECT_FALSE(Served.Settings.Friends.empty());

  // The settings as the user edited them.
  std::ofstream(Dir / "spotwatch.cfg")
      << "MY_GRIDSQUARE = 'EM73'\nSPOTTER_RADIUS = 100\nFRIENDS = 'k1abc, W2DEF'\n";
  // Served still holds the first load's friends; exactly two afterwards shows that they were
  // cleared.
  ASSERT_TRUE(LoadServedWorld(Dir.string(), Served, Error)) << Error;
  EXPECT_EQ(Served.Settings.Grid, "EM73");
  EXPECT_EQ(Served.Settings.RadiusMiles, 100);
  EXPECT_EQ(Served.Settings.Friends, (std::vector<std::string>{"K1ABC", "W2DEF"}));

  // The quote is never closed, so parsing fails. The temporary stream closes at the end of the
  // statement, before the file is loaded.
  std::ofstream(Dir / "spotwatch.cfg") << "FRIENDS = 'K1ABC\n";
  EXPECT_FALSE(LoadServedWorld(Dir.string(), Served, Error));
  // The settings file is still malformed, but simworld.txt is read first, so the error must name
  // it.
  fs::remove(Dir / "simworld.txt");
  EXPECT_FALSE(LoadServedWorld(Dir.string(), Served, Error));
  EXPECT_NE(Error.find("simworld.txt"), std::string::npos) << Error;
  fs::remove_all(Dir);
}

}  // namespace
