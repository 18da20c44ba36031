// The spot feed against the simulated relay: every greeting and header the
// relay offers, and every fault it can play.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "RBN/rbn_filter.h"
#include "base/context.h"
#include "events/socket_loop.h"
#include "sim/relay.h"
#include "testing/process.h"
#include "testing/scripted_relay.h"

namespace {

// Keeps each text line with the verdict of the parser.
class cRecorder : public cRBN_Filter {
 public:
  using cRBN_Filter::cRBN_Filter;
  // Takes the place of the filter's own decision, so framing and login run for real while nothing
  // is judged, printed or logged. One entry goes into each list per line, so the same index in
  // Lines and Verdicts means the same line.
  void HandleSpot(std::string_view Line) override {
    Lines.emplace_back(Line);
    // Can start unset because ParseSpot reports through the pointer in either outcome, with Ok
    // standing for a spot.
    eSpotCheck Why;
    ParseSpot(Line, &Why);
    Verdicts.push_back(Why);
  }
  std::vector<std::string> Lines;
  std::vector<eSpotCheck> Verdicts;
};

// A relay serving in a thread of its own for the life of the object.
class cRunningRelay {
 public:
  // Listen comes before the thread starts, so the port is settled when the constructor returns and
  // a client can be pointed at it at once. The thread captures this, so the object has to stay
  // where it was built.
  explicit cRunningRelay(cRelayOptions Options) : Relay(std::move(Options)) {
    std::string Error;
    EXPECT_TRUE(Relay.Listen(Error)) << Error;
    Thread = std::thread([this] { Relay.Run(); });
  }
  // Stop has to come first, or join would wait for a Run that has no reason to return. The join is
  // needed too: destroying a thread that is still joinable ends the program, and Run uses Relay
  // until it returns.
  ~cRunningRelay() {
    Relay.Stop();
    Thread.join();
  }
  int Port() const { return Relay.Port(); }

 private:
  cRelay Relay;
  std::thread Thread;
};

using RelaySimTest = rbn_test::cFeedClientTest<cRecorder>;

// Name becomes the last part of the test's name, so it must be unique among the variants and hold
// just letters, digits or underscores.
struct cLoginVariant {
  std::string Name;
  eRelayPrompt Prompt;
  eRelayHeader Header;
};

class RelayLoginTest : public RelaySimTest, public ::testing::WithParamInterface<cLoginVariant> {};

TEST_P(RelayLoginTest, StreamsSpotLinesAfterTheLogin) {
  cRelayOptions O;
  O.Prompt = GetParam().Prompt;
  O.Header = GetParam().Header;
  O.Lines = 300;
  // With no spoilt lines, a length other than 75 can be blamed on login text leaking into the
  // stream or on wrong framing.
  O.BadShare = 0;
  cRunningRelay Relay(O);
  Start(Relay.Port());
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() >= 300; }));
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
  for (size_t I = 0; I < Client->Lines.size(); ++I) {
    EXPECT_EQ(Client->Lines[I].size(), 75u) << Client->Lines[I];
    // Lines of other modes and beacons are allowed, since IsBadSpot does not count them as bad.
    EXPECT_FALSE(IsBadSpot(Client->Verdicts[I])) << Client->Lines[I];
  }
  // An exact comparison works because the recorder prints no spots: the connection message has to
  // be the whole output, with nothing from the greeting or header showing through.
  EXPECT_EQ(Out.str(),
            "\nCONNECTED to QVRA (127.0.0.1:" + std::to_string(Relay.Port()) + ")... \n");
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RelayLoginTest,
    ::testing::Values(
        cLoginVariant{"CallAndPrompt", eRelayPrompt::CallText, eRelayHeader::Prompt},
        cLoginVariant{"CallAndWelcome", eRelayPrompt::CallText, eRelayHeader::Welcome},
        cLoginVariant{"TelnetAndPrompt", eRelayPrompt::TelnetWont, eRelayHeader::Prompt},
        cLoginVariant{"TelnetAndWelcome", eRelayPrompt::TelnetWont, eRelayHeader::Welcome}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(RelaySimTest, ARefusingRelayPassesToTheNextCluster) {
  cRelayOptions Refusing;
  Refusing.Fault = eRelayFault::Refuse;
  cRunningRelay Bad(Refusing);
  cRunningRelay Good(cRelayOptions{});
  // The first port serves the cluster QVRA and the second Q2TRW. The exact output below therefore
  // also shows that the refused attempt is passed over without a message.
  Start(Bad.Port(), Good.Port());
  ASSERT_TRUE(RunUntil([&] { return !Client->Lines.empty(); }));
  EXPECT_EQ(Out.str(),
            "\nCONNECTED to Q2TRW (127.0.0.1:" + std::to_string(Good.Port()) + ")... \n");
}

// Each way a login can fail on the relay's side ends that attempt; the next
// attempt, after the pause, logs in and spots flow.
TEST_F(RelaySimTest, AFailedLoginIsFollowedByAGoodOne) {
  for (eRelayFault Fault : {eRelayFault::Reset, eRelayFault::LoginClose, eRelayFault::NoHeader,
                            eRelayFault::SlowHeader, eRelayFault::HeaderClose,
                            eRelayFault::Flood}) {
    SCOPED_TRACE(static_cast<int>(Fault));
    // Text of the previous fault would otherwise satisfy or break the searches below.
    Out.str("");
    cRelayOptions O;
    O.Fault = Fault;
    // The fault is played on the first connection alone, so the same relay can give the good login
    // that ends the round.
    O.FaultConnections = 1;
    O.HeaderDelay = 2;  // far beyond the time-out, on any machine
    cRunningRelay Relay(O);
    // Naming a single cluster leaves no other one to move on to, so a failed login has to lead to
    // the pause.
    Start(Relay.Port(), 0, "QVRA");
    // Some faults show as a closed connection and others as a time-out, so the clock moves a
    // little before each pass. The 400 passes cover 20 seconds of clock time, far more than the
    // 0.75 needed.
    for (int I = 0; I < 400 && State() != "STATE_PauseAfterFailedLogin"; ++I) {
      Clock.Advance(0.05);  // the header time-out is 0.75 seconds
      Loop.RunOne();
    }
    ASSERT_EQ(State(), "STATE_PauseAfterFailedLogin") << Out.str();
    EXPECT_NE(Out.str().find(") failed; next attempt in 5 seconds.\n"), std::string::npos);
    EXPECT_EQ(Out.str().find("Timed out"), std::string::npos) << "failed at once";
    // Just past the announced five seconds, so the pause is over by the next pass.
    Clock.Advance(5.01);
    ASSERT_TRUE(RunUntil([&] { return !Client->Lines.empty(); }, 400));
    EXPECT_EQ(State(), "STATE_ConnectedToRBN");
    EXPECT_EQ(Client->Lines[0].size(), 75u);
  }
}

// Half a line, then the connection is lost: the half is dropped, and the
// first line of the next connection arrives whole.
TEST_F(RelaySimTest, ALineCutByADroppedConnectionIsDroppedAtTheReconnect) {
  cRelayOptions O;
  O.Fault = eRelayFault::Drop;
  O.FaultAfter = 5;
  O.BadShare = 0;
  cRunningRelay Relay(O);
  Start(Relay.Port());
  // Five lines come before the drop, so lines six and seven must have come over the second
  // connection.
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() >= 7; })) << Out.str() << Client->Lines.size() << State() << Clock.Now();
  EXPECT_NE(Out.str().find("\nLost connection.  Attempting to reconnect...\n"), std::string::npos);
  for (size_t I = 0; I < 7; ++I) {
    EXPECT_EQ(Client->Lines[I].size(), 75u) << I;
    // Nothing is spoilt on purpose here, so a Length verdict would mean that the kept half had
    // been joined to a new line.
    EXPECT_NE(Client->Verdicts[I], eSpotCheck::Length) << I;
  }
}

TEST_F(RelaySimTest, ASilentRelayIsLeftAfterAMinute) {
  cRelayOptions O;
  O.Fault = eRelayFault::Silent;
  O.FaultAfter = 3;
  cRunningRelay Relay(O);
  Start(Relay.Port());
  // Equality is enough because the relay falls silent after exactly three lines, so the count
  // cannot run past it.
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() == 3; }));
  // These passes let whatever is still under way be handled at the old time, before the clock
  // jumps.
  Loop.RunCount(3);
  Clock.Advance(60.5);
  Loop.RunOne();
  EXPECT_NE(Out.str().find("\nNo activity for 60 seconds.  Attempting to reconnect.\n"),
            std::string::npos);
  // The relay answers the next login in the same way.
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() == 6; }));
}

// A line of a megabyte never reaches the parser; the lines around it do.
TEST_F(RelaySimTest, AMegabyteLineIsDroppedAmongGoodOnes) {
  cRelayOptions O;
  O.Fault = eRelayFault::HugeLine;
  O.FaultAfter = 2;
  O.BadShare = 0;
  cRunningRelay Relay(O);
  Start(Relay.Port());
  // Two lines come before the huge one, so reaching four proves that framing picked up again after
  // its CR LF.
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() >= 4; }, 2000));
  for (size_t I = 0; I < 4; ++I) EXPECT_EQ(Client->Lines[I].size(), 75u) << I;
  // LongestLine bytes of text plus one CR that may begin a CR LF: 4,097 at most, however long the
  // line was.
  EXPECT_LE(Client->bData.size(), cRBN_Filter::LongestLine + 1);
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
}

TEST_F(RelaySimTest, ReplaysAFileLineByLine) {
  cTempDir Dir;
  const std::string Name = Dir.Write("replay.txt", "DX de A-#: 1\r\nsecond line\n\nlast");
  cRelayOptions O;
  std::string Error;
  EXPECT_TRUE(ApplyRelayOption("relay-replay", Name, O, Error)) << Error;
  cRunningRelay Relay(O);
  Start(Relay.Port());
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() == 4; }));
  EXPECT_EQ(Client->Lines, (std::vector<std::string>{"DX de A-#: 1", "second line", "", "last"}));
}

}  // namespace
