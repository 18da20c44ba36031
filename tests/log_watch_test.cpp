// The contact log while Spotwatch runs: a log that never stops changing,
// a named pipe in its place, the turn of a month, and a log that cannot be
// read at the start or is saved in another format.

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/adif_contents.h"
#include "testing/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using tSteady = std::chrono::steady_clock;

double SecondsSince(tSteady::time_point Start) {
  return std::chrono::duration<double>(tSteady::now() - Start).count();
}

const std::string Changing = "'log.adi' file is changing. Waiting for write to finish...\n";

class LogWatchTest : public testing::Test {
 protected:
  void SetUp() override { WriteFiles(World.Path(), TinyWorldFiles()); }

  // Spotwatch watching a relay that sends one spot of KL7EEE (needed,
  // heard 69 miles away) a second, numbered by the minute of its time:
  // 1200Z, 1201Z, ...; returned once the first is reported. Started is when
  // the program was started.
  std::unique_ptr<cProcess> WatchASpotASecond() {
    WriteTinyHome(Home);
    std::string Replay;
    for (int I = 0; I < 60; ++I)
      Replay +=
          SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", fmt::format("12{:02}Z", I)) +
          "\r\n";
    Sim = std::make_unique<cSimServer>(
        World.Path(),
        std::vector<std::string>{"--relay-replay", Scripts.Write("spots.txt", Replay),
                                 "--relay-rate", "1"},
        true);
    Started = tSteady::now();
    cProcessOptions O =
        SpotwatchOptions(Home, {}, SpotwatchEnvironment(Sim->HttpPort(), Sim->RelayPort()));
    O.TimeLimit = 60;
    auto P = std::make_unique<cProcess>(O);
    EXPECT_TRUE(P->WaitForOutput("1200Z+KL7EEE", 15)) << P->Out();
    return P;
  }

  cTempDir World, Home, Scripts;
  std::unique_ptr<cSimServer> Sim;
  tSteady::time_point Started;
};

TEST_F(LogWatchTest, ALogThatNeverHoldsStillIsReadAfterTenSecondsWhileSpotsGoOn) {
  std::unique_ptr<cProcess> Watching = WatchASpotASecond();
  ASSERT_FALSE(HasFailure());
  cProcess& P = *Watching;

  // A slow logging program: a few bytes every 0.3 seconds for 20 seconds.
  std::atomic<bool> Stop = false;
  std::thread Writer([&] {
    const tSteady::time_point From = tSteady::now();
    while (!Stop && SecondsSince(From) < 20) {
      std::ofstream(Home.Path() + "/log.adi", std::ios::app)
          << "<CALL:6>DL1ZZZ <QSO_DATE:8>20260310 <TIME_ON:4>1300 <MODE:2>CW <EOR>\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  struct cJoin {
    std::atomic<bool>& Stop;
    std::thread& Writer;
    ~cJoin() {
      Stop = true;
      Writer.join();
    }
  } Join{Stop, Writer};

  // Noticed at the next check, read as it is ten seconds later; spots are
  // reported meanwhile.
  ASSERT_TRUE(P.WaitForOutput(Changing, 5)) << P.Out();
  const size_t Noticed = P.Out().find(Changing);
  const std::string Refreshed = TinyReadingLines() + TinyProgress();
  const size_t Read = WaitForOutputAfter(P, Noticed, Refreshed, 13);
  ASSERT_NE(Read, std::string::npos) << P.Out();
  const std::string Settling = P.Out().substr(Noticed, Read - Noticed);
  EXPECT_GE(SplitLines(Settling).size(), 6u) << Settling;
  EXPECT_NE(Settling.find(" KL7EEE "), std::string::npos) << Settling;

  // The relay sent spot N about N + 1 seconds after the login, which came
  // after the program was started: this one left the relay after the
  // refresh.
  const int Later = static_cast<int>(std::ceil(SecondsSince(Started)));
  ASSERT_LT(Later, 60);
  EXPECT_TRUE(P.WaitForOutput(fmt::format("\n12{:02}Z KL7EEE", Later), 20)) << P.Out();

  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, 16);
}

// Nothing ever writes to the pipe: reading it would wait for ever.
TEST_F(LogWatchTest, APipeInTheLogsPlaceIsSaidOnceAndHoldsNothingUp) {
  std::unique_ptr<cProcess> Watching = WatchASpotASecond();
  ASSERT_FALSE(HasFailure());
  cProcess& P = *Watching;

  const std::string Log = Home.Path() + "/log.adi";
  ASSERT_TRUE(fs::remove(Log));
  ASSERT_EQ(mkfifo(Log.c_str(), 0644), 0);
  const std::string Unreadable =
      "'log.adi' cannot be read: Not a regular file; keeping the contacts read before.\n";
  ASSERT_TRUE(P.WaitForOutput(Unreadable, 5)) << P.Out();
  const size_t Said = P.Out().find(Unreadable);

  // Spots go on through more checks of the log (every 3 seconds): this one
  // left the relay at least four seconds after the line.
  const int Later = static_cast<int>(std::ceil(SecondsSince(Started))) + 4;
  ASSERT_LT(Later, 60);
  ASSERT_TRUE(P.WaitForOutput(fmt::format("\n12{:02}Z KL7EEE", Later), 15)) << P.Out();
  const std::string WhilePipe = P.Out().substr(Said);
  EXPECT_EQ(WhilePipe.find(Unreadable, 1), std::string::npos) << WhilePipe;
  EXPECT_EQ(WhilePipe.find("Reading QSOs"), std::string::npos) << WhilePipe;

  // The log is put back, with a contact more, and read.
  Home.Write("log.new", TinyLog() + Kl7eeeRecord);
  fs::rename(Home.Path() + "/log.new", Log);
  const size_t Noticed = WaitForOutputAfter(P, Said, Changing, 5);
  ASSERT_NE(Noticed, std::string::npos) << P.Out();
  ASSERT_NE(WaitForOutputAfter(P, Noticed, TinyReadingLines() + TinyProgress(true), 10),
            std::string::npos)
      << P.Out();

  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, 16);
}

TEST_F(LogWatchTest, TheTurnOfTheMonthStartsBragAfresh) {
  // N4CCC, worked on 2 March 2026, counts for March's Brag.
  WriteTinyHome(Home, "GOALS = 'BRAG'\n");
  cSimServer Sim(World.Path());
  tEnvironment Environment = SpotwatchEnvironment(Sim.HttpPort());
  Environment.emplace_back("SPOTWATCH_TEST_CLOCK", "2026-03-31T23:59:50");
  cProcessOptions O = SpotwatchOptions(Home, {"-i"}, Environment);
  O.KeepInputOpen = true;
  O.Input = "n4ccc\n";
  cProcess P(O);
  const std::string Answer = "  N4CCC - (200000      Carol      FL); ";
  const std::string Before =
      "Total worked towards March Brag: 1\n\n" + std::string(InteractiveGreeting) + "\n" + Answer +
      "You don't need to work each other.\n\n> ";
  ASSERT_TRUE(P.WaitForOutput(Before, 10)) << P.Out();
  // The program's clock started before this answer: ten seconds on, it is
  // past midnight.
  const tSteady::time_point Answered = tSteady::now();
  const std::string BragFile = Home.Path() + "/QSOs/K1ABC-BRAG.txt";
  EXPECT_EQ(ReadFile(BragFile), "1    2026-03-02  200000  N4CCC  7.055\n");
  std::this_thread::sleep_for(std::chrono::duration<double>(10.5 - SecondsSince(Answered)));

  P.Write("n4ccc\n");
  const std::string After = Before + TinyReadingLines() +
                            "\n"
                            "GOAL: BRAG\n"
                            "TARGETS: C, T\n"
                            "BANDS: 40, 20, 10\n"
                            "\n"
                            "Total worked towards April Brag: 0\n"
                            "\n" +
                            Answer + "YOU need them for BRAG\n\n> ";
  ASSERT_TRUE(P.WaitForOutput(After, 10)) << P.Out();
  EXPECT_EQ(ReadFile(BragFile), "");
  P.Write("q\n");
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 0);
  EXPECT_TRUE(R.Out.ends_with(After)) << R.Out;
}

TEST_F(LogWatchTest, ALogThatCannotBeReadAtTheStartTouchesNoAwardFile) {
  WriteTinyHome(Home);
  fs::remove(Home.Path() + "/log.adi");
  fs::create_directory(Home.Path() + "/log.adi");
  // Award files of an earlier run.
  const std::string C = "1     2015-02-01   K3BBB\n";
  const std::string Brag = "1    2026-03-02  200000  N4CCC  7.055\n";
  fs::create_directory(Home.Path() + "/QSOs");
  Home.Write("QSOs/K1ABC-C.txt", C);
  Home.Write("QSOs/K1ABC-BRAG.txt", Brag);
  cSimServer Sim(World.Path());
  cProcessResult R = RunProcess(SpotwatchOptions(Home, {}, SpotwatchEnvironment(Sim.HttpPort())));
  EXPECT_EQ(R.Status, 16);
  EXPECT_TRUE(R.Out.ends_with("Reading QSOs from log.adi...\n"
                              "'log.adi' cannot be read: Is a directory.\n"))
      << R.Out;
  std::vector<std::string> Files;
  for (const auto& Entry : fs::directory_iterator(Home.Path() + "/QSOs"))
    Files.push_back(Entry.path().filename().string());
  std::sort(Files.begin(), Files.end());
  EXPECT_EQ(Files, (std::vector<std::string>{"K1ABC-BRAG.txt", "K1ABC-C.txt"}));
  EXPECT_EQ(ReadFile(Home.Path() + "/QSOs/K1ABC-C.txt"), C);
  EXPECT_EQ(ReadFile(Home.Path() + "/QSOs/K1ABC-BRAG.txt"), Brag);
}

// A real export saved as UTF-16 (as Windows PowerShell's ">" writes it), or
// a Cabrillo log, is named in one line, not printed as one skipped record of
// megabytes; the start ends with 16 before any award file is written.
TEST_F(LogWatchTest, ALogInAnotherFormatAtTheStartIsSaidInOneLine) {
  // A log of some size, so that one printed as a skipped record would show.
  std::string Sample = TinyLog();
  for (int I = 0; I < 6; ++I) Sample += Sample.substr(Sample.find("<EOH>") + 6);
  const struct {
    const char* What;
    std::string Log, Line;
  } Cases[] = {
      {"UTF-16", Utf16(Sample),
       "'log.adi' is UTF-16 text, not ADIF: save it as ADIF (UTF-8 or ASCII).\n"},
      {"Cabrillo", "START-OF-LOG: 3.0\nQSO: 7030 CW 2024-01-01 1200 K1ABC 599 K3BBB 599\n",
       "'log.adi' is a Cabrillo file, not ADIF: export the log as ADIF.\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    WriteTinyHome(Home);
    fs::remove_all(Home.Path() + "/QSOs");
    Home.Write("log.adi", C.Log);
    cSimServer Sim(World.Path());
    cProcessResult R =
        RunProcess(SpotwatchOptions(Home, {}, SpotwatchEnvironment(Sim.HttpPort())));
    EXPECT_EQ(R.Status, 16);
    EXPECT_TRUE(R.Out.ends_with("Reading QSOs from log.adi...\n" + C.Line)) << R.Out;
    EXPECT_LT(R.Out.size(), 4096u);
    EXPECT_FALSE(fs::exists(Home.Path() + "/QSOs"));
  }
}

}  // namespace
