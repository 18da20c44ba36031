// Spotwatch built for another system, run beside the Linux program on this
// one against the simulator and the tiny club of the other whole-program
// tests: the same console bytes, the same award files, the same spots.
// The program is named by SPOTWATCH_CROSS_PROGRAM and what runs it by
// SPOTWATCH_CROSS_RUNNER (spotwatch.exe and Wine, set by
// scripts/test-windows with Wine's own variables; an ARM spotwatch and
// qemu, set by scripts/test-arm); without a program every test here is
// skipped, and without a runner the program is started itself.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testing/loopback_client.h"
#include "testing/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string Variable(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}

class CrossBuildTest : public testing::Test {
 protected:
  void SetUp() override {
    Program = Variable("SPOTWATCH_CROSS_PROGRAM");
    Runner = Variable("SPOTWATCH_CROSS_RUNNER");
    if (Program.empty()) GTEST_SKIP() << "SPOTWATCH_CROSS_PROGRAM names no program";
    ASSERT_TRUE(fs::exists(Program)) << Program;
    WriteFiles(World.Path(), TinyWorldFiles());
  }

  // The same run as Linux's, with the other build in its place.
  cProcessOptions Other(cProcessOptions O) const {
    if (Runner.empty()) {
      O.Program = Program;
    } else {
      O.Arguments.insert(O.Arguments.begin(), Program);
      O.Program = Runner;
    }
    // Wine's first start in a fresh prefix takes a while.
    O.TimeLimit = 90;
    return O;
  }

  // Every award file of a home folder, by name.
  static std::map<std::string, std::string> AwardFiles(const cTempDir& Home) {
    std::map<std::string, std::string> Files;
    for (const auto& Entry : fs::directory_iterator(Home.Path() + "/QSOs"))
      Files[Entry.path().filename().string()] = ReadFile(Entry.path().string());
    return Files;
  }

  std::string Program, Runner;
  cTempDir World, LinuxHome, OtherHome;
};

const std::string LookUps = "wa5ddd, kh6iii\n400000T 300c 99999\nzz9zz k1abc\nkl7eee\n";

TEST_F(CrossBuildTest, LookUpsPrintTheSameBytesAndWriteTheSameAwardFiles) {
  cSimServer Sim(World.Path());
  WriteTinyHome(LinuxHome);
  WriteTinyHome(OtherHome);
  cProcessOptions Linux = SpotwatchOptions(LinuxHome, {"-i"}, SpotwatchEnvironment(Sim.HttpPort()));
  Linux.Input = LookUps;
  cProcessOptions Cross = Other(
      SpotwatchOptions(OtherHome, {"-i"}, SpotwatchEnvironment(Sim.HttpPort())));
  Cross.Input = LookUps;

  cProcessResult L = RunProcess(Linux);
  cProcessResult W = RunProcess(Cross);
  ASSERT_EQ(L.Status, 0) << L.Out;
  EXPECT_FALSE(W.TimedOut);
  EXPECT_EQ(W.Status, 0) << W.Out << W.Err;
  // Start-up through the downloads, the tally and the greeting, then one
  // answer per look-up line and the end of input: byte for byte, "\n" and
  // all.
  EXPECT_EQ(W.Out.substr(0, TinyStartup().size()), TinyStartup());
  EXPECT_NE(W.Out.find("  KH6III - (  900 Sx2  Ian        HI); YOU need them for"),
            std::string::npos);
  EXPECT_EQ(W.Out, L.Out);

  const std::map<std::string, std::string> LinuxFiles = AwardFiles(LinuxHome);
  ASSERT_EQ(LinuxFiles.size(), 9u);
  EXPECT_EQ(AwardFiles(OtherHome), LinuxFiles);
}

// The copies of the downloads are kept in cache/ beside the award files, as
// on Linux, and stand in for the servers when they are down.
TEST_F(CrossBuildTest, AStartWithTheWebServerDownUsesTheSavedCopies) {
  WriteTinyHome(OtherHome);
  {
    cSimServer Sim(World.Path());
    cProcessOptions First =
        Other(SpotwatchOptions(OtherHome, {"-i"}, SpotwatchEnvironment(Sim.HttpPort())));
    First.Input = "q\n";
    cProcessResult R = RunProcess(First);
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
  }
  ASSERT_TRUE(fs::exists(OtherHome.Path() + "/cache/centurionlist.txt"));
  tEnvironment Down = SpotwatchEnvironment(0);
  Down.emplace_back("SPOTWATCH_TEST_CLOCK", "2026-03-10T18:45:00");
  cProcessOptions Second = Other(SpotwatchOptions(OtherHome, {"-i"}, Down));
  Second.Input = "kl7eee\n";
  cProcessResult R = RunProcess(Second);
  EXPECT_EQ(R.Status, 0) << R.Out << R.Err;
  EXPECT_NE(R.Out.find("Retrieving QVRA award dates...\n"
                       "Using the copy of 13:30Z 10 Mar 2026 (5 hours old): the server did not answer.\n"),
            std::string::npos)
      << R.Out;
  EXPECT_NE(R.Out.find("  KL7EEE - "), std::string::npos) << R.Out;
}

// A free port on loopback: one a listener had a moment ago.
int FreePort() {
  int Socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof A;
  int Port = 0;
  if (bind(Socket, reinterpret_cast<sockaddr*>(&A), Length) == 0 &&
      getsockname(Socket, reinterpret_cast<sockaddr*>(&A), &Length) == 0)
    Port = ntohs(A.sin_port);
  close(Socket);
  return Port;
}

// Reads from Socket onto Got until Done(Got) or Seconds pass; whether done.
bool ReadUntil(int Socket, std::string& Got, const std::function<bool(const std::string&)>& Done,
               double Seconds) {
  const auto Until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(Seconds));
  char Buffer[4096];
  while (!Done(Got)) {
    if (std::chrono::steady_clock::now() >= Until) return false;
    const ssize_t Read = recv(Socket, Buffer, sizeof Buffer, 0);
    if (Read > 0)
      Got.append(Buffer, static_cast<size_t>(Read));
    else if (Read == 0)
      return Done(Got);
  }
  return true;
}

// The whole DX cluster line among the lines received that holds Columns
// from column 16 on, the frequency's ("  7055.0  KL7EEE "); empty when
// there is none.
std::string DxLineWith(const std::string& Got, std::string_view Columns) {
  for (size_t At = 0, End; (End = Got.find("\r\n", At)) != std::string::npos; At = End + 2) {
    const std::string_view Line = std::string_view(Got).substr(At, End - At);
    if (Line.starts_with("DX de ") && Line.size() > 16 && Line.substr(16).starts_with(Columns))
      return std::string(Line);
  }
  return {};
}

// The band map of the other build serves the page Linux's does.
TEST_F(CrossBuildTest, TheBandMapServesTheSamePage) {
  cSimServer Sim(World.Path());
  auto Serve = [&](const cTempDir& Home, bool IsOther) {
    const int Port = FreePort();
    WriteTinyHome(Home, fmt::format("BAND_MAP = {{'ENABLED': True, 'PORT': {}}}\n"
                                    "SKED = {{'ENABLED': False, 'CHECK_SECONDS': 60}}\n",
                                    Port));
    cProcessOptions O = SpotwatchOptions(Home, {}, SpotwatchEnvironment(Sim.HttpPort()));
    if (IsOther) O = Other(O);
    cProcess P(O);
    EXPECT_TRUE(P.WaitForOutput(fmt::format("Band map: http://127.0.0.1:{}/\nRunning...\n", Port),
                                IsOther ? 60 : 20))
        << P.Out();
    std::map<std::string, std::string> Pages;
    for (const char* Path : {"/", "/app.js", "/style.css", "/snapshot"})
      Pages[Path] = sim_test::SendAndReadToClose(
          Port, fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n",
                            Path, Port));
    P.SendSignal(SIGINT);
    EXPECT_EQ(P.Finish().Status, 16);
    return Pages;
  };
  auto Body = [](const std::string& Answer) {
    const size_t End = Answer.find("\r\n\r\n");
    return End == std::string::npos ? std::string() : Answer.substr(End + 4);
  };
  const auto L = Serve(LinuxHome, false);
  const auto W = Serve(OtherHome, true);
  for (const auto& [Path, Answer] : W) {
    SCOPED_TRACE(Path);
    EXPECT_EQ(Answer.rfind("HTTP/1.1 200 ", 0), 0u) << Answer;
    EXPECT_NE(Answer.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  }
  // The script and the style byte for byte; the page differs only in its
  // secret, and the state is the same club's.
  EXPECT_EQ(Body(W.at("/app.js")), Body(L.at("/app.js")));
  EXPECT_EQ(Body(W.at("/style.css")), Body(L.at("/style.css")));
  EXPECT_EQ(Body(W.at("/")).size(), Body(L.at("/")).size());
  EXPECT_NE(Body(W.at("/snapshot")).find("K1ABC"), std::string::npos) << W.at("/snapshot");
}

// ADI_FILE as a Windows user writes it: a drive letter and backslashes
// (Wine's drive Z: is the Linux root).
TEST_F(CrossBuildTest, ALogNamedWithADriveLetterAndBackslashesIsRead) {
  if (!Program.ends_with(".exe")) GTEST_SKIP() << "drive letters are for Windows programs";
  cSimServer Sim(World.Path());
  WriteTinyHome(LinuxHome);
  std::string Path = "Z:" + OtherHome.Path() + "/log.adi";
  for (char& C : Path)
    if (C == '/') C = '\\';
  WriteTinyHome(OtherHome, "ADI_FILE = r'" + Path + "'\n");

  cProcessOptions Linux = SpotwatchOptions(LinuxHome, {"-i"}, SpotwatchEnvironment(Sim.HttpPort()));
  cProcessResult L = RunProcess(Linux);
  cProcessResult W = RunProcess(
      Other(SpotwatchOptions(OtherHome, {"-i"}, SpotwatchEnvironment(Sim.HttpPort()))));
  ASSERT_EQ(L.Status, 0) << L.Out;
  EXPECT_EQ(W.Status, 0) << W.Out << W.Err;
  std::string Out = W.Out;
  const std::string From = "Reading QSOs from " + Path + "...";
  ASSERT_NE(Out.find(From), std::string::npos) << Out;
  Out.replace(Out.find(From), From.size(), "Reading QSOs from log.adi...");
  EXPECT_EQ(Out, L.Out);
  EXPECT_EQ(AwardFiles(OtherHome), AwardFiles(LinuxHome));
}

// Watching: the relay's spots are judged and reported as on Linux, a
// logger logged in to the spot server gets them as the Linux program's
// lines, and Ctrl-C ends the program with 16.
TEST_F(CrossBuildTest, WatchingReportsTheRelaysSpotsAsLinuxDoes) {
  cTempDir Scripts;
  std::string Feed;
  for (const std::string& Line : {
           SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", "1201Z"),
           SpotLine("KB1FAR", "7055.0", "K1ABC", "CW", 9, 18, "CQ", "1202Z"),
           SpotLine("DL9XX", "28050.0", "N4CCC", "CW", 12, 25, "CQ", "1203Z"),
           SpotLine("W1NT", "7040.0", "N6GGG", "CW", 17, 36, "CQ", "1204Z"),
           std::string("DX de garbage"),
           SpotLine("VE1ABC-3", "7054.96", "KL7EEE", "CW", 8, 24, "CQ", "1206Z"),
       })
    Feed += Line + "\r\n";
  const std::string Replay = Scripts.Write("feed.txt", Feed);
  const std::string Config = "SKED = {'ENABLED': False, 'CHECK_SECONDS': 60}\n"
                             "FRIENDS = 'N4CCC'\n"
                             "LOG_BAD_SPOTS = True\n";
  const int LinuxPort = FreePort(), OtherPort = FreePort();
  auto SpotServer = [](int Port) {
    return fmt::format("SPOT_SERVER = {{'ENABLED': True, 'PORT': {}, 'BIND': '127.0.0.1'}}\n",
                       Port);
  };
  WriteTinyHome(LinuxHome, Config + SpotServer(LinuxPort));
  WriteTinyHome(OtherHome, Config + SpotServer(OtherPort));
  const std::string Last =
      "1206Z KL7EEE (  500      Eve        AK) on   7055.0 by VE1ABC-3(2mi, 8dB); YOU need them "
      "for C,WAS,Px3(new +500); THEY need you for C\n";

  // What the logger received: the whole DX line of the last spot.
  const std::string_view Columns = "  7055.0  KL7EEE ";
  std::string LinuxLine, OtherLine;
  auto Watch = [&](const cTempDir& Home, bool IsOther) {
    // A spot a second, so that the logger is in before the last one.
    cSimServer Sim(World.Path(), {"--relay-replay", Replay, "--relay-rate", "1"}, true);
    cProcessOptions O = SpotwatchOptions(Home, {"-l", "spots.log"},
                                         SpotwatchEnvironment(Sim.HttpPort(), Sim.RelayPort()));
    if (IsOther) O = Other(O);
    const int Port = IsOther ? OtherPort : LinuxPort;
    cProcess P(O);
    EXPECT_TRUE(P.WaitForOutput(fmt::format("Spot server: telnet 127.0.0.1:{}\nRunning...\n", Port),
                                IsOther ? 60 : 20))
        << P.Out();
    // A logger logs in as the program's user, after the prompt.
    std::string Got;
    const int Logger = sim_test::ConnectLoopback(Port, {0, 200000});
    EXPECT_GE(Logger, 0);
    EXPECT_TRUE(ReadUntil(
        Logger, Got, [](const std::string& G) { return G == "Please enter your call: "; }, 20))
        << Got;
    send(Logger, "K1ABC\r\n", 7, MSG_NOSIGNAL);
    EXPECT_TRUE(ReadUntil(
        Logger, Got, [](const std::string& G) { return G.ends_with(" >\r\n"); }, 20))
        << Got;
    EXPECT_TRUE(P.WaitForOutput(Last, IsOther ? 60 : 20)) << P.Out();
    ReadUntil(
        Logger, Got, [&](const std::string& G) { return !DxLineWith(G, Columns).empty(); }, 20);
    close(Logger);
    (IsOther ? OtherLine : LinuxLine) = DxLineWith(Got, Columns);
    EXPECT_NE(IsOther ? OtherLine : LinuxLine, "") << Got;
    // The spot log and the bad-spot log are written just after the line.
    const std::string LastLogged = Last.substr(0, Last.size() - 1);
    for (int I = 0;
         I < 500 && ReadFile(Home.Path() + "/spots.log").find(LastLogged) == std::string::npos; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    P.SendSignal(SIGINT);
    return P.Finish();
  };
  cProcessResult L = Watch(LinuxHome, false);
  cProcessResult W = Watch(OtherHome, true);
  ASSERT_EQ(L.Status, 16) << L.Out;
  EXPECT_FALSE(W.TimedOut);
  EXPECT_EQ(W.Status, 16) << W.Out << W.Err;

  // Up to the connection line the output is the same; the port differs.
  std::string Start = TinyWatchingStart();
  Start.insert(Start.find("Running...\n"),
               fmt::format("Spot server: telnet 127.0.0.1:{}\n", OtherPort));
  EXPECT_EQ(W.Out.substr(0, Start.size()), Start);
  auto Reports = [](const std::string& Out) {
    std::vector<std::string> Kept;
    for (const std::string& Line : SplitLines(Out)) {
      // A report may begin with the bell.
      std::string_view L = Line;
      if (!L.empty() && L[0] == '\a') L.remove_prefix(1);
      if (L.size() > 5 && L[4] == 'Z' && L.find(" on ") != std::string_view::npos)
        Kept.push_back(Line);
    }
    return Kept;
  };
  EXPECT_EQ(Reports(W.Out), Reports(L.Out));
  EXPECT_EQ(Reports(W.Out).size(), 5u) << W.Out;
  EXPECT_EQ(ReadFile(OtherHome.Path() + "/Bad_RBN_Spots.log"),
            ReadFile(LinuxHome.Path() + "/Bad_RBN_Spots.log"));
  EXPECT_EQ(ReadFile(OtherHome.Path() + "/Bad_RBN_Spots.log"), "DX de garbage\n");
  EXPECT_EQ(ReadFile(OtherHome.Path() + "/spots.log"), ReadFile(LinuxHome.Path() + "/spots.log"));
  EXPECT_EQ(AwardFiles(OtherHome), AwardFiles(LinuxHome));

  // A logger reads the frequency from column 16 and the call at column 26;
  // the spotter goes without its "-3".
  EXPECT_EQ(OtherLine, LinuxLine);
  EXPECT_EQ(OtherLine.substr(0, 38), "DX de VE1ABC:     7055.0  KL7EEE      ") << OtherLine;
  EXPECT_EQ(OtherLine.size(), 75u) << OtherLine;
}

// The platform's part of staying up, on the other system: the club's relay takes
// the connection and never finishes the login, and the personal relay (a
// simulator of its own) takes over at once; the spot log cannot be written
// (a folder stands in its place), which is said once while every spot is
// still reported.
TEST_F(CrossBuildTest, AFailingClubRelayAndAnUnwritableSpotLogStopNothing) {
  cTempDir Scripts;
  std::string Feed;
  for (const char* Zulu : {"1201Z", "1202Z", "1203Z"})
    Feed += SpotLine("K1TTT", "14050.0", "KL7EEE", "CW", 20, 22, "CQ", Zulu) + "\r\n";
  const std::string Replay = Scripts.Write("feed.txt", Feed);
  WriteTinyHome(OtherHome, "SKED = {'ENABLED': False, 'CHECK_SECONDS': 60}\n");
  fs::create_directory(OtherHome.Path() + "/spots.log");

  cSimServer Club(World.Path(), {"--relay-fault", "no-header"}, true);
  cSimServer Personal(World.Path(), {"--relay-replay", Replay}, true);
  tEnvironment Environment = SpotwatchEnvironment(Club.HttpPort(), Club.RelayPort());
  Environment.emplace_back("SPOTWATCH_Q2TRW_RELAY",
                           "127.0.0.1:" + std::to_string(Personal.RelayPort()));
  cProcess P(Other(SpotwatchOptions(OtherHome, {"-l", "spots.log"}, Environment)));
  EXPECT_TRUE(P.WaitForOutput("1203Z", 60)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult W = P.Finish();
  EXPECT_EQ(W.Status, 16) << W.Out << W.Err;
  const std::string ClubRelay = "QVRA (127.0.0.1:" + std::to_string(Club.RelayPort()) + ")";
  EXPECT_NE(W.Out.find("\nLogin to " + ClubRelay + " failed; trying the next server.\n"),
            std::string::npos)
      << W.Out;
  auto Reported = [&](const std::string& Zulu) {
    for (std::string Line : SplitLines(W.Out)) {
      if (!Line.empty() && Line[0] == '\a') Line.erase(0, 1);
      if (Line.rfind(Zulu, 0) == 0 && Line.find("KL7EEE") != std::string::npos) return true;
    }
    return false;
  };
  for (const char* Zulu : {"1201Z", "1202Z", "1203Z"}) EXPECT_TRUE(Reported(Zulu)) << Zulu << W.Out;
  size_t Said = 0;
  for (const std::string& Line : SplitLines(W.Err))
    Said += Line.rfind("Cannot write to 'spots.log'", 0) == 0;
  EXPECT_EQ(Said, 1u) << W.Err;
}

}  // namespace
