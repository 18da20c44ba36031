// Web servers that never answer or answer too much: at start-up Spotwatch
// names the server and ends with 16 instead of hanging; a Sked Page that
// does so costs one quiet poll while watching goes on.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "testing/sim_fixture.h"

namespace {

using tSteady = std::chrono::steady_clock;

double SecondsSince(tSteady::time_point Start) {
  return std::chrono::duration<double>(tSteady::now() - Start).count();
}

// The report lines of KL7EEE spots in Text (the relay sends nothing else).
std::vector<std::string> SpotLines(const std::string& Text) {
  std::vector<std::string> Spots;
  for (std::string Line : SplitLines(Text)) {
    if (!Line.empty() && Line[0] == '\a') Line.erase(0, 1);
    if (Line.size() > 12 && Line[4] == 'Z' && Line.compare(6, 7, "KL7EEE ") == 0)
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
  void ExpectStartUpEnds(const std::string& Fault, const std::string& Line) {
    WriteTinyHome(Home);
    cSimServer Sim(World.Path(), {"--fault", Fault});
    cProcessOptions O = SpotwatchOptions(Home, {"-i"}, SpotwatchEnvironment(Sim.HttpPort()));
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

// Spots flow while the Sked Page cannot be reached (no word about it);
// then a Sked Page that stalls appears on that port. The next poll holds
// the spots back until it gives up, quietly, and then they are reported.
TEST_F(HttpLivenessTest, SkedPageThatStallsHoldsTheSpotsBackOnlyForAWhile) {
  WriteTinyHome(Home, "SKED = {'ENABLED': True, 'CHECK_SECONDS': 1}\n");
  int SkedPort = 0;
  {
    cSimServer Probe(World.Path(), {"--sked-snapshots", Snapshot}, false, true);
    SkedPort = Probe.SkedPort();
  }
  cSimServer Club(World.Path(), {"--relay-replay", Spots, "--relay-rate", "2"}, true);
  cProcessOptions O = SpotwatchOptions(
      Home, {}, SpotwatchEnvironment(Club.HttpPort(), Club.RelayPort(), SkedPort));
  O.TimeLimit = 60;
  cProcess P(O);
  ASSERT_TRUE(P.WaitForOutput("1200Z+KL7EEE", 20)) << P.Out();

  cSimServer Sked(World.Path(),
                  {"--sked", std::to_string(SkedPort), "--sked-snapshots", Snapshot,
                   "--sked-fault", "stall", "--verbose"},
                  false, true);
  // Polls come every second: by now one has begun and stalls, and nothing
  // can be printed until it ends.
  P.ReadFor(3);
  EXPECT_TRUE(ASpotFollows(P, 30)) << P.Out();

  EndQuietAboutTheSkedPage(P);
  // The first stalled poll was given up by Spotwatch after its 15 seconds.
  std::vector<std::string> Stalls =
      LogLines(Sked.Stop().Out,
               "spotwatch-sim: sked: GET get-status.php -> stalled until the client closed");
  ASSERT_FALSE(Stalls.empty());
  double Seconds = std::stod(Stalls[0].substr(Stalls[0].rfind('(') + 1));
  EXPECT_GE(Seconds, 14.5) << Stalls[0];
}

// Every poll of a Sked Page that floods is dropped without a word; the
// spots keep coming.
TEST_F(HttpLivenessTest, SkedPageLargerThan64MiBIsIgnoredAndWatchingGoesOn) {
  WriteTinyHome(Home, "SKED = {'ENABLED': True, 'CHECK_SECONDS': 2}\n");
  cSimServer Club(World.Path(),
                  {"--relay-replay", Spots, "--relay-rate", "2", "--sked-snapshots", Snapshot,
                   "--sked-fault", "huge", "--verbose"},
                  true, true);
  cProcessOptions O = SpotwatchOptions(
      Home, {}, SpotwatchEnvironment(Club.HttpPort(), Club.RelayPort(), Club.SkedPort()));
  O.TimeLimit = 60;
  cProcess P(O);
  ASSERT_TRUE(P.WaitForOutput("1200Z+KL7EEE", 20)) << P.Out();
  // Two more polls, and spots after them.
  P.ReadFor(5);
  EXPECT_TRUE(ASpotFollows(P, 20)) << P.Out();

  EndQuietAboutTheSkedPage(P);
  const std::string Polls = Club.Stop().Out;
  EXPECT_GE(LogLines(Polls, "spotwatch-sim: sked: GET get-status.php -> 200, huge:").size(), 3u)
      << Polls;
}

}  // namespace
