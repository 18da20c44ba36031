// A start with the club's and the RBN's web servers down, after a start
// that kept copies of their files in cache/: the copies stand in for them,
// each saying how old it is, and spots are watched as usual. A copy too old,
// turned off or damaged leaves the start-up's usual ending.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string Running = "\nRunning...\n\n";

// The copy files of the tiny world, by the path each was fetched under.
const std::vector<std::pair<std::string, std::string>> Copies = {
    {"membership_data/qvradata.txt", "membership_data_qvradata.txt"},
    {"centurionlist.txt", "centurionlist.txt"},
    {"tribunelist.txt", "tribunelist.txt"},
    {"senator.txt", "senator.txt"},
    {"operating_awards/was/was_roster.php", "operating_awards_was_was_roster.php"},
    {"operating_awards/was-c/was-c_roster.php", "operating_awards_was-c_was-c_roster.php"},
    {"operating_awards/was-t/was-t_roster.php", "operating_awards_was-t_was-t_roster.php"},
    {"operating_awards/was-s/was-s_roster.php", "operating_awards_was-s_was-s_roster.php"},
    {"operating_awards/pfx/prefix_roster.php", "operating_awards_pfx_prefix_roster.php"},
    {"cont_includes/status.php?t=skt", "cont_includes_status.php_t_skt"},
};

// Every server of Spotwatch at a loopback port where nothing listens, but
// the relay.
tEnvironment ServersDown(const std::string& Clock, int RelayPort = 0) {
  tEnvironment E = SpotwatchEnvironment(0, RelayPort);
  E.emplace_back("SPOTWATCH_TEST_CLOCK", Clock);
  return E;
}

// What the start-up prints with every download taken from its copy: the
// line about the copy under each announcement.
std::string FromCopies(const std::string& Start, const std::string& Using) {
  std::string Text;
  for (const std::string& Line : SplitLines(Start)) {
    Text += Line + "\n";
    if (Line.rfind("Retrieving QVRA ", 0) == 0 || Line.rfind("Finding RBN Spotters ", 0) == 0)
      Text += Using;
  }
  return Text;
}

class OfflineTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFiles(World.Path(), TinyWorldFiles());
    WriteTinyHome(Home);
    // A first start, watching until it runs: every download is kept.
    cSimServer Sim(World.Path());
    cProcess P(SpotwatchOptions(Home, {}, SpotwatchEnvironment(Sim.HttpPort())));
    ASSERT_TRUE(P.WaitForOutput(Running, 15)) << P.Out();
    P.SendSignal(SIGINT);
    cProcessResult R = P.Finish();
    ASSERT_EQ(R.Status, 16);
    ASSERT_EQ(R.Out.substr(0, TinyWatchingStart().size()), TinyWatchingStart());
  }

  std::string CopyOf(const std::string& Name) { return ReadFile(Home.Path() + "/cache/" + Name); }

  cTempDir World, Home;
};

// Each copy is the answer's bytes under a line naming the path and the
// time it was fetched (the test clock's, which runs from 13:30:00).
TEST_F(OfflineTest, AFirstStartKeepsEveryDownload) {
  const auto World = TinyWorldFiles();
  for (const auto& [Path, Name] : Copies) {
    SCOPED_TRACE(Name);
    const std::string Text = CopyOf(Name);
    const size_t End = Text.find('\n');
    ASSERT_NE(End, std::string::npos);
    const std::string Head = "spotwatch-copy 1 " + Path + " 2026-03-10T13:30:0";
    EXPECT_EQ(Text.substr(0, Head.size()), Head);
    const std::string File = Path.substr(0, Path.find('?'));
    std::string Served;
    for (const auto& [WorldPath, Bytes] : World)
      if (WorldPath == File) Served = Bytes;
    EXPECT_EQ(Text.substr(End + 1), Served);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Home.Path() + "/cache"), fs::directory_iterator()),
            static_cast<long>(Copies.size()));
}

TEST_F(OfflineTest, WithTheWebServersDownEveryCopyIsUsedAndSpotsAreWatched) {
  cTempDir Scripts;
  const std::string Spots = Scripts.Write(
      "spots.txt", SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", "1801Z") + "\r\n");
  cSimServer Relay(World.Path(), {"--relay-replay", Spots}, true);
  cProcessOptions O = SpotwatchOptions(Home, {}, ServersDown("2026-03-10T18:45:00", Relay.RelayPort()));
  cProcess P(O);
  const std::string Spot =
      "1801Z+KL7EEE (  500      Eve        AK) on  14050.0 by K1TTT(69mi, 20dB); YOU need them "
      "for C,WAS,Px3(new +500); THEY need you for C\n";
  EXPECT_TRUE(P.WaitForOutput(Spot, 15)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 16);
  const std::string Expected = FromCopies(
      TinyWatchingStart(),
      "Using the copy of 13:30Z 10 Mar 2026 (5 hours old): the server did not answer.\n");
  ASSERT_GE(R.Out.size(), Expected.size()) << R.Out;
  EXPECT_EQ(SplitLines(R.Out.substr(0, Expected.size())), SplitLines(Expected));
  EXPECT_EQ(R.Err, "");
}

// Second starts that end as a start without copies does.
struct cEndCase {
  const char* Name;
  std::string Clock;
  std::string Config;  // appended to the configuration
  std::string Damage;  // a copy file spoilt before the start
  std::string Fault;   // the club's web server answers, with this fault; else it is down
  bool Watching;
  std::string Expected;  // after the banner
  int Status;
};

void PrintTo(const cEndCase& C, std::ostream* Os) { *Os << C.Name; }

class OfflineEndTest : public OfflineTest, public testing::WithParamInterface<cEndCase> {};

TEST_P(OfflineEndTest, EndsAsWithoutCopies) {
  const cEndCase& C = GetParam();
  if (!C.Config.empty()) WriteTinyHome(Home, C.Config);
  if (!C.Damage.empty()) {
    std::string Text = CopyOf(C.Damage);
    Text[Text.size() / 2] ^= 0x20;
    std::ofstream(Home.Path() + "/cache/" + C.Damage, std::ios::binary) << Text;
  }
  std::unique_ptr<cSimServer> Sim;
  tEnvironment Environment = ServersDown(C.Clock);
  if (!C.Fault.empty()) {
    Sim = std::make_unique<cSimServer>(World.Path(), std::vector<std::string>{"--fault", C.Fault});
    Environment = SpotwatchEnvironment(Sim->HttpPort());
    Environment.emplace_back("SPOTWATCH_TEST_CLOCK", C.Clock);
  }
  cProcessResult R = RunProcess(SpotwatchOptions(
      Home, C.Watching ? std::vector<std::string>{} : std::vector<std::string>{"-i"}, Environment));
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, C.Status);
  EXPECT_EQ(R.Out, "Spotwatch version 9.9.9\n\n" + C.Expected);
}

const std::string NoNetwork = "No apparent network connection.\n";
const std::string FirstAnnouncement = "Retrieving QVRA award dates...\n";
const std::string Using5 =
    "Using the copy of 13:30Z 10 Mar 2026 (5 hours old): the server did not answer.\n";

std::string AfterTheBanner(const std::string& Text) {
  return Text.substr(std::string("Spotwatch version 9.9.9\n\n").size());
}

INSTANTIATE_TEST_SUITE_P(
    Offline, OfflineEndTest,
    testing::Values(
        cEndCase{"CopiesOlderThanTheLimit", "2026-03-17T13:30:01", "", "", "", false,
                 FirstAnnouncement + NoNetwork, 16},
        cEndCase{"OlderThanAShorterLimit", "2026-03-12T13:45:00", "OFFLINE_DAYS = 1\n", "", "",
                 false, FirstAnnouncement + NoNetwork, 16},
        cEndCase{"TurnedOff", "2026-03-10T18:45:00", "OFFLINE_DAYS = 0\n", "", "", false,
                 FirstAnnouncement + NoNetwork, 16},
        cEndCase{"DamagedMemberCopy", "2026-03-10T18:45:00", "", "membership_data_qvradata.txt",
                 "", false,
                 FirstAnnouncement +
                     "The saved copy 'cache/membership_data_qvradata.txt' is damaged and is not "
                     "used.\n" +
                     NoNetwork,
                 16},
        // The club's copies serve; the spotter page's copy is damaged.
        cEndCase{"DamagedSpotterCopy", "2026-03-10T18:45:00", "", "cont_includes_status.php_t_skt",
                 "", true,
                 AfterTheBanner(FromCopies(TinyStartup(), Using5)) +
                     "\nFinding RBN Spotters within 123 miles of 'FN42'...\n"
                     "The saved copy 'cache/cont_includes_status.php_t_skt' is damaged and is not "
                     "used.\n" +
                     NoNetwork,
                 16},
        // A file the club's site does not have is no network trouble.
        cEndCase{"ClubFileNotFound", "2026-03-10T18:45:00", "", "", "senator.txt=404", false,
                 TinyDownloadLines().substr(0, TinyDownloadLines().find("Retrieving QVRA WAS ")) +
                     "Unable to retrieve 'senator.txt' from the QVRA web site.\n",
                 16}),
    [](const testing::TestParamInfo<cEndCase>& I) { return std::string(I.param.Name); });

// The spotter page missing (404) is the RBN's site down: its copy serves.
TEST_F(OfflineTest, ASpotterPageNotFoundIsServedFromItsCopy) {
  cSimServer Sim(World.Path(), {"--fault", "cont_includes/status.php=404"});
  tEnvironment Environment = SpotwatchEnvironment(Sim.HttpPort());
  Environment.emplace_back("SPOTWATCH_TEST_CLOCK", "2026-03-10T18:45:00");
  cProcess P(SpotwatchOptions(Home, {}, Environment));
  ASSERT_TRUE(P.WaitForOutput(Running, 15)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 16);
  const std::string Start = TinyWatchingStart();
  const std::string Finding = "Finding RBN Spotters within 123 miles of 'FN42'...\n";
  std::string Expected = Start;
  Expected.insert(Expected.find(Finding) + Finding.size(), Using5);
  EXPECT_EQ(R.Out.substr(0, Expected.size()), Expected);
}

}  // namespace
