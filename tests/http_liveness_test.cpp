// Web servers that never answer or answer too much, and names that take
// long to resolve: at start-up Spotwatch names the server (or says there is
// no network) and ends with 16 instead of hanging; a Sked Page that does so
// costs one quiet poll, polled beside the spots, which go on meanwhile.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "testing/sim_fixture.h"

namespace {

using tSteady = std::chrono::steady_clock;

double SecondsSince(tSteady::time_point Start) {
  return std::chrono::duration<double>(tSteady::now() - Start).count();
}

// The report lines of KL7EEE spots in Text (the relay sends nothing else),
// told from Sked Page lines by their spotter.
std::vector<std::string> SpotLines(const std::string& Text) {
  std::vector<std::string> Spots;
  for (std::string Line : SplitLines(Text)) {
    if (!Line.empty() && Line[0] == '\a') Line.erase(0, 1);
    if (Line.size() > 12 && Line[4] == 'Z' && Line.compare(6, 7, "KL7EEE ") == 0 &&
        Line.find(" by K1TTT(") != std::string::npos)
      Spots.push_back(Line);
  }
  return Spots;
}

// Reads what P prints until a spot line appears after what it has printed
// so far, or Seconds pass. True when one did.
bool ASpotFollows(cProcess& P, double Seconds) {
  const size_t Mark = P.Out().size();
  const tSteady::time_point From = tSteady::now();
  while (SpotLines(P.Out().substr(Mark)).empty() && SecondsSince(From) < Seconds) P.ReadFor(0.2);
  return !SpotLines(P.Out().substr(Mark)).empty();
}

// True when, for Seconds, P never goes Gap seconds without a spot line.
bool SpotsKeepComing(cProcess& P, double Seconds, double Gap) {
  const tSteady::time_point From = tSteady::now();
  while (SecondsSince(From) < Seconds)
    if (!ASpotFollows(P, Gap)) return false;
  return true;
}

// The most memory P has held so far (VmHWM), in MiB; -1 when unknown.
double PeakMiB(const cProcess& P) {
  std::ifstream Status("/proc/" + std::to_string(P.Pid()) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.rfind("VmHWM:", 0) == 0) return std::stod(Line.substr(6)) / 1024;
  return -1;
}

// What Spotwatch must not say about a Sked Page that stalls or floods.
void ExpectNothingAboutTheSkedPage(const std::string& Out) {
  for (const char* Text : {"Sked Page", "Problem parsing", "did not answer", "larger than",
                           "No apparent network"})
    EXPECT_EQ(Out.find(Text), std::string::npos) << Text << "\n" << Out;
}

// Interrupts P, which ends with 16 and has said nothing about the Sked Page.
void EndQuietAboutTheSkedPage(cProcess& P) {
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 16);
  ExpectNothingAboutTheSkedPage(R.Out);
}

// The lines of the simulator's log that begin with Prefix.
std::vector<std::string> LogLines(const std::string& Out, const std::string& Prefix) {
  std::vector<std::string> Found;
  for (const std::string& Line : SplitLines(Out))
    if (Line.rfind(Prefix, 0) == 0) Found.push_back(Line);
  return Found;
}

class HttpLivenessTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFiles(World.Path(), TinyWorldFiles());
    // A spot of KL7EEE (needed, heard 69 miles away) for every minute from
    // 1200Z to 1359Z, two a second once the relay streams.
    std::string Replay;
    for (int I = 0; I < 120; ++I)
      Replay += SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ",
                         fmt::format("{:02}{:02}Z", 12 + I / 60, I % 60)) +
                "\r\n";
    Spots = Scripts.Write("spots.txt", Replay);
    // Never served: a stalled or flooding Sked Page sends no snapshot.
    Snapshot = Scripts.Write("sked.json", R"([["KL7EEE","QRV"]])");
  }

  // Runs the start-up against a club web server with Fault; expects Line
  // (with {} for the port) after the first download's announcement, and 16.
  // ClubHost, when given, is the name under which Spotwatch looks the
  // server up, through the slow resolver.
  void ExpectStartUpEnds(const std::string& Fault, const std::string& Line,
                         const std::string& ClubHost = "") {
    WriteTinyHome(Home);
    cSimServer Sim(World.Path(), {"--fault", Fault});
    tEnvironment Environment = SpotwatchEnvironment(Sim.HttpPort());
    if (!ClubHost.empty()) {
      Environment.emplace_back("SPOTWATCH_CLUB_SERVER",
                               fmt::format("{}:{}", ClubHost, Sim.HttpPort()));
      Environment.emplace_back("LD_PRELOAD", SLOW_RESOLVER);
    }
    cProcessOptions O = SpotwatchOptions(Home, {"-i"}, Environment);
    O.TimeLimit = 40;
    cProcessResult R = RunProcess(O);
    EXPECT_FALSE(R.TimedOut);
    EXPECT_EQ(R.Status, 16);
    EXPECT_EQ(R.Out, "Spotwatch version 9.9.9\n\n"
                     "Retrieving QVRA award dates...\n" +
                         fmt::format(fmt::runtime(Line), Sim.HttpPort()) + "\n");
  }

  cTempDir World, Home, Scripts;
  std::string Spots, Snapshot;
};

TEST_F(HttpLivenessTest, ClubFileThatStallsEndsTheStartUpAfterFifteenSeconds) {
  const tSteady::time_point Start = tSteady::now();
  ExpectStartUpEnds("membership_data/qvradata.txt=stall",
                    "The server 127.0.0.1:{} did not answer in time.");
  EXPECT_GE(SecondsSince(Start), 14.5);
}

TEST_F(HttpLivenessTest, ClubFileLargerThan64MiBEndsTheStartUp) {
  ExpectStartUpEnds("membership_data/qvradata.txt=huge",
                    "The server 127.0.0.1:{} sent an answer larger than 64 MiB.");
}

// A club server whose name does not resolve in time is one that cannot be
// reached: the look-up is given up after 5 seconds.
TEST_F(HttpLivenessTest, ClubServerWhoseNameDoesNotResolveEndsTheStartUpAfterFiveSeconds) {
  const tSteady::time_point Start = tSteady::now();
  ExpectStartUpEnds("none.txt=404", "No apparent network connection.", "club.slow");
  EXPECT_GE(SecondsSince(Start), 4.5);
}

// A Sked Page that stalls is given up after 5 seconds without a byte, one
// that is slow is waited for; either way the spots go on meanwhile, and the
// slow page's lines come out together once its answer is in.
TEST_F(HttpLivenessTest, SpotsKeepComingWhileTheSkedPageTakesItsTime) {
  for (const char* Fault : {"stall", "slow"}) {
    SCOPED_TRACE(Fault);
    const bool Answers = std::string(Fault) == "slow";
    cTempDir RunHome;
    WriteTinyHome(RunHome, "SKED = {'ENABLED': True, 'CHECK_SECONDS': 1}\n");
    cSimServer Club(World.Path(),
                    {"--relay-replay", Spots, "--relay-rate", "2", "--sked-snapshots", Snapshot,
                     "--sked-fault", Fault, "--sked-slow", "3", "--verbose"},
                    true, true);
    cProcessOptions O = SpotwatchOptions(
        RunHome, {}, SpotwatchEnvironment(Club.HttpPort(), Club.RelayPort(), Club.SkedPort()));
    O.TimeLimit = 60;
    cProcess P(O);
    ASSERT_TRUE(P.WaitForOutput("1200Z+KL7EEE", 20)) << P.Out();
    // Longer than a poll, with its pause: spots every few seconds at most.
    EXPECT_TRUE(SpotsKeepComing(P, 9, 2.5)) << P.Out();

    if (!Answers) {
      EndQuietAboutTheSkedPage(P);
      std::vector<std::string> Stalls = LogLines(
          Club.Stop().Out, "spotwatch-sim: sked: GET get-status.php -> stalled until the client");
      ASSERT_FALSE(Stalls.empty());
      double Seconds = std::stod(Stalls[0].substr(Stalls[0].rfind('(') + 1));
      EXPECT_GE(Seconds, 4.5) << Stalls[0];
      EXPECT_LT(Seconds, 8) << Stalls[0];
      continue;
    }
    P.SendSignal(SIGINT);
    cProcessResult R = P.Finish();
    EXPECT_EQ(R.Status, 16);
    const std::vector<std::string> Lines = SplitLines(R.Out);
    int Blocks = 0;
    for (size_t I = 0; I < Lines.size(); ++I) {
      if (Lines[I] != "=========== QVRA Sked Page ============") continue;
      ++Blocks;
      ASSERT_LT(I + 2, Lines.size()) << R.Out;
      EXPECT_NE(Lines[I + 1].find(" KL7EEE ("), std::string::npos) << R.Out;
      EXPECT_NE(Lines[I + 1].find("; STATUS: QRV"), std::string::npos) << R.Out;
      EXPECT_EQ(Lines[I + 2], std::string(39, '=')) << R.Out;
    }
    EXPECT_GE(Blocks, 2) << R.Out;
  }
}

// A Sked Page server whose name takes long to resolve: each poll gives up
// on the look-up after 5 seconds, quietly, and the spots go on meanwhile;
// a look-up that answers in time is a poll like any other.
TEST_F(HttpLivenessTest, SpotsKeepComingWhileTheSkedPagesNameResolvesSlowly) {
  for (const char* Seconds : {"3600", "2"}) {
    SCOPED_TRACE(Seconds);
    const bool Resolves = std::string(Seconds) == "2";
    cTempDir RunHome;
    WriteTinyHome(RunHome, "SKED = {'ENABLED': True, 'CHECK_SECONDS': 1}\n");
    cSimServer Club(World.Path(),
                    {"--relay-replay", Spots, "--relay-rate", "2", "--sked-snapshots", Snapshot},
                    true, true);
    tEnvironment Environment =
        SpotwatchEnvironment(Club.HttpPort(), Club.RelayPort(), Club.SkedPort());
    Environment.emplace_back("SPOTWATCH_SKED_SERVER", fmt::format("sked.slow:{}", Club.SkedPort()));
    Environment.emplace_back("LD_PRELOAD", SLOW_RESOLVER);
    Environment.emplace_back("SLOW_RESOLVER_SECONDS", Seconds);
    cProcessOptions O = SpotwatchOptions(RunHome, {}, Environment);
    O.TimeLimit = 60;
    cProcess P(O);
    ASSERT_TRUE(P.WaitForOutput("1200Z+KL7EEE", 20)) << P.Out();
    EXPECT_TRUE(SpotsKeepComing(P, 8, 2.5)) << P.Out();
    if (!Resolves) {
      EndQuietAboutTheSkedPage(P);
      continue;
    }
    P.SendSignal(SIGINT);
    cProcessResult R = P.Finish();
    EXPECT_EQ(R.Status, 16);
    EXPECT_NE(R.Out.find("=========== QVRA Sked Page ============"), std::string::npos) << R.Out;
  }
}

// A Sked Page answer too large to take or nested too deep to read: every
// poll is dropped, quietly when too large, with the usual parsing message
// when within 1 MiB; the spots keep coming, and Spotwatch's memory stays
// near that of a run with a well-formed page (reading 32 MiB of "[" as
// JSON would take over 1 GB, and 1 MiB of it some 40 MB).
TEST_F(HttpLivenessTest, SkedPagesTooLargeOrTooDeepCostLittleAndWatchingGoesOn) {
  const std::string Almost1MiB = std::to_string((1 << 20) - 1024);
  const struct {
    const char* Name;
    std::vector<std::string> Sked;  // the Sked Page's options
    std::string Served;             // the simulator's line for each poll
    bool Problem;                   // each poll says it could not parse the answer
  } Cases[] = {
      {"well-formed", {}, "GET get-status.php -> 200 (", false},
      {"65 MiB", {"--sked-fault", "huge"}, "GET get-status.php -> 200, huge:", false},
      {"32 MiB of [", {"--sked-fault", "nested"}, "GET get-status.php -> 200 (33554432 bytes)",
       false},
      {"just under 1 MiB of [",
       {"--sked-fault", "nested", "--sked-nested-bytes", Almost1MiB},
       "GET get-status.php -> 200 (" + Almost1MiB + " bytes)", true},
  };
  double Normal = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    cTempDir RunHome;
    WriteTinyHome(RunHome, "SKED = {'ENABLED': True, 'CHECK_SECONDS': 1}\n");
    std::vector<std::string> Options = {"--relay-replay", Spots,    "--relay-rate", "2",
                                        "--sked-snapshots", Snapshot, "--verbose"};
    Options.insert(Options.end(), C.Sked.begin(), C.Sked.end());
    cSimServer Club(World.Path(), Options, true, true);
    cProcessOptions O = SpotwatchOptions(
        RunHome, {}, SpotwatchEnvironment(Club.HttpPort(), Club.RelayPort(), Club.SkedPort()));
    O.TimeLimit = 60;
    cProcess P(O);
    ASSERT_TRUE(P.WaitForOutput("1200Z+KL7EEE", 20)) << P.Out();
    EXPECT_TRUE(SpotsKeepComing(P, 6, 2.5)) << P.Out();

    const double Peak = PeakMiB(P);
    ASSERT_GT(Peak, 0);
    // Reading the 32 MiB page would take over a gigabyte, and even the
    // page just under 1 MiB takes some 80 MiB when read without a limit on
    // nesting; the margin leaves room for a sanitizer's build, which holds
    // freed blocks back for a while (about 30 MiB more here).
    if (Normal == 0)
      Normal = Peak;
    else
      EXPECT_LT(Peak, Normal + 48) << "a well-formed page took " << Normal << " MiB";

    P.SendSignal(SIGINT);
    cProcessResult R = P.Finish();
    EXPECT_EQ(R.Status, 16);
    const std::string Polls = Club.Stop().Out;
    EXPECT_GE(LogLines(Polls, "spotwatch-sim: sked: " + C.Served).size(), 3u) << Polls;
    if (C.Name == std::string("well-formed")) continue;
    if (!C.Problem) {
      ExpectNothingAboutTheSkedPage(R.Out);
      continue;
    }
    const std::string Kept = std::string(4096, '[') + "...";
    const std::vector<std::string> Problems =
        LogLines(R.Out, "*** Problem parsing data sent from the QVRA Sked Page: '");
    EXPECT_GE(Problems.size(), 3u) << R.Out;
    for (const std::string& Line : Problems)
      EXPECT_EQ(Line, "*** Problem parsing data sent from the QVRA Sked Page: '" + Kept + "'.");
    EXPECT_EQ(ReadFile(RunHome.Path() + "/DEBUG.txt").substr(0, Kept.size() + 1), Kept + "\n");
  }
}

}  // namespace
