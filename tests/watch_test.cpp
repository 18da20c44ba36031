// Watching mode end to end: scripted spot lines from the simulated relay,
// two Sked Page snapshots, and a contact logged while Spotwatch runs.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string Bell = "\a";

std::string WithoutBell(const std::string& Line) {
  return Line.rfind(Bell, 0) == 0 ? Line.substr(1) : Line;
}

// Spot lines carry the time of the spot line itself; the scripts below
// use 12xxZ, while Sked Page lines carry the program's clock, 13xxZ.
bool IsSpotLine(const std::string& Line) {
  std::string L = WithoutBell(Line);
  return L.size() > 6 && L.compare(0, 2, "12") == 0 && L[4] == 'Z';
}

const std::string SkedHeading = "=========== QVRA Sked Page ============";
const std::string SkedClosing = "=======================================";

// Every Sked Page block: its lines between heading and closing line.
std::vector<std::vector<std::string>> SkedBlocks(const std::vector<std::string>& Lines) {
  std::vector<std::vector<std::string>> Blocks;
  bool In = false;
  for (const std::string& Line : Lines) {
    if (Line == SkedHeading) {
      Blocks.emplace_back();
      In = true;
    } else if (Line == SkedClosing) {
      In = false;
    } else if (In) {
      Blocks.back().push_back(Line);
    }
  }
  return Blocks;
}

class WatchTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFiles(World.Path(), TinyWorldFiles());
    WriteTinyHome(Home,
                  "SKED = {'ENABLED': True, 'CHECK_SECONDS': 2}\n"
                  "FRIENDS = 'VE3FFF,N4CCC'\n");
    Home.Write("spots.log", "a line of an earlier run\n");
  }
  std::string Script(const std::string& Name, const std::vector<std::string>& Lines) {
    std::string Text;
    for (const std::string& L : Lines) Text += L + "\r\n";
    return Scripts.Write(Name, Text);
  }
  cTempDir World, Home, Scripts;
};

TEST_F(WatchTest, ReportsSpotsAndSkedPageAndFollowsTheLog) {
  // Spotters: W1NT 0 mi, VE1ABC-3 2 mi and K1TTT 69 mi are near; KB1FAR
  // (375 mi) is known but far; DL9XX is not on the status page at all.
  const std::string TooLong =
      SpotLine("W1NT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", "1205Z") + "X";
  const std::string BadTime = SpotLine("W1NT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", "2460Z");
  const std::string First = Script(
      "first.txt",
      {
          SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", "1201Z"),   // needed, near
          SpotLine("KB1FAR", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", "1201Z"),  // far: not shown
          SpotLine("KB1FAR", "7055.0", "K1ABC", "CW", 9, 18, "CQ", "1202Z"),     // the user
          SpotLine("DL9XX", "14051.0", "K1ABC", "CW", 5, 20, "CQ", "1202Z"),     // the user again
          SpotLine("DL9XX", "28050.0", "N4CCC", "CW", 12, 25, "CQ", "1203Z"),    // a friend
          SpotLine("W1NT", "7040.0", "N6GGG", "CW", 17, 36, "CQ", "1204Z"),   // off frequency, fast
          SpotLine("W1NT", "14050.0", "W7HHH", "CW", 20, 22, "CQ", "1204Z"),  // excluded
          SpotLine("W1NT", "21050.0", "KH6III", "CW", 20, 22, "CQ", "1204Z"),   // off the bands
          SpotLine("K1TTT", "14114.0", "W2AAA", "CW", 20, 22, "CQ", "1204Z"),   // nobody needs
          SpotLine("K1TTT", "14050.0", "kl7eee", "CW", 20, 22, "CQ", "1204Z"),  // case counts
          TooLong, BadTime,
          SpotLine("W1NT", "14080.0", "KL7EEE", "RTTY", 10, 0, "CQ", "1205Z"),     // another mode
          SpotLine("W1NT", "14050.0", "KL7EEE", "CW", 10, 20, "BEACON", "1205Z"),  // a beacon
          SpotLine("VE1ABC-3", "7054.96", "KL7EEE", "CW", 8, 24, "CQ", "1206Z"),   // again
      });
  const std::string Garbage = "DX de garbage";
  const std::string Second =
      Script("second.txt", {
                               SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", "1210Z"),
                               Garbage,
                               SpotLine("W1NT", "14050.0", "N6GGG", "CW", 15, 20, "CQ", "1211Z"),
                           });
  // The Sked Page: the user, an excluded member, no member, a member
  // nobody needs, and two hits (no spot of them is shown, so no "Last
  // spotted" item); then KH6III logs in too.
  const std::string Poll1 = Scripts.Write(
      "poll1.json",
      R"([["K1ABC","me myself"],["WA5DDD","QRV 14.050 at 1400Z"],["W7HHH","excluded"],)"
      R"(["ZZ9ZZ","nobody"],["VE3FFF",null],["W2AAA","not needed"]])");
  const std::string Poll2 = Scripts.Write(
      "poll2.json", R"([["KH6III","CQ 7055"],["WA5DDD","QRV 14.050 at 1400Z"],["VE3FFF",null]])");

  cSimServer Club(World.Path(), {"--sked-snapshots", Poll1, Poll2}, false, true);
  auto Relay = std::make_unique<cSimServer>(
      World.Path(), std::vector<std::string>{"--relay-replay", First}, true);
  const int RelayPort = Relay->RelayPort();
  cProcessOptions O = SpotwatchOptions(
      Home, {"-l", "spots.log"}, SpotwatchEnvironment(Club.HttpPort(), RelayPort, Club.SkedPort()));
  O.TimeLimit = 30;
  cProcess P(O);

  const std::string Kl7eeeNear =
      "1201Z+KL7EEE (  500      Eve        AK) on  14050.0 by K1TTT(69mi, 20dB); YOU need them "
      "for C,WAS,Px3(new +500); THEY need you for C";
  const std::string LastOfFirst =
      "1206Z KL7EEE (  500      Eve        AK) on   7055.0 by VE1ABC-3(2mi, 8dB); YOU need them "
      "for C,WAS,Px3(new +500); THEY need you for C";
  ASSERT_TRUE(P.WaitForOutput(LastOfFirst + "\n", 10)) << P.Out();

  // A contact with KL7EEE is logged while Spotwatch watches.
  {
    std::ofstream Log(Home.Path() + "/log.adi", std::ios::app);
    Log << Kl7eeeRecord;
  }
  // Noticed, then read once its size holds still; the rest of the program
  // (the Sked Page) runs meanwhile.
  const std::string Changing = "'log.adi' file is changing. Waiting for write to finish...\n";
  const size_t Noticed = WaitForOutputAfter(P, 0, Changing, 10);
  ASSERT_NE(Noticed, std::string::npos) << P.Out();
  ASSERT_NE(WaitForOutputAfter(P, Noticed, TinyReadingLines() + TinyProgress(true), 10),
            std::string::npos)
      << P.Out();

  // The relay goes away and comes back on the same port with more spots:
  // a relay of its own, so that these spots cannot arrive before the
  // refresh, however the machine is loaded.
  Relay->Stop();
  Relay.reset();
  cSimServer Relay2(World.Path(), {"--relay", std::to_string(RelayPort), "--relay-replay", Second},
                    true);
  const std::string N6gggAgain =
      "1211Z N6GGG  (  700      George     CA) on  14050.0 by W1NT(0mi, 15dB); YOU need them for "
      "C,WAS,Px3(new +700); THEY need you for C";
  ASSERT_TRUE(P.WaitForOutput(N6gggAgain + "\n", 10)) << P.Out();

  ASSERT_TRUE(P.WaitForOutput("+KH6III", 10)) << P.Out();
  // The spot log is written just after the console line.
  for (int I = 0;
       I < 1000 && ReadFile(Home.Path() + "/spots.log").find(N6gggAgain) == std::string::npos; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, 16);
  EXPECT_EQ(R.Signal, 0);
  const std::vector<std::string> Lines = SplitLines(R.Out);

  // The spot lines, the bell before the first showing of each station
  // whom the user needs or who is a friend.
  std::vector<std::string> Spots;
  for (const std::string& L : Lines)
    if (IsSpotLine(L)) Spots.push_back(L);
  const std::vector<std::string> ExpectedSpots = {
      Bell + Kl7eeeNear,
      "1202Z+K1ABC  (  100 C    Pat        MA) on   7055.0 by KB1FAR(375mi, 9dB); (you)",
      "1202Z K1ABC  (  100 C    Pat        MA) on  14051.0 by DL9XX(5dB); (you)",
      Bell + "1203Z+N4CCC  (200000      Carol      FL) on  28050.0 friend",
      Bell +
          "1204Z+N6GGG  (  700      George     CA) on   7040.0 by W1NT(0mi, 17dB); OFF QVRA "
          "FREQUENCY!; 36 WPM!; YOU need them for C,WAS,Px3(new +700); THEY need you for C",
      LastOfFirst,
      // After the refresh KL7EEE is no longer needed: its 1210Z spot is gone.
      N6gggAgain,
  };
  EXPECT_EQ(Spots, ExpectedSpots) << R.Out;

  // The start-up and the spotter listing come first, line for line.
  const std::string Start = TinyWatchingStart();
  EXPECT_EQ(SplitLines(R.Out.substr(0, Start.size())), SplitLines(Start));
  EXPECT_NE(R.Out.find(fmt::format("\nCONNECTED to QVRA (127.0.0.1:{})... \n", RelayPort)),
            std::string::npos);
  EXPECT_NE(R.Out.find("\nLost connection.  Attempting to reconnect...\n"), std::string::npos);

  // The Sked Page: nobody is new at the first poll; KH6III is new at the
  // second, marked and announced. Lines go in callsign order.
  std::vector<std::vector<std::string>> Blocks = SkedBlocks(Lines);
  ASSERT_GE(Blocks.size(), 2u) << R.Out;
  const std::string Ve3fff = "1330Z VE3FFF (  600      Frank      ON); friend";
  const std::string Wa5ddd =
      "1330Z WA5DDD (  300 Cx2  Dave       TX); YOU need them for C,T,WAS,Px3(new +300); THEY "
      "need you for T; STATUS: QRV 14.050 at 1400Z";
  EXPECT_EQ(Blocks[0], (std::vector<std::string>{Ve3fff, Wa5ddd}));
  EXPECT_EQ(Blocks[1], (std::vector<std::string>{
                           Bell + "1330Z+KH6III (  900 Sx2  Ian        HI); YOU need them for "
                                  "C,T,WAS,Px3(new +900); STATUS: CQ 7055",
                           Ve3fff, Wa5ddd}));
  // The first poll starts with the first turn of the loop but runs beside
  // it: whether its block or the relay's CONNECTED line comes first is a
  // matter of which server answers first.

  // The spot log was emptied at the start and holds the date and every
  // reported line, spots and Sked Page alike, in the order shown.
  std::string ExpectedLog;
  bool InSked = false;
  for (const std::string& L : Lines) {
    if (L == SkedHeading || L == SkedClosing) {
      InSked = L == SkedHeading;
      continue;
    }
    if (InSked || IsSpotLine(L)) ExpectedLog += std::string(TestDate) + " " + WithoutBell(L) + "\n";
  }
  EXPECT_EQ(ReadFile(Home.Path() + "/spots.log"), ExpectedLog);

  // Malformed lines are kept; other modes and beacons are not.
  EXPECT_EQ(ReadFile(Home.Path() + "/Bad_RBN_Spots.log"),
            TooLong + "\n" + BadTime + "\n" + Garbage + "\n");

  // The award files follow the log.
  EXPECT_EQ(ReadFile(Home.Path() + "/QSOs/K1ABC-C.txt"),
            "1     2015-02-01   K3BBB\n"
            "2     2017-03-15   W2AAA\n"
            "3     2018-07-04   N4CCC\n"
            "4     2019-01-01   VE3FFF\n"
            "5     2020-02-02   K1ABC\n"
            "6     2026-03-09   KL7EEE\n");
}

// The spot log and the bad-spot log on a full disk: each is said once on
// the error stream, not at every line, and watching goes on.
TEST(FullDiskTest, EachLogIsSaidOnceAndEverySpotStillReported) {
  cTempDir World, Home, Scripts;
  WriteFiles(World.Path(), TinyWorldFiles());
  WriteTinyHome(Home,
                "LOG_FILE = {'ENABLED': True, 'FILE_NAME': 'spots.log', "
                "'DELETE_ON_STARTUP': False}\n"
                "FRIENDS = 'VE3FFF,N4CCC'\n");
  fs::create_symlink("/dev/full", Home.Path() + "/spots.log");
  fs::create_symlink("/dev/full", Home.Path() + "/Bad_RBN_Spots.log");
  const std::vector<std::string> Sent = {
      SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", "1201Z"),
      SpotLine("DL9XX", "28050.0", "N4CCC", "CW", 12, 25, "CQ", "1203Z"),
      "DX de garbage",
      SpotLine("W1NT", "7040.0", "N6GGG", "CW", 17, 36, "CQ", "1204Z"),
      "DX de more garbage",
      SpotLine("VE1ABC-3", "7054.96", "KL7EEE", "CW", 8, 24, "CQ", "1206Z"),
  };
  std::string Text;
  for (const std::string& L : Sent) Text += L + "\r\n";
  cSimServer Relay(World.Path(), {"--relay-replay", Scripts.Write("spots.txt", Text)}, true);
  cProcessOptions O =
      SpotwatchOptions(Home, {}, SpotwatchEnvironment(Relay.HttpPort(), Relay.RelayPort()));
  O.TimeLimit = 30;
  cProcess P(O);

  const std::string Last =
      "1206Z KL7EEE (  500      Eve        AK) on   7055.0 by VE1ABC-3(2mi, 8dB); YOU need them "
      "for C,WAS,Px3(new +500); THEY need you for C";
  ASSERT_TRUE(P.WaitForOutput(Last + "\n", 10)) << P.Out() << P.Err();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 16);

  std::vector<std::string> Spots;
  for (const std::string& L : SplitLines(R.Out))
    if (IsSpotLine(L)) Spots.push_back(L);
  const std::vector<std::string> ExpectedSpots = {
      Bell +
          "1201Z+KL7EEE (  500      Eve        AK) on  14050.0 by K1TTT(69mi, 20dB); YOU need them "
          "for C,WAS,Px3(new +500); THEY need you for C",
      Bell + "1203Z+N4CCC  (200000      Carol      FL) on  28050.0 friend",
      Bell +
          "1204Z+N6GGG  (  700      George     CA) on   7040.0 by W1NT(0mi, 17dB); OFF QVRA "
          "FREQUENCY!; 36 WPM!; YOU need them for C,WAS,Px3(new +700); THEY need you for C",
      Last,
  };
  EXPECT_EQ(Spots, ExpectedSpots) << R.Out;
  EXPECT_EQ(R.Err,
            "Cannot write to 'spots.log': No space left on device\n"
            "Cannot write to 'Bad_RBN_Spots.log': No space left on device\n");
}

}  // namespace
