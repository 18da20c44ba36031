// The spot feed survives what a relay can do wrong: a host name that does
// not resolve, a login that breaks off in any of its steps, a line without
// end, a line cut by a lost connection. Each time watching goes on and the
// next spot is reported.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "testing/sim_fixture.h"

namespace {

// KL7EEE, whom the user needs, heard by a nearby spotter: always reported.
std::string Spot(const std::string& Zulu) {
  return SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", Zulu);
}

// How many report lines the spot of that time gave.
int Reported(const std::string& Out, const std::string& Zulu) {
  int Count = 0;
  for (std::string Line : SplitLines(Out)) {
    if (!Line.empty() && Line[0] == '\a') Line.erase(0, 1);
    if (Line.rfind(Zulu, 0) == 0 && Line.find("KL7EEE") != std::string::npos) ++Count;
  }
  return Count;
}

int Occurrences(const std::string& Text, const std::string& What) {
  int Count = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) ++Count;
  return Count;
}

class RelayLivenessTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFiles(World.Path(), TinyWorldFiles());
    WriteTinyHome(Home, "LOG_BAD_SPOTS = True\n");
    Replay = Scripts.Write("spots.txt", Spot("1201Z") + "\r\n" + Spot("1202Z") + "\r\n" +
                                            Spot("1203Z") + "\r\n");
  }
  // Runs Spotwatch against a relay with these options until the last spot
  // of the script is reported (or Seconds pass), then interrupts it.
  cProcessResult Watch(std::vector<std::string> RelayOptions, double Seconds,
                       const std::string& QvraRelay = "") {
    RelayOptions.insert(RelayOptions.begin(), {"--relay-replay", Replay});
    cSimServer Sim(World.Path(), RelayOptions, true);
    RelayPort = Sim.RelayPort();
    tEnvironment Environment = SpotwatchEnvironment(Sim.HttpPort(), RelayPort);
    if (!QvraRelay.empty()) Environment.emplace_back("SPOTWATCH_QVRA_RELAY", QvraRelay);
    cProcessOptions O = SpotwatchOptions(Home, {}, Environment);
    O.TimeLimit = Seconds + 10;
    cProcess P(O);
    P.WaitForOutput("1203Z", Seconds);
    P.SendSignal(SIGINT);
    return P.Finish();
  }
  std::string Relay(const std::string& Cluster) const {
    return fmt::format("{} (127.0.0.1:{})", Cluster, RelayPort);
  }

  cTempDir World, Home, Scripts;
  std::string Replay;
  int RelayPort = 0;
};

// The club relay's name does not resolve: the personal relay is tried at
// once, and nothing waits on the name.
TEST_F(RelayLivenessTest, AnUnresolvableClubRelayPassesToThePersonalOne) {
  cProcessResult R = Watch({}, 15, "relay.invalid:7000");
  EXPECT_EQ(R.Status, 16);
  EXPECT_NE(R.Out.find("\nCONNECTED to " + Relay("Q2TRW") + "... \n"), std::string::npos) << R.Out;
  EXPECT_EQ(R.Out.find("No apparent network connection"), std::string::npos) << R.Out;
  EXPECT_EQ(Reported(R.Out, "1203Z"), 1) << R.Out;
}

// Every way a login can break off: the attempt is closed, the operator is
// told when the next one comes, and the next one logs in.
struct cLoginFault {
  std::string Name;
  std::vector<std::string> Options;
};

class RelayLoginFaultTest : public RelayLivenessTest,
                            public testing::WithParamInterface<cLoginFault> {};

TEST_P(RelayLoginFaultTest, TheNextLoginWorks) {
  std::vector<std::string> Options = GetParam().Options;
  Options.insert(Options.end(), {"--relay-fault-connections", "1"});
  cProcessResult R = Watch(Options, 20);
  EXPECT_EQ(R.Status, 16);
  const std::string Failed =
      "\nLogin to " + Relay("QVRA") + " failed; next attempt in 5 seconds.\n";
  EXPECT_EQ(Occurrences(R.Out, Failed), 1) << R.Out;
  EXPECT_EQ(Occurrences(R.Out, "\nCONNECTED to " + Relay("QVRA") + "... \n"), 2) << R.Out;
  EXPECT_EQ(R.Out.find("spot feed has stopped"), std::string::npos);
  // The login failed before any spot; the good one brought all three.
  for (const char* Zulu : {"1201Z", "1202Z", "1203Z"}) EXPECT_EQ(Reported(R.Out, Zulu), 1) << Zulu;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RelayLoginFaultTest,
    testing::Values(cLoginFault{"ResetAfterThePrompt", {"--relay-fault", "reset"}},
                    cLoginFault{"ClosedAfterTheCallsign", {"--relay-fault", "login-close"}},
                    cLoginFault{"SlowHeader",
                                {"--relay-fault", "slow-header", "--relay-header-delay", "2"}}),
    [](const auto& Info) { return Info.param.Name; });

// A line of a megabyte without its end for a long while: it is dropped,
// logged once by its start, and the spot after it is reported.
TEST_F(RelayLivenessTest, AnEndlessLineIsDroppedAndTheNextSpotReported) {
  cProcessResult R = Watch({"--relay-fault", "huge-line", "--relay-fault-after", "1"}, 15);
  EXPECT_EQ(R.Status, 16);
  for (const char* Zulu : {"1201Z", "1202Z", "1203Z"}) EXPECT_EQ(Reported(R.Out, Zulu), 1) << Zulu;
  EXPECT_EQ(ReadFile(Home.Path() + "/Bad_RBN_Spots.log"), "DX de " + std::string(250, 'x') + "...\n");
}

// The connection is lost in the middle of a line: the half line is dropped,
// and the first spot of the next login is reported, not glued to it.
TEST_F(RelayLivenessTest, ALineCutByALostConnectionDoesNotSpoilTheNextLogin) {
  cProcessResult R = Watch(
      {"--relay-fault", "drop", "--relay-fault-after", "2", "--relay-fault-connections", "1"}, 15);
  EXPECT_EQ(R.Status, 16);
  EXPECT_NE(R.Out.find("\nLost connection.  Attempting to reconnect...\n"), std::string::npos);
  EXPECT_EQ(Reported(R.Out, "1201Z"), 2) << R.Out;
  EXPECT_EQ(Reported(R.Out, "1202Z"), 2) << R.Out;
  EXPECT_EQ(Reported(R.Out, "1203Z"), 1) << R.Out;
  std::string Bad = ReadFile(Home.Path() + "/Bad_RBN_Spots.log");
  EXPECT_EQ(Bad, "") << Bad;
}

}  // namespace
