
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "RBN/rbn_client.h"
#include "base/context.h"
#include "events/socket_loop.h"
#include "platform/net.h"
#include "testing/loopback_server.h"
#include "testing/scripted_relay.h"

using namespace rbn_test;

namespace {

const std::string TelnetWont("\xFF\xFC\x22", 3);

// Records what reaches RawData and every server it dials, and can make name
// resolution fail or hang.
class cTestClient : public cRBN_Client {
 public:
  using cRBN_Client::cRBN_Client;
  using cRBN_Client::eLookup;
  void RawData(const std::string& bData) override { Batches.push_back(bData); }
  std::string AllData() const {
    std::string All;
    for (const auto& B : Batches) All += B;
    return All;
  }
  std::vector<std::string> Batches;
  // The cluster of each candidate whose look-up began, in order.
  std::vector<std::string> Dialled;
  // Ports whose look-up never answers (Pending) or answers with nothing
  // (NotFound).
  std::map<int, eLookup> FakeLookups;

 protected:
  void StartLookup(const std::string& Host, int Port) override {
    Dialled.push_back(Cluster);
    auto It = FakeLookups.find(Port);
    Fake = It == FakeLookups.end() ? std::nullopt : std::optional(It->second);
    if (!Fake) cRBN_Client::StartLookup(Host, Port);
  }
  eLookup LookupResult(net::cAddress& Address) override {
    return Fake ? *Fake : cRBN_Client::LookupResult(Address);
  }

 private:
  std::optional<eLookup> Fake;
};

class RbnClientTest : public cFeedClientTest<cTestClient> {
 protected:
  bool RunUntilState(const std::string& Name) {
    return RunUntil([&] { return State() == Name; });
  }
  std::string Connected(const std::string& Key, int Port) const {
    return "\nCONNECTED to " + Key + " (127.0.0.1:" + std::to_string(Port) + ")... \n";
  }
};

TEST(FindEnd, GivesThePositionJustPastTheFirstOccurrence) {
  EXPECT_EQ(cRBN_Client::FindEnd("call: ", "Please enter your call: "), 24u);
  EXPECT_EQ(cRBN_Client::FindEnd("ab", "xabab"), 3u);
  EXPECT_EQ(cRBN_Client::FindEnd(">\r\n\r\n", ">\r\n\r"), std::nullopt);
  EXPECT_EQ(cRBN_Client::FindEnd(std::string_view("\0\xFF", 2), std::string_view("a\0\xFF", 3)),
            3u);
}

TEST(SplitClusters, CommasWinOverBlanksAndPiecesKeepTheirBlanks) {
  struct {
    std::string Text;
    std::vector<std::string> Keys;
  } Cases[] = {
      {"QVRA Q2TRW", {"QVRA", "Q2TRW"}},
      {"  qvra \t q2trw  ", {"QVRA", "Q2TRW"}},
      {"qvra,q2trw", {"QVRA", "Q2TRW"}},
      {"QVRA, Q2TRW", {"QVRA", " Q2TRW"}},
      {"QVRA Q2TRW,RBN", {"QVRA Q2TRW", "RBN"}},
      {"RBN,", {"RBN", ""}},
      {"", {}},
  };
  for (const auto& C : Cases) EXPECT_EQ(SplitClusters(C.Text), C.Keys) << "'" << C.Text << "'";
}

TEST_F(RbnClientTest, CandidatesFollowTheClusterOrderShuffledWithinEachCluster) {
  Start(7000, 60000, "LOCALHOST_SLAVE NOSUCHKEY QVRA");
  std::set<std::vector<int>> Orders;
  for (int Round = 0; Round < 40; ++Round) {
    Client->BuildCandidates();
    ASSERT_EQ(Client->AddressTupleList.size(), 4u);
    std::vector<int> Ports;
    for (size_t I = 0; I < 3; ++I) {
      EXPECT_EQ(Client->AddressTupleList[I].first, "LOCALHOST_SLAVE");
      EXPECT_EQ(Client->AddressTupleList[I].second.first, "127.0.0.1");
      Ports.push_back(Client->AddressTupleList[I].second.second);
    }
    EXPECT_EQ(std::set<int>(Ports.begin(), Ports.end()), (std::set<int>{60000, 60001, 60002}));
    // The table's own list is reordered too.
    std::vector<int> Table;
    for (const auto& S : Client->MasterClusterList["LOCALHOST_SLAVE"]) Table.push_back(S.second);
    EXPECT_EQ(Table, Ports);
    EXPECT_EQ(Client->AddressTupleList[3],
              (std::pair<std::string, cRBN_Client::cAddressTuple>{"QVRA", {"127.0.0.1", 7000}}));
    Orders.insert(Ports);
  }
  // 40 rounds of a fair shuffle of three miss one of the six orders with a
  // probability of about 1e-3 only.
  EXPECT_GE(Orders.size(), 5u);

  // A seed makes the order repeatable.
  auto OrderAfterSeed = [&](uint64_t Seed) {
    Client->MasterClusterList["LOCALHOST_SLAVE"] = {
        {"127.0.0.1", 60000}, {"127.0.0.1", 60001}, {"127.0.0.1", 60002}};
    Client->Seed(Seed);
    Client->BuildCandidates();
    return Client->AddressTupleList;
  };
  EXPECT_EQ(OrderAfterSeed(5), OrderAfterSeed(5));
}

TEST_F(RbnClientTest, TheTableHasEveryClusterWithItsPorts) {
  Start(7000, 60000);
  const auto& T = Client->MasterClusterList;
  auto Ports = [&](const std::string& Key) {
    std::vector<int> P;
    for (const auto& S : T.at(Key)) P.push_back(S.second);
    return P;
  };
  auto Hosts = [&](const std::string& Key) {
    std::set<std::string> H;
    for (const auto& S : T.at(Key)) H.insert(S.first);
    return H;
  };
  EXPECT_EQ(Ports("RBN"), (std::vector<int>{7000, 7000, 7000}));
  EXPECT_EQ(Hosts("RBN").size(), 3u);
  EXPECT_EQ(Ports("Q2TRW_INTERNAL_SLAVE"), (std::vector<int>{60000, 60001, 60002}));
  EXPECT_EQ(Ports("Q2TRW_INTERNAL_MASTER"), (std::vector<int>{50000, 50001, 50002}));
  EXPECT_EQ(Hosts("Q2TRW_INTERNAL_MASTER"), Hosts("Q2TRW_INTERNAL_SLAVE"));
  EXPECT_EQ(Hosts("Q2TRW_INTERNAL_SLAVE").size(), 1u);
  EXPECT_EQ(Ports("LOCALHOST_SLAVE"), (std::vector<int>{60000, 60001, 60002}));
  EXPECT_EQ(Ports("LOCALHOST_MASTER"), (std::vector<int>{50000, 50001, 50002}));
  EXPECT_EQ(Hosts("LOCALHOST_MASTER"), (std::set<std::string>{"127.0.0.1"}));
  // The club's relays come from the server settings.
  EXPECT_EQ(T.at("QVRA"), (cRBN_Client::cServerList{{"127.0.0.1", 7000}}));
  EXPECT_EQ(T.at("Q2TRW"), (cRBN_Client::cServerList{{"127.0.0.1", 60000}}));
}

// Each way a relay may greet and end its header, and what the client keeps.
struct cHandshakeCase {
  std::string Name;
  std::vector<cStep> Script;  // the relay's side, after the connection
  std::string Data;           // everything RawData must receive
};

class RbnHandshakeTest : public RbnClientTest,
                         public ::testing::WithParamInterface<cHandshakeCase> {};

TEST_P(RbnHandshakeTest, LogsInAndPassesOnWhatFollowsTheHeader) {
  const cHandshakeCase& C = GetParam();
  cScriptedRelay Relay({C.Script});
  Start(Relay.Port);
  ASSERT_TRUE(RunUntil([&] { return Client->AllData() == C.Data; })) << Client->AllData();
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
  EXPECT_EQ(Relay.Lines(), std::vector<std::string>{"Q1ABC\r\n"});
  EXPECT_EQ(Relay.Faults(), std::vector<std::string>{});
  EXPECT_EQ(Out.str(), Connected("QVRA", Relay.Port));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RbnHandshakeTest,
    ::testing::Values(
        cHandshakeCase{"TelnetCommandAlone",
                       {Send(TelnetWont), ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("A\r\n")},
                       "A\r\n"},
        // The command among other bytes is no prompt: the client waits for
        // "call: " and says nothing before.
        cHandshakeCase{
            "TelnetCommandWithOtherBytes",
            {Send(TelnetWont + "Hello\r\n"), ExpectSilence(400), Send("Please enter your call: "),
             ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("A\r\n")},
            "A\r\n"},
        cHandshakeCase{"TextPromptAmongOtherLines",
                       {Send("Hello\r\nLocal users: 3\r\nPlease enter your call: "), ReadLine(),
                        Send("Hello Q1ABC\r\nQ1ABC de RELAY >\r\n\r\n"), Pause(50), Send("A\r\n")},
                       "A\r\n"},
        cHandshakeCase{
            "WelcomeHeader",
            {Send("login call: "), ReadLine(),
             Send("Welcome to RBN's bulk spots telnet server.\r\n"), Pause(50), Send("A\r\n")},
            "A\r\n"},
        // The prompt marker wins even where the welcome line stands first.
        cHandshakeCase{"PromptMarkerBeforeWelcome",
                       {Send("call: "), ReadLine(),
                        Send("Welcome to RBN's bulk spots telnet server.\r\nX>\r\n\r\nB\r\n"),
                        Pause(50), Send("C\r\n")},
                       "B\r\nC\r\n"},
        // Bytes after the header in the same read wait for the next read
        // and arrive together with it.
        cHandshakeCase{
            "HeaderAndSpotLinesInOneRead",
            {Send("call: "), ReadLine(), Send(">\r\n\r\nA\r\nB\r\n"), Pause(100), Send("C\r\n")},
            "A\r\nB\r\nC\r\n"},
        // Each read is searched with the end of the one before it.
        cHandshakeCase{"PromptAndHeaderCutBetweenReads",
                       {Send("Please enter your ca"), Pause(100), Send("ll: "), ReadLine(),
                        Send("Hello\r\n>\r\n"), Pause(100), Send("\r\n"), Pause(50),
                        Send("A\r\n")},
                       "A\r\n"},
        cHandshakeCase{"WelcomeCutBetweenReads",
                       {Send("call: "), ReadLine(), Send("Welcome to RBN's bulk spots"),
                        Pause(100), Send(" telnet server.\r\n"), Pause(50), Send("A\r\n")},
                       "A\r\n"},
        // A greeting, and text before the header, of 16 KiB each are fine.
        cHandshakeCase{"LongGreetingsWithinTheLimit",
                       {Send(std::string(16378, 'x') + "call: "), ReadLine(),
                        Send(std::string(16379, 'y') + ">\r\n\r\n"), Pause(50), Send("A\r\n")},
                       "A\r\n"}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(RbnClientTest, BytesAfterThePromptAreKeptForTheHeaderSearch) {
  cScriptedRelay Relay({{Send("Your call: >\r\n"), ReadLine(), ExpectSilence(300),
                         Send("\r\nA\r\n"), Pause(100), Send("B\r\n")}});
  Start(Relay.Port);
  ASSERT_TRUE(RunUntilState("STATE_WaitingForHeader"));
  EXPECT_EQ(Client->bIncoming, ">\r\n");
  // The header ">" CR LF CR LF is completed by the next read.
  ASSERT_TRUE(RunUntil([&] { return Client->AllData() == "A\r\nB\r\n"; })) << Client->AllData();
  // "A" came in the read that completed the header, so it arrives with "B".
  EXPECT_EQ(Client->Batches.front().substr(0, 3), "A\r\n");
  EXPECT_EQ(Relay.Faults(), std::vector<std::string>{});
}

TEST_F(RbnClientTest, RefusedAndSilentCandidatesAreTriedInTurnThenTheRoundStartsOver) {
  cDeadPort Refusing;
  cSilentPort Silent;
  Start(Refusing.Port(), Silent.Port);
  // The refusal moves on to the next candidate without waiting for a deadline.
  ASSERT_TRUE(RunUntil([&] { return Client->Cluster == "Q2TRW"; }));
  EXPECT_EQ(Client->Timeout(), Clock.Now() + 0.25);
  // The silent candidate holds on until its quarter of a second is over.
  Loop.RunCount(3);
  EXPECT_EQ(State(), "STATE_ConnectingToRBN");
  EXPECT_EQ(Out.str(), "");
  double Failed = Clock.Now() + 0.26;
  Clock.Advance(0.26);
  Loop.RunOne();
  EXPECT_EQ(Out.str(), "Failed to connect to any server.\n");
  ASSERT_EQ(State(), "STATE_PauseAndReconnect");
  EXPECT_EQ(Client->Timeout(), Failed + 1.5);

  // With no socket registered each cycle sleeps a tenth of a second; the
  // pause ends in the first cycle after its 1.5 seconds.
  ASSERT_TRUE(RunUntil([&] { return State() != "STATE_PauseAndReconnect"; }));
  EXPECT_GT(Clock.Now() - Failed, 1.5);
  EXPECT_LT(Clock.Now() - Failed, 1.5 + 0.2);
  // A new round tries both servers again.
  EXPECT_EQ(State(), "STATE_ConnectingToRBN");
  ASSERT_TRUE(RunUntil([&] { return Client->Cluster == "Q2TRW"; }));
  Clock.Advance(0.26);
  Loop.RunOne();
  EXPECT_EQ(Out.str(), "Failed to connect to any server.\nFailed to connect to any server.\n");
}

TEST_F(RbnClientTest, AfterARefusalTheNextClusterIsConnected) {
  cDeadPort Refusing;
  cScriptedRelay Relay({{Send("call: "), ReadLine(), Send(">\r\n\r\n")}});
  Start(Refusing.Port(), Relay.Port);
  ASSERT_TRUE(RunUntilState("STATE_ConnectedToRBN"));
  EXPECT_EQ(Out.str(), Connected("Q2TRW", Relay.Port));
}

// A host name that does not resolve fails its candidate at once: the next
// one is tried without any wait, and when none is left the usual pause
// follows.
TEST_F(RbnClientTest, AnUnresolvableHostFailsItsCandidateAtOnce) {
  cScriptedRelay Relay({{Send("call: "), ReadLine(), Send(">\r\n\r\n")}});
  Start(7000, Relay.Port);
  Client->FakeLookups[7000] = cTestClient::eLookup::NotFound;
  double Before = Clock.Now();
  Client->Run();  // enters the state and starts the first attempt
  EXPECT_EQ(Clock.Now(), Before);
  EXPECT_EQ(Client->Cluster, "Q2TRW");
  EXPECT_EQ(Out.str(), "");
  ASSERT_TRUE(RunUntilState("STATE_ConnectedToRBN"));
  EXPECT_EQ(Out.str(), Connected("Q2TRW", Relay.Port));

  // Neither name resolves: the round ends at once and starts over later.
  Start(7000, 7001);
  Client->FakeLookups = {{7000, cTestClient::eLookup::NotFound},
                         {7001, cTestClient::eLookup::NotFound}};
  Before = Clock.Now();
  Client->Run();
  EXPECT_EQ(Clock.Now(), Before);
  EXPECT_EQ(State(), "STATE_PauseAndReconnect");
  EXPECT_EQ(Client->Socket, -1);
  EXPECT_EQ(Client->Timeout(), Before + 1.5);
}

// A resolver that does not answer holds neither the loop nor the feed: the
// look-up is polled while the loop goes on, and after 5 seconds its
// candidate has failed to connect.
TEST_F(RbnClientTest, ALookUpThatDoesNotAnswerIsGivenUpAfterFiveSeconds) {
  cScriptedRelay Relay({{Send("call: "), ReadLine(), Send(">\r\n\r\n")}});
  Start(7000, Relay.Port);
  Client->FakeLookups[7000] = cTestClient::eLookup::Pending;
  const double Began = Clock.Monotonic();
  Client->Run();
  EXPECT_EQ(State(), "STATE_ConnectingToRBN");
  EXPECT_EQ(Client->Timeout(), Began + cRBN_Client::LookupPollSeconds);
  // Each idle cycle of the loop sleeps a tenth of a second.
  ASSERT_TRUE(RunUntil([&] { return Clock.Monotonic() >= Began + 4.9; }));
  EXPECT_EQ(Client->Dialled, std::vector<std::string>{"QVRA"});
  ASSERT_TRUE(RunUntilState("STATE_ConnectedToRBN"));
  EXPECT_GE(Clock.Monotonic() - Began, 5);
  EXPECT_LT(Clock.Monotonic() - Began, 5.3);
  EXPECT_EQ(Out.str(), Connected("Q2TRW", Relay.Port));

  // With both hanging, the round is one of failed connections.
  Start(7000, 7001);
  Client->FakeLookups = {{7000, cTestClient::eLookup::Pending},
                         {7001, cTestClient::eLookup::Pending}};
  ASSERT_TRUE(RunUntilState("STATE_PauseAndReconnect"));
  EXPECT_EQ(Out.str(), Connected("Q2TRW", Relay.Port) + "Failed to connect to any server.\n");
}

// The look-up of a real name runs on a thread while the loop goes on.
TEST_F(RbnClientTest, ANameIsLookedUpWhileTheLoopGoesOn) {
  cScriptedRelay Relay({{Send("call: "), ReadLine(), Send(">\r\n\r\n")}});
  Start(Relay.Port, 0, "QVRA");
  Client->MasterClusterList["QVRA"] = {{"localhost", Relay.Port}};
  for (int I = 0; I < 200 && State() != "STATE_ConnectedToRBN"; ++I) {
    Loop.RunOne();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
  EXPECT_EQ(Out.str(), "\nCONNECTED to QVRA (localhost:" + std::to_string(Relay.Port) + ")... \n");
}

// A connection that completed while the program was busy elsewhere is used
// when the deadline is seen before the readiness.
TEST_F(RbnClientTest, AConnectionMadeWhileTheProgramWasBusyIsUsed) {
  cScriptedRelay Relay({{Send("call: "), ReadLine(), Send(">\r\n\r\n")}});
  cDeadPort Refusing;
  Start(Relay.Port, Refusing.Port());
  Client->Run();  // the attempt starts
  ASSERT_EQ(Client->Cluster, "QVRA");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it completes meanwhile
  Clock.Advance(0.3);
  Client->Run();
  EXPECT_EQ(State(), "STATE_WaitingForPrompt");
  EXPECT_EQ(Out.str(), Connected("QVRA", Relay.Port));
  ASSERT_TRUE(RunUntilState("STATE_ConnectedToRBN"));
  EXPECT_EQ(Client->Dialled, std::vector<std::string>{"QVRA"});
}

TEST_F(RbnClientTest, SilenceForAMinuteReconnects) {
  cScriptedRelay Relay(
      {{Send("call: "), ReadLine(), Send(">\r\n\r\n"), ExpectSilence(300), Send("A\r\n")},
       {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("B\r\n")}});
  Start(Relay.Port);
  ASSERT_TRUE(RunUntilState("STATE_ConnectedToRBN"));
  Clock.Advance(59);
  ASSERT_TRUE(RunUntil([&] { return Client->AllData() == "A\r\n"; }));
  // The data moved the deadline: another 59 seconds pass quietly.
  Clock.Advance(59);
  Loop.RunOne();
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
  Clock.Advance(1.01);
  double Moment = Clock.Now();
  Loop.RunOne();
  EXPECT_EQ(State(), "STATE_PauseAndReconnect");
  EXPECT_EQ(Client->Timeout(), Moment + 1.5);
  EXPECT_EQ(Out.str(), Connected("QVRA", Relay.Port) +
                           "\nNo activity for 60 seconds.  Attempting to reconnect.\n");
  ASSERT_TRUE(RunUntil([&] { return Relay.ClosedByClient() == std::vector<int>{0}; }));

  ASSERT_TRUE(RunUntil([&] { return Client->AllData() == "A\r\nB\r\n"; }));
  EXPECT_EQ(Relay.Accepted(), 2);
}

TEST_F(RbnClientTest, ALostConnectionIsTakenUpAgain) {
  cScriptedRelay Relay({{Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("A\r\n"),
                         Pause(50), Close()},
                        {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("B\r\n")}});
  Start(Relay.Port);
  ASSERT_TRUE(RunUntilState("STATE_PauseAndReconnect"));
  EXPECT_EQ(Client->AllData(), "A\r\n");
  EXPECT_EQ(Out.str(),
            Connected("QVRA", Relay.Port) + "\nLost connection.  Attempting to reconnect...\n");
  ASSERT_TRUE(RunUntil([&] { return Client->AllData() == "A\r\nB\r\n"; }));
  EXPECT_EQ(Out.str(), Connected("QVRA", Relay.Port) +
                           "\nLost connection.  Attempting to reconnect...\n" +
                           Connected("QVRA", Relay.Port));
  EXPECT_EQ(Relay.Lines(), (std::vector<std::string>{"Q1ABC\r\n", "Q1ABC\r\n"}));
}

// A login that does not complete closes the connection, says so, and is
// tried again after a pause; the next login works.
struct cLoginFailure {
  std::string Name;
  std::vector<cStep> Script;
  std::string WaitFor;  // the state in which the failure is awaited, if any
  double Advance;       // seconds to let pass there
  std::string Message;  // printed before the line about the failed login
  std::string Data = "";  // what reached RawData
};

class RbnLoginFailureTest : public RbnClientTest,
                            public ::testing::WithParamInterface<cLoginFailure> {};

TEST_P(RbnLoginFailureTest, ClosesAndLogsInAgainAfterAPause) {
  const cLoginFailure& C = GetParam();
  cScriptedRelay Relay(
      {C.Script, {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("A\r\n")}});
  Start(Relay.Port, 0, "QVRA");
  if (!C.WaitFor.empty()) {
    ASSERT_TRUE(RunUntilState(C.WaitFor));
  }
  if (C.Advance > 0) {
    // Nothing happens while the deadline has not passed.
    Clock.Advance(C.Advance - 0.01);
    Loop.RunOne();
    EXPECT_EQ(State(), C.WaitFor);
    Clock.Advance(0.02);
  }
  ASSERT_TRUE(RunUntilState("STATE_PauseAfterFailedLogin"));
  const std::string Failed = Connected("QVRA", Relay.Port) + C.Message + "\nLogin to QVRA (127.0.0.1:" +
                             std::to_string(Relay.Port) + ") failed; next attempt in 5 seconds.\n";
  EXPECT_EQ(Out.str(), Failed);
  EXPECT_EQ(Client->Socket, -1);
  // Nothing of the failed login is kept.
  EXPECT_EQ(Client->bIncoming.capacity(), std::string().capacity());
  EXPECT_EQ(Client->AllData(), C.Data);
  // Nothing is tried during the pause (an idle cycle of the loop sleeps a
  // tenth of a second on the clock).
  const double PauseEnds = *Client->Timeout();
  EXPECT_NEAR(PauseEnds - Clock.Now(), 5, 0.11);
  Clock.Set(PauseEnds - 0.3);
  for (int I = 0; I < 2; ++I) Loop.RunOne();
  EXPECT_EQ(State(), "STATE_PauseAfterFailedLogin");
  EXPECT_EQ(Relay.Accepted(), 1);
  // Then the candidates are worked through again.
  Clock.Set(PauseEnds + 0.01);
  ASSERT_TRUE(RunUntil([&] { return Client->AllData() == C.Data + "A\r\n"; }));
  EXPECT_EQ(Out.str(), Failed + Connected("QVRA", Relay.Port));
  EXPECT_EQ(Relay.Accepted(), 2);
  // Nothing of the failed attempt reaches the new connection.
  EXPECT_EQ(Relay.Lines().back(), "Q1ABC\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RbnLoginFailureTest,
    ::testing::Values(
        cLoginFailure{"NoPrompt", {Send("Hello\r\n")}, "STATE_WaitingForPrompt", 15, "Timed out\n"},
        cLoginFailure{
            "ClosedBeforePrompt", {Send("Hello\r\n"), Close()}, "STATE_WaitingForPrompt", 0, ""},
        // (A moment after the prompt: a reset before the client has seen
        // its connection made would fail the connection, not the login.)
        cLoginFailure{"ResetAfterPrompt", {Send("call: "), Pause(50), Reset()}, "", 0, ""},
        cLoginFailure{"NoHeader", {Send("call: "), ReadLine()}, "STATE_WaitingForHeader", 0.75, ""},
        cLoginFailure{"ClosedBeforeHeader",
                      {Send("call: "), ReadLine(), Send("Hi\r\n"), Close()},
                      "STATE_WaitingForHeader",
                      0,
                      ""},
        // A relay over its limit of users lets the login through and drops
        // it: no line came, so the login did not work.
        cLoginFailure{"ClosedRightAfterTheHeader",
                      {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Close()},
                      "",
                      0,
                      "\nLost connection.  Attempting to reconnect...\n"},
        cLoginFailure{"ClosedBeforeTheFirstLineEnded",
                      {Send("call: "), ReadLine(), Send(">\r\n\r\nDX de"), Pause(50), Close()},
                      "",
                      0,
                      "\nLost connection.  Attempting to reconnect...\n",
                      "DX de"},
        // More than 16 KiB without the prompt, or without the header.
        cLoginFailure{"GreetingTooLong", {Send(std::string(16385, 'x'))}, "", 0, ""},
        cLoginFailure{"TooMuchBeforeTheHeader",
                      {Send("call: "), ReadLine(), Send(std::string(16385, 'y'))},
                      "",
                      0,
                      ""}),
    [](const auto& Info) { return Info.param.Name; });

// A dead socket while the callsign goes out ends the attempt; the client
// never keeps trying to write to it.
TEST_F(RbnClientTest, AHardSendErrorEndsTheLogin) {
  cScriptedRelay Relay({{Send("call: ")}});
  Start(Relay.Port, 0, "QVRA");
  ASSERT_TRUE(RunUntilState("STATE_WaitingForPrompt"));
  ASSERT_TRUE(RunUntilState("STATE_SendingCallSign"));
  // The connection breaks under the client's feet.
  shutdown(Client->Socket, SHUT_WR);
  Client->SendEvent(eEvent::READY_TO_WRITE);
  EXPECT_TRUE(Client->SendBroken);
  EXPECT_EQ(State(), "STATE_PauseAfterFailedLogin");
  EXPECT_EQ(Client->Socket, -1);
}

// A deadline that passed while the program was busy elsewhere (a slow web
// server, a log being written) does not count against data that had
// already arrived: the header ends the login, and spots are no silence.
TEST_F(RbnClientTest, DataThatArrivedWhileTheProgramWasBusyCounts) {
  cScriptedRelay Relay(
      {{Send("call: "), ReadLine(), Pause(100), Send(">\r\n\r\n"), Pause(300), Send("A\r\n")}});
  Start(Relay.Port);
  ASSERT_TRUE(RunUntilState("STATE_WaitingForHeader"));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the header is in
  Clock.Advance(5);
  Client->Run();  // the deadline is seen before the readiness
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // "A" is in
  Clock.Advance(61);
  Client->Run();
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
  EXPECT_EQ(Client->AllData(), "A\r\n");
  EXPECT_EQ(Out.str(), Connected("QVRA", Relay.Port));
  // Real silence still ends the connection.
  Clock.Advance(61);
  Client->Run();
  EXPECT_EQ(State(), "STATE_PauseAndReconnect");
}

// Each round of failed logins doubles the pause, up to five minutes; a
// login that works (a line came) starts it over, one that is dropped right
// after the header does not.
TEST_F(RbnClientTest, ThePauseAfterFailedLoginsGrowsAndStartsOver) {
  const std::vector<cStep> Busy = {Send("Busy\r\n"), Close()};
  const std::vector<cStep> Dropped = {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Close()};
  cScriptedRelay Relay({Busy, Busy, Dropped, Busy, Busy, Dropped, Busy,
                        {Send("call: "), ReadLine(), Send(">\r\n\r\nA\r\n"), Pause(50), Close()},
                        Busy});
  Start(Relay.Port, 0, "QVRA");
  std::vector<double> Pauses;
  for (int Failure = 0; Failure < 9; ++Failure) {
    ASSERT_TRUE(RunUntil([&] {
      return State() == "STATE_PauseAfterFailedLogin" || State() == "STATE_PauseAndReconnect";
    }, 400)) << Failure;
    if (State() == "STATE_PauseAfterFailedLogin")
      Pauses.push_back(std::round(*Client->Timeout() - Clock.Monotonic()));
    Clock.Advance(*Client->Timeout() - Clock.Monotonic() + 0.01);
    Loop.RunOne();
  }
  EXPECT_EQ(Pauses, (std::vector<double>{5, 10, 20, 40, 80, 160, 300, 5}));
}

// A connection that stayed up a minute worked, even without a whole line:
// its loss is an ordinary lost connection.
TEST_F(RbnClientTest, AConnectionUpForAMinuteWorksWithoutALine) {
  cScriptedRelay Relay(
      {{Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(300), Send("x"), Pause(300),
        Close()}});
  Start(Relay.Port, 0, "QVRA");
  Client->LoginPauseSeconds = 40;  // as after a few failed rounds
  ASSERT_TRUE(RunUntilState("STATE_ConnectedToRBN"));
  Clock.Advance(59);
  ASSERT_TRUE(RunUntil([&] { return Client->AllData() == "x"; }));
  EXPECT_FALSE(Client->Working());
  Clock.Advance(2);
  ASSERT_TRUE(RunUntil([&] { return State() != "STATE_ConnectedToRBN"; }));
  EXPECT_EQ(State(), "STATE_PauseAndReconnect");
  EXPECT_TRUE(Client->Working());
  EXPECT_EQ(Client->LoginPauseSeconds, cRBN_Client::FirstLoginPauseSeconds);
  EXPECT_EQ(Out.str(),
            Connected("QVRA", Relay.Port) + "\nLost connection.  Attempting to reconnect...\n");
}

// How the servers of a round fail decides what comes next: a failed login
// passes to the next server at once; a round that ends with a failed login
// in it pauses for the growing pause, one of failed connections only for
// 1.5 seconds; the next round starts again with the club's relay.
enum class eServer { Works, FailsLogin, ClosesAfterHeader, Refuses, Unresolvable };

struct cRoundCase {
  std::string Name;
  eServer Club, Personal;
  // Everything printed: {QVRA} and {Q2TRW} stand for "KEY (HOST:PORT)".
  std::string Said;
  std::vector<std::string> Dialled;  // the candidates tried in the round
  double Pause;                      // until the next round; 0: the feed is up
  bool SameServer = false;           // both clusters name the club's server
  std::string Clusters = "QVRA Q2TRW";
};

// A server that behaves the same way in two rounds.
struct cServer {
  std::unique_ptr<cScriptedRelay> Relay;
  std::unique_ptr<cDeadPort> Dead;
  int Port = 0;
  cServer(eServer Kind, int UnresolvablePort) {
    const std::vector<cStep> Good = {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50),
                                     Send("A\r\n")};
    const std::vector<cStep> Busy = {Send("Busy\r\n"), Close()};
    const std::vector<cStep> Dropped = {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Close()};
    switch (Kind) {
      case eServer::Works:
        Relay = std::make_unique<cScriptedRelay>(std::vector<std::vector<cStep>>{Good, Good});
        break;
      case eServer::FailsLogin:
        Relay = std::make_unique<cScriptedRelay>(std::vector<std::vector<cStep>>{Busy, Busy});
        break;
      case eServer::ClosesAfterHeader:
        Relay = std::make_unique<cScriptedRelay>(std::vector<std::vector<cStep>>{Dropped, Dropped});
        break;
      case eServer::Refuses:
        Dead = std::make_unique<cDeadPort>();
        Port = Dead->Port();
        return;
      case eServer::Unresolvable:
        Port = UnresolvablePort;
        return;
    }
    Port = Relay->Port;
  }
};

class RbnRoundTest : public RbnClientTest, public ::testing::WithParamInterface<cRoundCase> {};

TEST_P(RbnRoundTest, WhatIsDialledNextAndAfterWhichPause) {
  const cRoundCase& C = GetParam();
  cServer Club(C.Club, 7000), Personal(C.Personal, 7001);
  const int PersonalPort = C.SameServer ? Club.Port : Personal.Port;
  Start(Club.Port, PersonalPort, C.Clusters);
  Client->FakeLookups = {{7000, cTestClient::eLookup::NotFound},
                         {7001, cTestClient::eLookup::NotFound}};
  ASSERT_TRUE(RunUntil([&] {
    return State() == "STATE_PauseAndReconnect" || State() == "STATE_PauseAfterFailedLogin" ||
           Client->AllData() == "A\r\n";
  }, 400)) << Out.str();
  std::string Said = C.Said;
  for (auto [Key, Port] : {std::pair{std::string("QVRA"), Club.Port}, {"Q2TRW", PersonalPort}})
    for (size_t At; (At = Said.find("{" + Key + "}")) != std::string::npos;)
      Said.replace(At, Key.size() + 2, Key + " (127.0.0.1:" + std::to_string(Port) + ")");
  EXPECT_EQ(Out.str(), Said);
  EXPECT_EQ(Client->Dialled, C.Dialled);
  if (C.Pause == 0) {
    EXPECT_EQ(State(), "STATE_ConnectedToRBN");
    return;
  }
  // An idle cycle of the loop sleeps a tenth of a second on the clock.
  EXPECT_NEAR(*Client->Timeout() - Clock.Monotonic(), C.Pause, 0.11);
  Clock.Advance(*Client->Timeout() - Clock.Monotonic() - 0.2);
  Loop.RunOne();
  EXPECT_EQ(Client->Dialled, C.Dialled) << "nothing is dialled during the pause";
  Clock.Advance(0.3);
  ASSERT_TRUE(RunUntil([&] { return Client->Dialled.size() > C.Dialled.size(); }));
  EXPECT_EQ(Client->Dialled[C.Dialled.size()], "QVRA");
}

const std::string ClubUp = "\nCONNECTED to {QVRA}... \n";
const std::string PersonalUp = "\nCONNECTED to {Q2TRW}... \n";
const std::string Lost = "\nLost connection.  Attempting to reconnect...\n";
const std::string ClubFailedGoOn = "\nLogin to {QVRA} failed; trying the next server.\n";
const std::vector<std::string> Both = {"QVRA", "Q2TRW"};

INSTANTIATE_TEST_SUITE_P(
    Rounds, RbnRoundTest,
    ::testing::Values(
        cRoundCase{"FailedLoginThenAGoodOne", eServer::FailsLogin, eServer::Works,
                   ClubUp + ClubFailedGoOn + PersonalUp, Both, 0},
        cRoundCase{"DroppedAfterTheHeaderThenAGoodOne", eServer::ClosesAfterHeader,
                   eServer::Works, ClubUp + Lost + ClubFailedGoOn + PersonalUp, Both, 0},
        cRoundCase{"BothLoginsFail", eServer::FailsLogin, eServer::ClosesAfterHeader,
                   ClubUp + ClubFailedGoOn + PersonalUp + Lost +
                       "\nLogin to {Q2TRW} failed; next attempt in 5 seconds.\n",
                   Both, 5},
        cRoundCase{"FailedLoginThenRefused", eServer::FailsLogin, eServer::Refuses,
                   ClubUp + ClubFailedGoOn +
                       "Failed to log in to any server; next attempt in 5 seconds.\n",
                   Both, 5},
        cRoundCase{"FailedLoginThenUnresolvable", eServer::FailsLogin, eServer::Unresolvable,
                   ClubUp + ClubFailedGoOn +
                       "Failed to log in to any server; next attempt in 5 seconds.\n",
                   Both, 5},
        cRoundCase{"RefusedThenFailedLogin", eServer::Refuses, eServer::FailsLogin,
                   PersonalUp + "\nLogin to {Q2TRW} failed; next attempt in 5 seconds.\n", Both,
                   5},
        cRoundCase{"UnresolvableThenRefused", eServer::Unresolvable, eServer::Refuses,
                   "Failed to connect to any server.\n", Both, 1.5},
        // The same server in both clusters is not dialled twice in a round.
        cRoundCase{"OneServerInBothClustersFailsItsLogin", eServer::FailsLogin, eServer::Works,
                   ClubUp + "\nLogin to {QVRA} failed; next attempt in 5 seconds.\n", {"QVRA"}, 5,
                   true},
        cRoundCase{"AServerThatFailedItsLoginWaitsForTheNextRound", eServer::FailsLogin,
                   eServer::Refuses,
                   ClubUp + ClubFailedGoOn +
                       "Failed to log in to any server; next attempt in 5 seconds.\n",
                   Both, 5, false, "QVRA Q2TRW QVRA"}),
    [](const auto& Info) { return Info.param.Name; });

}  // namespace
