// The spot feed against the simulated relay: every greeting and header the
// relay offers, and every fault it can play.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "RBN/rbn_filter.h"
#include "testing/scripted_relay.h"
#include "events/socket_loop.h"
#include "sim/relay.h"
#include "base/context.h"

namespace {

// Keeps each text line with the verdict of the parser.
class cRecorder : public cRBN_Filter {
 public:
  using cRBN_Filter::cRBN_Filter;
  void HandleSpot(std::string_view Line) override {
    Lines.emplace_back(Line);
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
  explicit cRunningRelay(cRelayOptions Options) : Relay(std::move(Options)) {
    std::string Error;
    EXPECT_TRUE(Relay.Listen(Error)) << Error;
    Thread = std::thread([this] { Relay.Run(); });
  }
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

TEST(SpotGenerator, WritesTheRelaysColumns) {
  EXPECT_EQ(FormatSpotLine("KM3T-2", 14100.0, "CS3B", "CW", 24, 22, "NCDXF B", "2259Z"),
            "DX de KM3T-2-#:  14100.0  CS3B           CW    24 dB  22 WPM  NCDXF B 2259Z");
  EXPECT_EQ(FormatSpotLine("W1NT-6", 28222.9, "N1NSP/B", "CW", 5, 15, "BEACON", "2259Z"),
            "DX de W1NT-6-#:  28222.9  N1NSP/B        CW     5 dB  15 WPM  BEACON  2259Z");
  EXPECT_EQ(FormatSpotLine("G4IRN", 7074.0, "RM9WU", "FT8", 1, 0, "CQ", "1853Z"),
            "DX de G4IRN-#:    7074.0  RM9WU          FT8    1 dB          CQ      1853Z");
  EXPECT_EQ(FormatSpotLine("G4IRN", 21140.0, "OZ2ND", "FT4", -10, 0, "CQ", "1853Z"),
            "DX de G4IRN-#:   21140.0  OZ2ND          FT4  -10 dB          CQ      1853Z");
}

TEST(SpotGenerator, MixesEveryKindOfLineAndRepeatsItsSeed) {
  cRelayWorld World{{"K1ABC", "W2DEF", "N3GH"}, {"W3LPL", "TOOLONGCALL", "K9LC"}};
  cSpotGenerator A(World, 7, 0.1), B(World, 7, 0.1);
  std::map<eSpotCheck, int> Verdicts;
  std::set<std::string> Calls, Spotters, Suffixes;
  const int Count = 20000;
  int Rejected = 0;  // by the parser, or by the framing for a byte above 7F
  int NotAscii = 0;
  for (int I = 0; I < Count; ++I) {
    std::string Line = A.Next(1'700'000'000);
    ASSERT_EQ(Line, B.Next(1'700'000'000));
    eSpotCheck Why;
    auto Spot = ParseSpot(Line, &Why);
    ++Verdicts[Why];
    // char is unsigned on ARM: the byte is read as what it is.
    bool Ascii = std::all_of(Line.begin(), Line.end(),
                             [](char C) { return static_cast<unsigned char>(C) < 0x80; });
    if (!Ascii) ++NotAscii;
    if (IsBadSpot(Why) || !Ascii) ++Rejected;
    if (!Spot) continue;
    EXPECT_EQ(Spot->Zulu, "2213Z");
    Calls.insert(Spot->CallSign);
    Spotters.insert(Spot->Spotter);
    if (Spot->CallSign == "Q5Z") Suffixes.insert(Spot->CallSignSuffix);
  }
  // A tenth of the lines is spoilt; the spoilt lines of other modes and
  // beacons are still dropped as such.
  EXPECT_GT(Rejected, Count / 20);
  EXPECT_LT(Rejected, Count / 10);
  EXPECT_GT(NotAscii, 0);
  for (eSpotCheck Why : {eSpotCheck::Ok, eSpotCheck::Length, eSpotCheck::Spotter, eSpotCheck::Mode,
                         eSpotCheck::Beacon, eSpotCheck::Time, eSpotCheck::Signal})
    EXPECT_GT(Verdicts[Why], 0) << static_cast<int>(Why);
  for (const char* Member : {"K1ABC", "W2DEF", "N3GH", "Q5Z"}) EXPECT_TRUE(Calls.count(Member));
  EXPECT_EQ(Spotters, (std::set<std::string>{"W3LPL", "K9LC"}));  // the long one never fits
  EXPECT_EQ(Suffixes.size(), 19u);
}

// The mix sets how many lines name a member or the special-event station.
TEST(SpotGenerator, KeepsToTheMixAskedFor) {
  cRelayWorld World{{"K1ABC", "W2DEF", "N3GH"}, {"W3LPL", "K9LC"}};
  struct {
    cSpotMix Mix;
  } const Cases[] = {{{0.5, 0.05}}, {{0.005, 0.0005}}, {{0.2, 0}}, {{0, 0.3}}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Mix.MemberShare);
    cSpotGenerator Generator(World, 3, 0, C.Mix);
    const int Count = 100000;
    int Members = 0, Q5z = 0;
    for (int I = 0; I < Count; ++I) {
      std::string Line = Generator.Next(1'700'000'000);
      std::string Call = Line.size() >= 35 ? Line.substr(26, 9) : "";
      Call = Call.substr(0, Call.find_first_of(" /"));
      Members += Call == "K1ABC" || Call == "W2DEF" || Call == "N3GH";
      Q5z += Call == "Q5Z";
    }
    // Within five standard deviations of the share asked for.
    auto Near = [&](int Seen, double Share) {
      double Sigma = std::sqrt(Count * Share * (1 - Share));
      return std::abs(Seen - Count * Share) <= 5 * Sigma + 1;
    };
    EXPECT_TRUE(Near(Members, C.Mix.MemberShare)) << Members;
    EXPECT_TRUE(Near(Q5z, C.Mix.Q5zShare)) << Q5z;
  }
}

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
  O.BadShare = 0;
  cRunningRelay Relay(O);
  Start(Relay.Port());
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() >= 300; }));
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
  for (size_t I = 0; I < Client->Lines.size(); ++I) {
    EXPECT_EQ(Client->Lines[I].size(), 75u) << Client->Lines[I];
    EXPECT_FALSE(IsBadSpot(Client->Verdicts[I])) << Client->Lines[I];
  }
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
    Out.str("");
    cRelayOptions O;
    O.Fault = Fault;
    O.FaultConnections = 1;
    O.HeaderDelay = 2;  // far beyond the time-out, on any machine
    cRunningRelay Relay(O);
    Start(Relay.Port(), 0, "QVRA");
    for (int I = 0; I < 400 && State() != "STATE_PauseAfterFailedLogin"; ++I) {
      Clock.Advance(0.05);  // the header time-out is 0.75 seconds
      Loop.RunOne();
    }
    ASSERT_EQ(State(), "STATE_PauseAfterFailedLogin") << Out.str();
    EXPECT_NE(Out.str().find(") failed; next attempt in 5 seconds.\n"), std::string::npos);
    EXPECT_EQ(Out.str().find("Timed out"), std::string::npos) << "failed at once";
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
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() >= 7; })) << Out.str() << Client->Lines.size() << State() << Clock.Now();
  EXPECT_NE(Out.str().find("\nLost connection.  Attempting to reconnect...\n"), std::string::npos);
  for (size_t I = 0; I < 7; ++I) {
    EXPECT_EQ(Client->Lines[I].size(), 75u) << I;
    EXPECT_NE(Client->Verdicts[I], eSpotCheck::Length) << I;
  }
}

TEST_F(RelaySimTest, ASilentRelayIsLeftAfterAMinute) {
  cRelayOptions O;
  O.Fault = eRelayFault::Silent;
  O.FaultAfter = 3;
  cRunningRelay Relay(O);
  Start(Relay.Port());
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() == 3; }));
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
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() >= 4; }, 2000));
  for (size_t I = 0; I < 4; ++I) EXPECT_EQ(Client->Lines[I].size(), 75u) << I;
  EXPECT_LE(Client->bData.size(), cRBN_Filter::LongestLine + 1);
  EXPECT_EQ(State(), "STATE_ConnectedToRBN");
}

TEST_F(RelaySimTest, ReplaysAFileLineByLine) {
  char Name[] = "/tmp/relay_replay_XXXXXX";
  int Fd = mkstemp(Name);
  ASSERT_GE(Fd, 0);
  close(Fd);
  {
    std::ofstream F(Name);
    F << "DX de A-#: 1\r\nsecond line\n\nlast";
  }
  cRelayOptions O;
  std::string Error;
  EXPECT_TRUE(ApplyRelayOption("relay-replay", Name, O, Error)) << Error;
  std::remove(Name);
  cRunningRelay Relay(O);
  Start(Relay.Port());
  ASSERT_TRUE(RunUntil([&] { return Client->Lines.size() == 4; }));
  EXPECT_EQ(Client->Lines, (std::vector<std::string>{"DX de A-#: 1", "second line", "", "last"}));
}

TEST(RelayOptions, ReadsEveryOptionAndRefusesBadValues) {
  cRelayOptions O;
  std::string Error;
  EXPECT_TRUE(ApplyRelayOption("relay", "7300", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-prompt", "telnet", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-header", "welcome", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-fault", "flood", O, Error));
  EXPECT_EQ(O.Fault, eRelayFault::Flood);
  EXPECT_TRUE(ApplyRelayOption("relay-fault", "header-close", O, Error));
  EXPECT_EQ(O.Fault, eRelayFault::HeaderClose);
  EXPECT_TRUE(ApplyRelayOption("relay-fault", "huge-line", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-fault-after", "9", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-rate", "12.5", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-lines", "100", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-bad-share", "0.25", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-fault-connections", "2", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-header-delay", "2.5", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-huge-line", "5000", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-member-share", "0.01", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-q5z-share", "0.001", O, Error));
  EXPECT_EQ(O.Mix.MemberShare, 0.01);
  EXPECT_EQ(O.Mix.Q5zShare, 0.001);
  EXPECT_EQ(O.FaultConnections, 2);
  EXPECT_EQ(O.HeaderDelay, 2.5);
  EXPECT_EQ(O.HugeLineBytes, 5000);
  EXPECT_EQ(O.Port, 7300);
  EXPECT_EQ(O.Prompt, eRelayPrompt::TelnetWont);
  EXPECT_EQ(O.Header, eRelayHeader::Welcome);
  EXPECT_EQ(O.Fault, eRelayFault::HugeLine);
  EXPECT_EQ(O.FaultAfter, 9);
  EXPECT_EQ(O.Rate, 12.5);
  EXPECT_EQ(O.Lines, 100);
  EXPECT_EQ(O.BadShare, 0.25);
  for (auto [Name, Value] : {std::pair{"relay", "70000"},
                             {"relay", "x"},
                             {"relay-prompt", "ask"},
                             {"relay-fault", "crash"},
                             {"relay-rate", "-1"},
                             {"relay-bad-share", "2"},
                             {"relay-lines", "1.5"},
                             {"relay-fault-connections", "0"},
                             {"relay-header-delay", "soon"},
                             {"relay-huge-line", "0"},
                             {"relay-member-share", "1.5"},
                             {"relay-members", "/nonexistent/members.txt"},
                             {"relay-color", "1"}}) {
    Error.clear();
    EXPECT_FALSE(ApplyRelayOption(Name, Value, O, Error)) << Name << " " << Value;
    EXPECT_FALSE(Error.empty());
  }
}

TEST(RelayOptions, CallListsSkipBlankAndCommentLines) {
  char Name[] = "/tmp/relay_calls_XXXXXX";
  int Fd = mkstemp(Name);
  ASSERT_GE(Fd, 0);
  close(Fd);
  {
    std::ofstream F(Name);
    F << "# members\nK1ABC\r\n\n  W2DEF \nN3GH";
  }
  std::vector<std::string> Calls;
  std::string Error;
  EXPECT_TRUE(ReadCallList(Name, Calls, Error));
  std::remove(Name);
  EXPECT_EQ(Calls, (std::vector<std::string>{"K1ABC", "W2DEF", "N3GH"}));
}

}  // namespace
