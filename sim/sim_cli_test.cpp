// The spotwatch-sim program as tests and scripts use it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "testing/loopback_client.h"

// Runs the spotwatch-sim program as a child process and judges it from outside: by its exit
// status, its captured output, the files it writes and the bytes its servers send. Start and Wait
// wrap the process, and RunSim joins them for commands that end by themselves. The server tests
// first generate a world, start "serve" on ports the system picks, learn those ports from port
// files, talk to the servers over loopback, then signal the child and wait for it before reading
// its output. The fixture gives each test its own temporary directory.
extern char** environ;

namespace fs = std::filesystem;
using namespace sim_test;

namespace {

// Starts spotwatch-sim with Arguments, its standard output and error going
// to Output. Returns the process id, or -1.
pid_t Start(const std::vector<std::string>& Arguments, const fs::path& Output) {
  std::vector<std::string> Words = {SPOTWATCH_SIM};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  // Argv holds pointers into the strings of Words, so Words must not grow or change from here
  // until the spawn. The closing null pointer is what ends the list for posix_spawn.
  std::vector<char*> Argv;
  for (std::string& W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // Order matters: descriptor 1 must be the file before 2 is made a copy of it. Sharing one open
  // file also shares the offset, so output and error text follow each other instead of
  // overwriting. O_TRUNC lets a test reuse one output file without seeing the previous run's text.
  posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  pid_t Pid = -1;
  // posix_spawn returns an error number rather than -1, so any nonzero result is turned into the
  // -1 that callers check for.
  if (posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) Pid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  return Pid;
}

// The exit status, or -1 when the process did not exit normally.
int Wait(pid_t Pid) {
  int Status = 0;
  // A child killed by a signal also yields -1, so a test that sends SIGTERM and expects 0 proves
  // that the program caught the signal and ended by itself.
  if (waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

// -1 covers both a failed start and an abnormal end; neither can be mistaken for the 0 or 2 the
// tests expect.
int RunSim(const std::vector<std::string>& Arguments, const fs::path& Output) {
  pid_t Pid = Start(Arguments, Output);
  return Pid < 0 ? -1 : Wait(Pid);
}

// A file that cannot be opened reads as an empty string, which atoi in the callers turns into port
// 0.
std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// Every regular file under Dir by its relative path.
std::map<std::string, std::string> Tree(const fs::path& Dir) {
  // The map sorts by path, so two trees compare equal whatever order the directory iterator visits
  // them in.
  std::map<std::string, std::string> Files;
  for (const auto& Entry : fs::recursive_directory_iterator(Dir))
    if (Entry.is_regular_file())
      Files[fs::relative(Entry.path(), Dir).string()] = ReadFile(Entry.path());
  return Files;
}

class SimProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char Template[] = "/tmp/sim_cli_XXXXXX";
    Base = mkdtemp(Template);
  }
  void TearDown() override { fs::remove_all(Base); }

  // Only the directory and the seed vary between calls. The fixed --today keeps the day of the run
  // out of the arguments, and the lower-case user lets a test see the callsign upper-cased.
  std::vector<std::string> GenerateArguments(const fs::path& Dir, const std::string& Seed) {
    return {"generate", Dir.string(), "--members", "400",     "--seed",     Seed,     "--user",
            "w1usr",    "--qsos",     "200",       "--today", "2024-06-30", "--grid", "FN31pr"};
  }

  fs::path Base;
};

// Seed 5 is run twice and seed 6 once: the first two trees must match in paths and bytes, while
// the member file must differ for the third.
TEST_F(SimProgramTest, GeneratesTheSameFilesForTheSameSeed) {
  ASSERT_EQ(RunSim(GenerateArguments(Base / "a", "5"), Base / "a.out"), 0)
      << ReadFile(Base / "a.out");
  ASSERT_EQ(RunSim(GenerateArguments(Base / "b", "5"), Base / "b.out"), 0)
      << ReadFile(Base / "b.out");
  ASSERT_EQ(RunSim(GenerateArguments(Base / "c", "6"), Base / "c.out"), 0)
      << ReadFile(Base / "c.out");
  std::map<std::string, std::string> A = Tree(Base / "a"), B = Tree(Base / "b"),
                                     C = Tree(Base / "c");
  for (const char* File :
       {"membership_data/qvradata.txt", "centurionlist.txt", "tribunelist.txt", "senator.txt",
        "operating_awards/was/was_roster.php", "operating_awards/was-c/was-c_roster.php",
        "operating_awards/was-t/was-t_roster.php", "operating_awards/was-s/was-s_roster.php",
        "operating_awards/pfx/prefix_roster.php", "cont_includes/status.php", "user.adi",
        "spotwatch.cfg"})
    EXPECT_TRUE(A.count(File)) << File;
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the full contents of both trees.
  EXPECT_TRUE(A == B);
  EXPECT_NE(A.at("membership_data/qvradata.txt"), C.at("membership_data/qvradata.txt"));
  // The callsign is the user's, upper-cased, and the grid as given.
  EXPECT_NE(A.at("spotwatch.cfg").find("MY_CALLSIGN = 'W1USR'"), std::string::npos);
  EXPECT_NE(A.at("spotwatch.cfg").find("MY_GRIDSQUARE = 'FN31pr'"), std::string::npos);
  EXPECT_NE(A.at("membership_data/qvradata.txt").find("|W1USR|"), std::string::npos);
}

TEST_F(SimProgramTest, RefusesBadArgumentsWithUsage) {
  // Each entry is a full argument list that must end with status 2 and a usage text, from no
  // command at all to an option given without the one it depends on.
  std::vector<std::vector<std::string>> Cases = {
      {},
      {"fly"},
      {"generate", (Base / "w").string(), "--members", "10"},  // no user
      {"generate", (Base / "w").string(), "--user", "K1A", "--today", "2024-02-30"},
      {"generate", (Base / "w").string(), "--user", "K1A", "--grid", "ZZ99"},
      {"generate", (Base / "w").string(), "--user", "K1A", "--members", "many"},
      {"generate", (Base / "w").string(), "--user", "K1A", "--colour", "red"},
      {"serve", (Base / "w").string()},  // no --http
      {"serve", (Base / "w").string(), "--http", "0", "--fault", "x=slow"},
      {"serve", (Base / "w").string(), "--http", "0", "--relay-rate", "5"},  // no --relay
      {"serve", (Base / "w").string(), "--http", "0", "--relay", "0", "--relay-fault", "slow"},
      {"serve", (Base / "w").string(), "--http", "0", "--relay", "0", "--relay-bursts", "-1"},
      {"serve", (Base / "w").string(), "--http", "0", "--sked-per-poll"},  // no --sked
      {"serve", (Base / "w").string(), "--http", "0", "--sked", "0", "--sked-fault", "sleepy"},
      {"serve", (Base / "w").string(), "--http", "0", "--sked", "0", "--sked-period", "0"},
  };
  // The directory exists beforehand, so the serve cases cannot be refused merely because it is
  // absent.
  fs::create_directories(Base / "w");
  for (const auto& Arguments : Cases) {
    std::string Line;
    for (const std::string& A : Arguments) Line += A + " ";
    EXPECT_EQ(RunSim(Arguments, Base / "out"), 2) << Line;
    EXPECT_NE(ReadFile(Base / "out").find("usage:"), std::string::npos) << Line;
  }
  // The generate cases name this same directory, so a missing configuration file shows that they
  // were refused before writing it.
  EXPECT_FALSE(fs::exists(Base / "w" / "spotwatch.cfg"));
}

TEST_F(SimProgramTest, ServesTheWorldUntilTerminated) {
  fs::path World = Base / "world";
  ASSERT_EQ(RunSim(GenerateArguments(World, "9"), Base / "gen.out"), 0);
  fs::path PortFile = Base / "port";
  pid_t Pid = Start({"serve", World.string(), "--http", "0", "--port-file", PortFile.string(),
                     "--fault", "centurionlist.txt=500"},
                    Base / "serve.out");
  // This check also protects the kill below: a pid of -1 would send the signal to every process
  // the user may signal.
  ASSERT_GT(Pid, 0);
  // The port file appears once the server listens.
  int Port = 0;
  // 200 tries with pauses of 50 ms give the server about 10 seconds. A file that exists but still
  // reads as 0 does not end the loop; it is read again.
  for (int I = 0; I < 200 && Port == 0; ++I) {
    if (fs::exists(PortFile))
      Port = std::atoi(ReadFile(PortFile).c_str());
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(Port, 0) << ReadFile(Base / "serve.out");

  std::string Members = SpotwatchGet(Port, "http://www.qvra.club/membership_data/qvradata.txt");
  EXPECT_EQ(Members.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  size_t End = Members.find("\r\n\r\n");
  ASSERT_NE(End, std::string::npos);
  // The 4 skips the blank line's CR LF CR LF, leaving the body, which must equal the file on disk
  // byte for byte.
  EXPECT_TRUE(Members.substr(End + 4) == ReadFile(World / "membership_data/qvradata.txt"));
  // The fault given at the start names this path alone; the requests before and after it must
  // still get 200.
  EXPECT_EQ(
      SpotwatchGet(Port, "http://www.qvra.club/centurionlist.txt").rfind("HTTP/1.0 500 ", 0), 0u);
  EXPECT_EQ(SpotwatchGet(Port, "http://www.reversebeacon.net/cont_includes/status.php?t=skt")
                .rfind("HTTP/1.0 200 OK\r\n", 0),
            0u);

  kill(Pid, SIGTERM);
  EXPECT_EQ(Wait(Pid), 0);
  // The output is read only after Wait, when the child can write nothing more.
  std::string Output = ReadFile(Base / "serve.out");
  EXPECT_NE(
      Output.find("serving " + World.string() + " on http://127.0.0.1:" + std::to_string(Port)),
      std::string::npos)
      << Output;
}

// Waits for a port file; 0 when it does not come.
int PortFrom(const fs::path& File) {
  for (int I = 0; I < 200; ++I) {
    if (fs::exists(File)) return std::atoi(ReadFile(File).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

TEST_F(SimProgramTest, ServesTheRelayAndTheSkedPageBesideTheWebFiles) {
  fs::path World = Base / "world";
  ASSERT_EQ(RunSim(GenerateArguments(World, "9"), Base / "gen.out"), 0);
  pid_t Pid = Start({"serve",
                     World.string(),
                     "--http",
                     "0",
                     "--relay",
                     "0",
                     "--relay-rate",
                     "200",
                     "--relay-bursts",
                     "0.3",
                     "--relay-bad-share",
                     "0",
                     "--relay-port-file",
                     (Base / "relay").string(),
                     "--sked",
                     "0",
                     "--sked-per-poll",
                     "--sked-port-file",
                     (Base / "sked").string(),
                     "--port-file",
                     (Base / "port").string()},
                    Base / "serve.out");
  ASSERT_GT(Pid, 0);
  // The web server's port file comes last, when every server listens.
  int Port = PortFrom(Base / "port");
  ASSERT_GT(Port, 0) << ReadFile(Base / "serve.out");
  // No waiting is needed for these two files, since the web server's port file, already seen, is
  // written after them.
  int RelayPort = std::atoi(ReadFile(Base / "relay").c_str());
  int SkedPort = std::atoi(ReadFile(Base / "sked").c_str());
  ASSERT_GT(RelayPort, 0);
  ASSERT_GT(SkedPort, 0);

  // The relay: its prompt, our callsign, its header, then spot lines.
  int Socket = ConnectLoopback(RelayPort, {10, 0});
  ASSERT_GE(Socket, 0);
  std::string Data;
  // Done is tested before each recv, so data already in Data counts and no read blocks needlessly.
  // False means the connection closed, failed or timed out first.
  auto ReadUntil = [&](auto Done) {
    char Buffer[4096];
    while (!Done()) {
      ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
      if (Got <= 0) return false;
      Data.append(Buffer, static_cast<size_t>(Got));
    }
    return true;
  };
  ASSERT_TRUE(ReadUntil([&] { return Data.find("call: ") != std::string::npos; })) << Data;
  // Equality, not a search: the relay must send nothing beyond the prompt until it has the
  // callsign.
  EXPECT_EQ(Data, "Please enter your call: ");
  send(Socket, "W1USR\r\n", 7, MSG_NOSIGNAL);
  // Parses all of Data afresh on each call. The header's end mark is 5 characters long, and a last
  // line without its CR LF is left out until the rest arrives.
  auto Lines = [&] {
    size_t Header = Data.find(">\r\n\r\n");
    if (Header == std::string::npos) return std::vector<std::string>();
    std::vector<std::string> Found;
    for (size_t At = Header + 5, End; (End = Data.find("\r\n", At)) != std::string::npos;
         At = End + 2)
      Found.push_back(Data.substr(At, End - At));
    return Found;
  };
  ASSERT_TRUE(ReadUntil([&] { return Lines().size() >= 200; })) << Data.substr(0, 400);
  close(Socket);
  EXPECT_NE(Data.find("W1USR de RELAY"), std::string::npos) << Data.substr(0, 400);

  // The lines name the world's spotters and members.
  std::string StatusPage = ReadFile(World / "cont_includes/status.php");
  std::string MemberFile = ReadFile(World / "membership_data/qvradata.txt");
  int MemberSpots = 0;
  for (const std::string& Line : Lines()) {
    ASSERT_EQ(Line.size(), 75u) << Line;
    ASSERT_EQ(Line.rfind("DX de ", 0), 0u) << Line;
    // The spotter runs from column 6 to the "-#:" mark: in "DX de W3LPL-#:" the mark is at 11, so
    // 11 - 6 = 5 characters are taken.
    std::string Spotter = Line.substr(6, Line.find("-#:") - 6);
    EXPECT_NE(StatusPage.find("c=" + Spotter + "&"), std::string::npos) << Spotter;
    std::string Call = Line.substr(26, 9);
    // Cuts the padding and any suffix, so "K1A/4" is looked up as "K1A". The bars around the call
    // in the next search stop it matching part of a longer one.
    Call = Call.substr(0, Call.find_first_of(" /"));
    MemberSpots += MemberFile.find("|" + Call + "|") != std::string::npos;
  }
  // 40 of at least 200 lines is a fifth, well under the 0.5 default of cSpotMix, which leaves room
  // for chance.
  EXPECT_GT(MemberSpots, 40);

  // The Sked Page, a new snapshot at every poll.
  std::string First = SpotwatchGet(SkedPort, "http://sked.qvra.club/get-status.php");
  std::string Second = SpotwatchGet(SkedPort, "http://sked.qvra.club/get-status.php");
  EXPECT_EQ(First.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << First;
  EXPECT_NE(First.find("[[\""), std::string::npos) << First;
  EXPECT_NE(First, Second);
  EXPECT_EQ(SpotwatchGet(SkedPort, "http://sked.qvra.club/membership_data/qvradata.txt")
                .rfind("HTTP/1.0 404 ", 0),
            0u);

  kill(Pid, SIGINT);
  EXPECT_EQ(Wait(Pid), 0);
  std::string Output = ReadFile(Base / "serve.out");
  EXPECT_NE(Output.find("spot relay on 127.0.0.1:" + std::to_string(RelayPort)), std::string::npos)
      << Output;
  EXPECT_NE(Output.find("stopped"), std::string::npos) << Output;
}

// A relay told to send a set number of lines says so in its log once the
// last of them is written (benchmarks time the client's reading from
// there), and then sends nothing more.
TEST_F(SimProgramTest, TheRelayLogsTheEndOfASetNumberOfLines) {
  fs::path World = Base / "world";
  ASSERT_EQ(RunSim(GenerateArguments(World, "9"), Base / "gen.out"), 0);
  pid_t Pid = Start({"serve", World.string(), "--http", "0", "--relay", "0", "--relay-lines", "40",
                     "--relay-port-file", (Base / "relay").string(), "--port-file",
                     (Base / "port").string(), "--verbose"},
                    Base / "serve.out");
  ASSERT_GT(Pid, 0);
  ASSERT_GT(PortFrom(Base / "port"), 0) << ReadFile(Base / "serve.out");
  int Socket = ConnectLoopback(std::atoi(ReadFile(Base / "relay").c_str()), {1, 0});
  ASSERT_GE(Socket, 0);
  std::string Data;
  bool SentCall = false;
  char Buffer[4096];
  // Until a second passes without data: the prompt, the header, the lines.
  for (ssize_t Got; (Got = recv(Socket, Buffer, sizeof Buffer, 0)) > 0;) {
    Data.append(Buffer, static_cast<size_t>(Got));
    // The search covers everything received so far, so a prompt split over two reads is still
    // found; the flag keeps the callsign from being sent again on later reads.
    if (!SentCall && Data.find("call: ") != std::string::npos)
      SentCall = send(Socket, "W1USR\r\n", 7, MSG_NOSIGNAL) == 7;
  }
  close(Socket);
  size_t Header = Data.find(">\r\n\r\n");
  ASSERT_NE(Header, std::string::npos) << Data;
  size_t Lines = 0;
  // Counts line ends after the header, so 40 means exactly 40 finished lines: the loop above read
  // on until the relay went quiet, and extra lines would show here.
  for (size_t At = Data.find("\r\n", Header + 5); At != std::string::npos;
       At = Data.find("\r\n", At + 2))
    ++Lines;
  EXPECT_EQ(Lines, 40u);

  kill(Pid, SIGTERM);
  EXPECT_EQ(Wait(Pid), 0);
  std::string Output = ReadFile(Base / "serve.out");
  size_t LoggedIn = Output.find("relay: connection 1 logged in as W1USR\n");
  size_t Sent = Output.find("relay: connection 1 has sent its 40 lines\n");
  ASSERT_NE(LoggedIn, std::string::npos) << Output;
  ASSERT_NE(Sent, std::string::npos) << Output;
  // Both texts are searched in one log, so the smaller position is the earlier message: the login
  // must be reported before the end of the lines.
  EXPECT_LT(LoggedIn, Sent);
}

}  // namespace
