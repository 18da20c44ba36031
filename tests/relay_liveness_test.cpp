// The spot feed survives what a relay can do wrong: a host name that does
// not resolve or whose resolver hangs, an address that cannot be reached, a
// login that breaks off in any of its steps (the personal relay then takes
// over), a relay that drops every login, a greeting without end, a line
// without end, a line cut by a lost connection. Each time watching goes on
// and the next spot is reported.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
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

// CPU seconds the process has used so far (user and system).
double CpuSeconds(pid_t Pid) {
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
  // After the name in parentheses: state, then fields 4 to 13, then utime
  // and stime (fields 14 and 15).
  std::istringstream Fields(Text.substr(Text.rfind(')') + 2));
  std::string Field;
  for (int I = 3; I <= 13; ++I) Fields >> Field;
  long long User = 0, System = 0;
  Fields >> User >> System;
  return static_cast<double>(User + System) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's peak resident memory, in kB.
long long PeakMemoryKb(pid_t Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.rfind("VmHWM:", 0) == 0) return std::stoll(Line.substr(6));
  return -1;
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
  // A simulator whose relay plays the three spots, with these options.
  std::unique_ptr<cSimServer> RelaySim(std::vector<std::string> Options = {}) {
    Options.insert(Options.begin(), {"--relay-replay", Replay});
    return std::make_unique<cSimServer>(World.Path(), Options, true);
  }
  // Spotwatch watching, its web servers on Sim, with these variables on
  // top (the relays among them); its relays point nowhere unless set.
  std::unique_ptr<cProcess> StartWatching(const cSimServer& Sim, const tEnvironment& Extra,
                                          double Seconds) {
    tEnvironment Environment = SpotwatchEnvironment(Sim.HttpPort());
    Environment.insert(Environment.end(), Extra.begin(), Extra.end());
    cProcessOptions O = SpotwatchOptions(Home, {}, Environment);
    O.TimeLimit = Seconds + 10;
    return std::make_unique<cProcess>(O);
  }
  static std::string At(int Port) { return fmt::format("127.0.0.1:{}", Port); }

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
                                {"--relay-fault", "slow-header", "--relay-header-delay", "2"}},
                    cLoginFault{"ClosedAfterTheHeader", {"--relay-fault", "header-close"}},
                    cLoginFault{"EndlessGreeting", {"--relay-fault", "flood"}}),
    [](const auto& Info) { return Info.param.Name; });

// The club's relay takes connections but fails every login, in each way it
// can; the personal relay, on a server of its own, works. It takes over at
// once (after the prompt's 15 seconds when no prompt comes), its spots are
// reported, and whatever the club's relay sends, memory stays small.
struct cClubFault {
  std::string Name;
  std::vector<std::string> Options;
  double Seconds;  // by when the spots must be in
};

class RelayFailoverTest : public RelayLivenessTest,
                          public testing::WithParamInterface<cClubFault> {};

TEST_P(RelayFailoverTest, ThePersonalRelayTakesOver) {
  const cClubFault& C = GetParam();
  std::unique_ptr<cSimServer> Club = RelaySim(C.Options), Personal = RelaySim();
  std::unique_ptr<cProcess> P =
      StartWatching(*Personal,
                    {{"SPOTWATCH_QVRA_RELAY", At(Club->RelayPort())},
                     {"SPOTWATCH_Q2TRW_RELAY", At(Personal->RelayPort())}},
                    C.Seconds);
  EXPECT_TRUE(P->WaitForOutput("1203Z", C.Seconds)) << P->Out();
  const long long PeakKb = PeakMemoryKb(P->Pid());
  P->SendSignal(SIGINT);
  cProcessResult R = P->Finish();
  EXPECT_EQ(R.Status, 16);
  const std::string ClubRelay = fmt::format("QVRA (127.0.0.1:{})", Club->RelayPort());
  const std::string PersonalRelay = fmt::format("Q2TRW (127.0.0.1:{})", Personal->RelayPort());
  EXPECT_NE(R.Out.find("\nCONNECTED to " + ClubRelay + "... \n"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("\nLogin to " + ClubRelay + " failed; trying the next server.\n"),
            std::string::npos)
      << R.Out;
  EXPECT_NE(R.Out.find("\nCONNECTED to " + PersonalRelay + "... \n"), std::string::npos)
      << R.Out;
  for (const char* Zulu : {"1201Z", "1202Z", "1203Z"}) EXPECT_EQ(Reported(R.Out, Zulu), 1) << Zulu;
  // Far above what the program needs (about 5 MB), far below what a
  // greeting without end brings in a few seconds.
  EXPECT_GT(PeakKb, 0);
  EXPECT_LT(PeakKb, 40 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    ClubFaults, RelayFailoverTest,
    testing::Values(cClubFault{"Reset", {"--relay-fault", "reset"}, 10},
                    cClubFault{"ClosedAfterTheCallsign", {"--relay-fault", "login-close"}, 10},
                    cClubFault{"NoPrompt", {"--relay-fault", "no-prompt"}, 25},
                    cClubFault{"NoHeader", {"--relay-fault", "no-header"}, 10},
                    cClubFault{"SlowHeader",
                               {"--relay-fault", "slow-header", "--relay-header-delay", "2"}, 10},
                    cClubFault{"ClosedAfterTheHeader", {"--relay-fault", "header-close"}, 10},
                    cClubFault{"EndlessGreeting", {"--relay-fault", "flood"}, 10}),
    [](const auto& Info) { return Info.param.Name; });

// Both relays let every login through and drop it at once: the program
// comes back at the growing pause (rounds at 0, 5 and 15 seconds), not
// every second and a half.
TEST_F(RelayLivenessTest, RelaysThatDropEveryLoginAreNotHammered) {
  std::unique_ptr<cSimServer> Club = RelaySim({"--relay-fault", "header-close"}),
                              Personal = RelaySim({"--relay-fault", "header-close"});
  std::unique_ptr<cProcess> P =
      StartWatching(*Personal,
                    {{"SPOTWATCH_QVRA_RELAY", At(Club->RelayPort())},
                     {"SPOTWATCH_Q2TRW_RELAY", At(Personal->RelayPort())}},
                    30);
  ASSERT_TRUE(P->WaitForOutput("CONNECTED to", 15)) << P->Out();
  const size_t First = P->Out().find("CONNECTED to");
  P->ReadFor(13);
  const int Connections = Occurrences(P->Out().substr(First), "CONNECTED to");
  P->SendSignal(SIGINT);
  cProcessResult R = P->Finish();
  EXPECT_EQ(R.Status, 16);
  // Two rounds of two servers; at 1.5 seconds it would be eight or more.
  EXPECT_GE(Connections, 2) << R.Out;
  EXPECT_LE(Connections, 5) << R.Out;
  EXPECT_NE(R.Out.find(fmt::format("\nLogin to Q2TRW (127.0.0.1:{}) failed; next attempt in 5 "
                                   "seconds.\n",
                                   Personal->RelayPort())),
            std::string::npos)
      << R.Out;
  EXPECT_NE(R.Out.find("failed; next attempt in 10 seconds.\n"), std::string::npos) << R.Out;
  EXPECT_EQ(R.Out.find("Failed to connect to any server."), std::string::npos) << R.Out;
}

// A connection that fails the moment it is started (here loopback's
// broadcast address: no route, and nothing is sent) fails its candidate at
// once. The rounds go on every 1.5 seconds and the program does not spin
// meanwhile.
TEST_F(RelayLivenessTest, AnAddressThatCannotBeReachedCostsNoTime) {
  std::unique_ptr<cSimServer> Sim = RelaySim();
  std::unique_ptr<cProcess> P = StartWatching(*Sim,
                                              {{"SPOTWATCH_QVRA_RELAY", "127.255.255.255:7000"},
                                               {"SPOTWATCH_Q2TRW_RELAY", "127.255.255.255:7001"}},
                                              20);
  ASSERT_TRUE(P->WaitForOutput("Failed to connect to any server.", 15)) << P->Out();
  const size_t First = P->Out().find("Failed to connect to any server.");
  const double Before = CpuSeconds(P->Pid());
  P->ReadFor(4);
  const double Used = CpuSeconds(P->Pid()) - Before;
  const int Rounds = Occurrences(P->Out().substr(First), "Failed to connect to any server.");
  P->SendSignal(SIGINT);
  cProcessResult R = P->Finish();
  EXPECT_EQ(R.Status, 16);
  EXPECT_GE(Rounds, 3) << R.Out;
  // Spinning through the connect window of each candidate took about a
  // quarter of the time.
  EXPECT_LT(Used, 0.3);
  EXPECT_EQ(R.Out.find("CONNECTED to"), std::string::npos) << R.Out;
}

// The club relay's name takes for ever to resolve: the loop goes on (the
// progress dots keep coming), the look-up is given up after 5 seconds and
// the personal relay's spots are reported.
TEST_F(RelayLivenessTest, AHangingResolverHoldsNothing) {
  WriteTinyHome(Home, "LOG_BAD_SPOTS = True\nPROGRESS_DOTS = {'ENABLED': True, "
                      "'DISPLAY_SECONDS': 0.5, 'DOTS_PER_LINE': 75}\n");
  std::unique_ptr<cSimServer> Personal = RelaySim();
  const std::string Stats = Scripts.Path() + "/loop.stats";
  std::unique_ptr<cProcess> P =
      StartWatching(*Personal,
                    {{"LD_PRELOAD", SLOW_RESOLVER},
                     {"SPOTWATCH_QVRA_RELAY", "relay.slow:7000"},
                     {"SPOTWATCH_Q2TRW_RELAY", At(Personal->RelayPort())},
                     {"SPOTWATCH_LOOP_STATS", Stats}},
                    20);
  ASSERT_TRUE(P->WaitForOutput("Running...\n", 15)) << P->Out();
  const size_t Running = P->Out().find("Running...\n") + 11;
  EXPECT_TRUE(P->WaitForOutput("1203Z", 8)) << P->Out();
  P->SendSignal(SIGINT);
  cProcessResult R = P->Finish();
  EXPECT_EQ(R.Status, 16);
  const size_t Connected = R.Out.find(
      fmt::format("\nCONNECTED to Q2TRW (127.0.0.1:{})... \n", Personal->RelayPort()));
  ASSERT_NE(Connected, std::string::npos) << R.Out;
  ASSERT_GT(Connected, Running);
  // Half-second dots through the five seconds of the look-up.
  const std::string Waiting = R.Out.substr(Running, Connected - Running);
  EXPECT_GE(std::count(Waiting.begin(), Waiting.end(), '.'), 6) << Waiting;
  EXPECT_EQ(R.Out.find("CONNECTED to QVRA"), std::string::npos) << R.Out;
  for (const char* Zulu : {"1201Z", "1202Z", "1203Z"}) EXPECT_EQ(Reported(R.Out, Zulu), 1) << Zulu;
  // The loop never stood still for long ("longest turn 0.123 s").
  std::string Longest = ReadFile(Stats);
  ASSERT_EQ(Longest.rfind("longest turn ", 0), 0u) << Longest;
  EXPECT_LT(std::stod(Longest.substr(13)), 2.0) << Longest;
}

// A resolver that answers within its five seconds is waited for.
TEST_F(RelayLivenessTest, ASlowResolverThatAnswersIsWaitedFor) {
  std::unique_ptr<cSimServer> Club = RelaySim();
  std::unique_ptr<cProcess> P = StartWatching(
      *Club,
      {{"LD_PRELOAD", SLOW_RESOLVER},
       {"SLOW_RESOLVER_SECONDS", "1"},
       {"SPOTWATCH_QVRA_RELAY", fmt::format("relay.slow:{}", Club->RelayPort())}},
      20);
  EXPECT_TRUE(P->WaitForOutput("1203Z", 15)) << P->Out();
  P->SendSignal(SIGINT);
  cProcessResult R = P->Finish();
  EXPECT_EQ(R.Status, 16);
  EXPECT_NE(R.Out.find(fmt::format("\nCONNECTED to QVRA (relay.slow:{})... \n", Club->RelayPort())),
            std::string::npos)
      << R.Out;
  EXPECT_EQ(R.Out.find("Q2TRW"), std::string::npos) << R.Out;
  for (const char* Zulu : {"1201Z", "1202Z", "1203Z"}) EXPECT_EQ(Reported(R.Out, Zulu), 1) << Zulu;
}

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
