
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "RBN/rbn_client.h"
#include "platform/net.h"
#include "testing/loopback_server.h"
#include "testing/scripted_relay.h"
#include "events/socket_loop.h"
#include "spotwatch/context.h"

using namespace rbn_test;

namespace {

const std::string TelnetWont("\xFF\xFC\x22", 3);

// Records what reaches RawData, and can make name resolution fail.
class cTestClient : public cRBN_Client {
 public:
  using cRBN_Client::cRBN_Client;
  void RawData(const std::string& bData) override { Batches.push_back(bData); }
  std::string AllData() const {
    std::string All;
    for (const auto& B : Batches) All += B;
    return All;
  }
  std::vector<std::string> Batches;
  int FailingResolves = 0;

 protected:
  bool Resolve(const std::string& Host, int Port, net::cAddress& Address) override {
    if (FailingResolves > 0) {
      --FailingResolves;
      return false;
    }
    return cRBN_Client::Resolve(Host, Port, Address);
  }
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
            "A\r\nB\r\nC\r\n"}),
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
  Client->FailingResolves = 1;
  double Before = Clock.Now();
  Client->Run();  // enters the state and starts the first attempt
  EXPECT_EQ(Clock.Now(), Before);
  EXPECT_EQ(Client->Cluster, "Q2TRW");
  EXPECT_EQ(Out.str(), "");
  ASSERT_TRUE(RunUntilState("STATE_ConnectedToRBN"));
  EXPECT_EQ(Out.str(), Connected("Q2TRW", Relay.Port));

  // Neither name resolves: the round ends at once and starts over later.
  Start(7000, Relay.Port);
  Client->FailingResolves = 2;
  Client->Run();
  EXPECT_EQ(Clock.Now(), Before);
  EXPECT_EQ(State(), "STATE_PauseAndReconnect");
  EXPECT_EQ(Client->Socket, -1);
  EXPECT_EQ(Client->Timeout(), Before + 1.5);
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
};

class RbnLoginFailureTest : public RbnClientTest,
                            public ::testing::WithParamInterface<cLoginFailure> {};

TEST_P(RbnLoginFailureTest, ClosesAndLogsInAgainAfterAPause) {
  const cLoginFailure& C = GetParam();
  cScriptedRelay Relay(
      {C.Script, {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("A\r\n")}});
  Start(Relay.Port);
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
  ASSERT_TRUE(RunUntil([&] { return Client->AllData() == "A\r\n"; }));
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
                      ""}),
    [](const auto& Info) { return Info.param.Name; });

// A dead socket while the callsign goes out ends the attempt; the client
// never keeps trying to write to it.
TEST_F(RbnClientTest, AHardSendErrorEndsTheLogin) {
  cScriptedRelay Relay({{Send("call: ")}});
  Start(Relay.Port);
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

// Each failed login doubles the pause, up to five minutes; a login that
// completes starts it over.
TEST_F(RbnClientTest, ThePauseAfterFailedLoginsGrowsAndStartsOver) {
  std::vector<std::vector<cStep>> Scripts(9, {Send("Busy\r\n"), Close()});
  Scripts[7] = {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50), Close()};
  cScriptedRelay Relay(Scripts);
  Start(Relay.Port);
  std::vector<double> Pauses;
  for (int Failure = 0; Failure < 9; ++Failure) {
    ASSERT_TRUE(RunUntil([&] {
      return State() == "STATE_PauseAfterFailedLogin" || State() == "STATE_PauseAndReconnect";
    }, 400)) << Failure;
    if (State() == "STATE_PauseAfterFailedLogin")
      Pauses.push_back(std::round(*Client->Timeout() - Clock.Now()));
    Clock.Advance(*Client->Timeout() - Clock.Now() + 0.01);
    Loop.RunOne();
  }
  EXPECT_EQ(Pauses, (std::vector<double>{5, 10, 20, 40, 80, 160, 300, 5}));
}

}  // namespace
