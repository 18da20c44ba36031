// End-to-end throughput of the spot feed. spotwatch-sim makes a club of
// 40,000 members with a log of 100,000 contacts and serves it on loopback,
// its relay sending 1,000,000 spot lines as fast as the client reads them;
// build/spotwatch watches them (Sked Page off, output to /dev/null).
//
// The lines are the relay generator's usual mix for the world's stations,
// with its 5 % of malformed lines: the lines the relay would make up for
// its first connection, written to a file first and replayed by the relay
// (--relay-replay), so that sending costs the relay no more than a copy
// and leaves the cores to the client. --live has the relay make them up
// as it sends instead.
//
// The drain time runs from the moment the relay logs the client's login
// to the moment when both hold: the relay has written the last line (its
// log says "has sent its N lines"), and the client has read every byte of
// it, that is the relay's end of the connection has nothing left
// unacknowledged and the client's end nothing unread (the queues in
// /proc/net/tcp, looked at every millisecond once the last line is out).
//
// Then a second simulator sends the same lines to a
// plain reader, this program in --read mode: it logs in like Spotwatch and
// reads in 4096-byte reads, as Spotwatch does, doing nothing with the bytes
// but counting line ends. The ratio of the two rates is what Spotwatch's
// own work costs over the bare transport.
//
// With --browsers N, Spotwatch drains the same lines twice more with its
// band map on: with no browser, and with N browsers' event streams open on
// it from the login on (read as fast as they come, and counted): what the
// browsers cost the spot path. With --spot-clients N, twice more with its
// spot server on: with no client, and with N loggers logged in (the call
// sent after the prompt, then everything read as it comes and the spot
// lines counted).
//
// The client's resident memory (VmRSS) is sampled every 100 ms and printed
// at several points of the drain. Nothing here fails on a slow figure: the
// figures are printed, and with --json FILE written for scripts/bench.
//
//   feed_throughput [--lines N] [--members N] [--qsos N] [--seed S] [--live]
//                   [--spotwatch PATH] [--sim PATH] [--json FILE]
//                   [--timeout SECONDS] [--browsers N] [--spot-clients N] [--keep]
// The programs default to those beside this one (build/spotwatch and
// build/spotwatch-sim); --keep keeps the scratch folder, as a failed run
// does.
//   feed_throughput --read PORT CALL          (the plain reader)

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/relay.h"
#include "testing/harness.h"
#include "sim/world_feeds.h"
#include "base/console.h"

namespace fs = std::filesystem;
using tClock = std::chrono::steady_clock;

using namespace harness;

namespace {

constexpr const char* UserCall = "K1USR";
// The club's clock for the run: far from its update window and sprints.
constexpr const char* TestClock = "2026-03-10T13:30:00";
constexpr const char* TestDay = "2026-03-10";
constexpr double TestSeconds = 1773149400;  // the same moment since the epoch
constexpr size_t ReadSize = 4096;           // what Spotwatch takes per read

double SecondsBetween(tClock::time_point From, tClock::time_point To) {
  return std::chrono::duration<double>(To - From).count();
}

// A run that cannot go on; main prints it. Children still running are
// ended on the way out.
struct cFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Die(const std::string& Why) { throw cFailure(Why); }

// ---------------------------------------------------------------------------
// The plain reader.

int PlainReader(int Port, const std::string& Call) {
  int Socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (Socket < 0 || connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0)
    Die(fmt::format("reader: cannot connect to port {}: {}", Port, std::strerror(errno)));
  // The login: the prompt (text ending in "call: ", or the telnet bytes
  // FF FC 22), then the callsign.
  std::string Greeting;
  char Buffer[ReadSize];
  while (Greeting.find("call: ") == std::string::npos && Greeting != "\xFF\xFC\x22") {
    ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
    if (Got <= 0) Die("reader: the relay closed before its prompt");
    Greeting.append(Buffer, static_cast<size_t>(Got));
  }
  std::string Login = Call + "\r\n";
  if (send(Socket, Login.data(), Login.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Login.size()))
    Die("reader: cannot send the callsign");
  // Then everything, until the relay closes or the harness ends us.
  unsigned long long LineEnds = 0;
  for (;;) {
    ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    for (const char* At = Buffer; (At = static_cast<const char*>(std::memchr(
                                       At, '\n', static_cast<size_t>(Buffer + Got - At))));
         ++At)
      ++LineEnds;
  }
  close(Socket);
  Say(std::cout, fmt::format("reader: {} line ends", LineEnds));
  return 0;
}

// ---------------------------------------------------------------------------
// Child processes.

// A process this program started; ended (TERM, then KILL) when it goes out
// of scope still running.
class cChild {
 public:
  cChild() = default;
  // Runs Argv in Dir with standard output and error going to Out, and the
  // environment extended by Env ("NAME=VALUE"). The child ends with us.
  cChild(const std::vector<std::string>& Argv, const std::string& Dir, int Out,
         const std::vector<std::string>& Env) {
    Pid = fork();
    if (Pid < 0) Die(std::string("fork: ") + std::strerror(errno));
    if (Pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int Null = open("/dev/null", O_RDONLY);
      dup2(Null, 0);
      dup2(Out, 1);
      dup2(Out, 2);
      if (!Dir.empty() && chdir(Dir.c_str()) != 0) _exit(126);
      for (const std::string& E : Env) putenv(const_cast<char*>(E.c_str()));
      std::vector<char*> Words;
      for (const std::string& W : Argv) Words.push_back(const_cast<char*>(W.c_str()));
      Words.push_back(nullptr);
      execv(Words[0], Words.data());
      _exit(127);
    }
  }
  cChild(const cChild&) = delete;
  cChild& operator=(const cChild&) = delete;
  ~cChild() { Stop(SIGTERM); }

  pid_t Id() const { return Pid; }
  bool Running() {
    if (Pid <= 0 || Exited) return false;
    int Status = 0;
    if (waitpid(Pid, &Status, WNOHANG) == Pid) {
      Exited = true;
      ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    return !Exited;
  }
  int Status() const { return ExitStatus; }
  // Sends Signal and waits up to 5 seconds, then kills. The exit status.
  int Stop(int Signal) {
    if (!Running()) return ExitStatus;
    kill(Pid, Signal);
    auto Until = tClock::now() + std::chrono::seconds(5);
    while (Running() && tClock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Running()) {
      kill(Pid, SIGKILL);
      int Status = 0;
      waitpid(Pid, &Status, 0);
      Exited = true;
      ExitStatus = 128 + SIGKILL;
    }
    return ExitStatus;
  }
  // Waits for the end. The exit status.
  int Wait() {
    int Status = 0;
    if (Pid > 0 && !Exited && waitpid(Pid, &Status, 0) == Pid) {
      Exited = true;
      ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    return ExitStatus;
  }

 private:
  pid_t Pid = -1;
  bool Exited = false;
  int ExitStatus = -1;
};

// The lines a child writes into a pipe, as they come.
class cLines {
 public:
  explicit cLines(int Fd) : Fd(Fd) { fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK); }
  ~cLines() { close(Fd); }
  // The next whole line, waiting for it at most TimeoutMs; nothing when
  // none came in time or the pipe is closed.
  std::optional<std::string> Next(int TimeoutMs) {
    for (;;) {
      size_t End = Buffer.find('\n');
      if (End != std::string::npos) {
        std::string Line = Buffer.substr(0, End);
        Buffer.erase(0, End + 1);
        Seen.push_back(Line);
        return Line;
      }
      if (Closed) return std::nullopt;
      pollfd P{Fd, POLLIN, 0};
      if (poll(&P, 1, TimeoutMs) <= 0) return std::nullopt;
      char Chunk[4096];
      ssize_t Got = read(Fd, Chunk, sizeof Chunk);
      if (Got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (Got <= 0) {
        Closed = true;
        continue;
      }
      Buffer.append(Chunk, static_cast<size_t>(Got));
      TimeoutMs = 0;
    }
  }
  std::string Tail(size_t Count) const {
    std::string Text;
    for (size_t I = Seen.size() > Count ? Seen.size() - Count : 0; I < Seen.size(); ++I)
      Text += "\n  " + Seen[I];
    return Text;
  }

 private:
  int Fd;
  std::string Buffer;
  bool Closed = false;
  std::vector<std::string> Seen;
};

// ---------------------------------------------------------------------------
// What /proc tells about a process and a connection.

// The byte queues of the established connection to RelayPort: on the
// relay's end what is sent and not yet acknowledged, on the client's end
// what arrived and is not yet read.
struct cQueues {
  bool RelayEnd = false, ClientEnd = false;
  unsigned long RelayUnacked = 0, ClientUnread = 0;
  bool Empty() const { return RelayEnd && ClientEnd && RelayUnacked == 0 && ClientUnread == 0; }
};

cQueues ReadQueues(int RelayPort) {
  // Lines: "sl local_address rem_address st tx_queue:rx_queue ...", the
  // addresses as HEXADDR:HEXPORT; state 01 is ESTABLISHED.
  cQueues Q;
  std::istringstream Table(ReadWhole("/proc/net/tcp"));
  std::string Line;
  std::getline(Table, Line);
  while (std::getline(Table, Line)) {
    std::istringstream Fields(Line);
    std::string Slot, Local, Remote, State, Queues;
    if (!(Fields >> Slot >> Local >> Remote >> State >> Queues) || State != "01") continue;
    auto PortOf = [](const std::string& Address) {
      size_t Colon = Address.find(':');
      return Colon == std::string::npos
                 ? -1
                 : static_cast<int>(std::strtol(Address.c_str() + Colon + 1, nullptr, 16));
    };
    size_t Colon = Queues.find(':');
    if (Colon == std::string::npos) continue;
    unsigned long Tx = std::strtoul(Queues.c_str(), nullptr, 16);
    unsigned long Rx = std::strtoul(Queues.c_str() + Colon + 1, nullptr, 16);
    if (PortOf(Local) == RelayPort) {
      Q.RelayEnd = true;
      Q.RelayUnacked += Tx;
    } else if (PortOf(Remote) == RelayPort) {
      Q.ClientEnd = true;
      Q.ClientUnread += Rx;
    }
  }
  return Q;
}

// ---------------------------------------------------------------------------
// One drain of the stream by one client.

struct cSample {
  double Seconds;  // since the login
  long Kb;
};

struct cDrain {
  std::string Client;
  int Browsers = 0;               // on the band map: -1 with the band map off
  int SpotClients = -1;           // on the spot server: -1 with the spot server off
  long long ClientBytes = 0;      // what the browsers or spot clients received
  long long ClientSpots = 0;      // the spots in it ("event: spot", "DX de ")
  long long Lines = 0;
  double Seconds = 0;      // login to the last byte read
  double SentSeconds = 0;  // login to the relay's last write
  double ClientCpu = 0;    // CPU seconds of the client meanwhile
  double ClientSystemCpu = 0;  // of them in the kernel
  double SimCpu = 0;       // and of the simulator (the relay)
  double LoginLoad = 0;    // the load average at the login
  std::vector<cSample> Rss;
  double LinesPerSecond() const { return Seconds > 0 ? static_cast<double>(Lines) / Seconds : 0; }
};

struct cSetup {
  std::string Sim, Spotwatch, Self;
  fs::path Scratch;
  long long Lines = 1000000;
  int Members = 40000, Qsos = 100000;
  unsigned long Seed = 7;
  double Timeout = 240;
  int Browsers = 0;
  int SpotClients = 0;
  fs::path Replay;  // the relay's lines, or empty: made up as it sends
};

// The lines the relay's generator makes for its first connection with the
// world's stations, written down once, so that sending them costs the
// relay no more than a copy. Their times begin at the test clock and go on
// at 250 lines a second.
void WriteReplay(const cSetup& S, const fs::path& File) {
  cServedWorld Served;
  std::string Error;
  if (!LoadServedWorld((S.Scratch / "world").string(), Served, Error)) Die(Error);
  cRelayWorld Stations =
      RelayWorldOf(Served.World, Served.Settings.Grid, Served.Settings.RadiusMiles);
  cSpotGenerator Generator(Stations, S.Seed + 1, cRelayOptions().BadShare);
  std::string Text;
  Text.reserve(static_cast<size_t>(S.Lines) * 78);
  for (long long I = 0; I < S.Lines; ++I) {
    Text += Generator.Next(TestSeconds + static_cast<double>(I) / 250);
    Text += '\n';
  }
  std::ofstream Out(File, std::ios::binary);
  Out << Text;
  if (!Out.flush()) Die("cannot write " + File.string());
}

int WaitForPortFile(const fs::path& File, cChild& Sim, cLines& Log) {
  auto Until = tClock::now() + std::chrono::seconds(60);
  while (tClock::now() < Until) {
    std::error_code Code;
    if (fs::exists(File, Code)) return std::atoi(ReadWhole(File.string()).c_str());
    if (!Sim.Running()) Die("the simulator ended at start:" + Log.Tail(10));
    while (Log.Next(0)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Die("the simulator reported no port:" + Log.Tail(10));
}

double LoadAverage() { return std::strtod(ReadWhole("/proc/loadavg").c_str(), nullptr); }

// A free port on loopback, for the band map.
int FreePort() {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof A;
  if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 ||
      getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size) != 0)
    Die("no free port");
  close(Fd);
  return ntohs(A.sin_port);
}

// Clients of one of Spotwatch's servers, each reading as fast as the
// server sends, on a thread of their own, until the end. Each connects,
// waits for Prompt when there is one, sends Hello, then reads and counts
// what comes, and how often Mark is in it.
class cReaders {
 public:
  cReaders(int Port, int Count, std::string Prompt, std::string Hello, std::string Mark)
      : Prompt(std::move(Prompt)),
        Hello(std::move(Hello)),
        Mark(std::move(Mark)),
        Thread([this, Port, Count] { Work(Port, Count); }) {}
  ~cReaders() {
    Stop = true;
    Thread.join();
  }
  long long Bytes() const { return Received; }
  long long Marks() const { return Found; }
  int Open() const { return Opened; }

 private:
  struct cReader {
    std::string Text;  // before the prompt: all; after: the last bytes, for a mark cut in two
    bool LoggedIn = false;
  };

  bool Send(int Fd) {
    return send(Fd, Hello.data(), Hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Hello.size());
  }

  // What came: counted, and the mark looked for in it.
  void Take(int Fd, cReader& R, const char* Bytes, size_t Size) {
    Received += static_cast<long long>(Size);
    R.Text.append(Bytes, Size);
    if (!R.LoggedIn) {
      if (R.Text.find(Prompt) == std::string::npos) return;
      R.LoggedIn = Send(Fd);
    }
    for (size_t At = R.Text.find(Mark); At != std::string::npos; At = R.Text.find(Mark, At + 1))
      ++Found;
    const size_t Keep = std::min(R.Text.size(), Mark.size() - 1);
    R.Text.erase(0, R.Text.size() - Keep);
  }

  void Work(int Port, int Count) {
    std::vector<pollfd> Fds;
    std::vector<cReader> Readers;
    auto Until = tClock::now() + std::chrono::seconds(10);
    while (static_cast<int>(Fds.size()) < Count && !Stop && tClock::now() < Until) {
      int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in A{};
      A.sin_family = AF_INET;
      A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      A.sin_port = htons(static_cast<uint16_t>(Port));
      if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 ||
          (Prompt.empty() && !Send(Fd))) {
        close(Fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      Fds.push_back({Fd, POLLIN, 0});
      Readers.push_back({"", Prompt.empty()});
    }
    Opened = static_cast<int>(Fds.size());
    char Buffer[65536];
    while (!Stop) {
      if (poll(Fds.data(), Fds.size(), 50) <= 0) continue;
      for (size_t I = 0; I < Fds.size(); ++I) {
        pollfd& P = Fds[I];
        if (P.fd < 0 || !(P.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t N = recv(P.fd, Buffer, sizeof Buffer, 0);
        if (N > 0) {
          Take(P.fd, Readers[I], Buffer, static_cast<size_t>(N));
        } else {
          close(P.fd);
          P.fd = -1;
        }
      }
    }
    for (pollfd& P : Fds)
      if (P.fd >= 0) close(P.fd);
  }

  const std::string Prompt, Hello, Mark;
  std::atomic<bool> Stop{false};
  std::atomic<long long> Received{0}, Found{0};
  std::atomic<int> Opened{0};
  std::thread Thread;
};

// Browsers with the band map's event stream open.
std::unique_ptr<cReaders> OpenBrowsers(int Port, int Count) {
  return std::make_unique<cReaders>(
      Port, Count, "",
      fmt::format("GET /events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAccept: text/event-stream\r\n\r\n",
                  Port),
      "event: spot\n");
}

// Loggers logged in to the spot server: the call after the prompt.
std::unique_ptr<cReaders> OpenSpotClients(int Port, int Count) {
  return std::make_unique<cReaders>(Port, Count, "Please enter your call: ",
                                    std::string(UserCall) + "\r\n", "DX de ");
}

// What is attached to Spotwatch while it drains: nothing, or the band map
// or the spot server on with Count clients of theirs.
struct cAttached {
  enum eServer { NONE, BAND_MAP, SPOT_SERVER } Server = NONE;
  int Count = 0;
};

cDrain Drain(const cSetup& S, bool WithSpotwatch, cAttached Attached = {}) {
  cDrain D;
  const bool Map = Attached.Server == cAttached::BAND_MAP;
  const bool SpotServer = Attached.Server == cAttached::SPOT_SERVER;
  D.Client = !WithSpotwatch ? "plain reader"
             : Map ? fmt::format("spotwatch, {} browsers on its band map", Attached.Count)
             : SpotServer ? fmt::format("spotwatch, {} clients on its spot server", Attached.Count)
                          : "spotwatch";
  D.Browsers = Map ? Attached.Count : -1;
  D.SpotClients = SpotServer ? Attached.Count : -1;
  fs::path World = S.Scratch / "world";
  fs::path Run = S.Scratch / (!WithSpotwatch ? "reader"
                              : Map          ? "browsers" + std::to_string(Attached.Count)
                              : SpotServer   ? "spot-clients" + std::to_string(Attached.Count)
                                             : "spotwatch");
  fs::create_directories(Run);

  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) Die("pipe failed");
  std::vector<std::string> Serve = {S.Sim,
                                    "serve",
                                    World.string(),
                                    "--http",
                                    "0",
                                    "--port-file",
                                    (Run / "port").string(),
                                    "--relay",
                                    "0",
                                    "--relay-port-file",
                                    (Run / "relay-port").string(),
                                    "--relay-rate",
                                    "0",
                                    "--relay-lines",
                                    std::to_string(S.Lines),
                                    "--relay-seed",
                                    std::to_string(S.Seed),
                                    "--verbose"};
  if (!S.Replay.empty()) {
    Serve.push_back("--relay-replay");
    Serve.push_back(S.Replay.string());
  }
  cChild Sim(Serve, "", Pipe[1], {});
  close(Pipe[1]);
  cLines Log(Pipe[0]);
  int HttpPort = WaitForPortFile(Run / "port", Sim, Log);
  int RelayPort = std::atoi(ReadWhole((Run / "relay-port").string()).c_str());
  if (HttpPort <= 0 || RelayPort <= 0) Die("the simulator's port files are empty");

  int ClientOut = open(WithSpotwatch ? "/dev/null" : (Run / "reader.out").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string Web = fmt::format("127.0.0.1:{}", HttpPort);
  std::string Relay = fmt::format("127.0.0.1:{}", RelayPort);
  std::vector<std::string> Env = {"SPOTWATCH_CLUB_SERVER=" + Web, "SPOTWATCH_RBN_SERVER=" + Web,
                                  "SPOTWATCH_QVRA_RELAY=" + Relay, "SPOTWATCH_Q2TRW_RELAY=" + Relay,
                                  std::string("SPOTWATCH_TEST_CLOCK=") + TestClock};
  // The band map or the spot server on a port of its own, by a line
  // after the world's own.
  const fs::path Config = World / "spotwatch.cfg";
  const std::string OwnConfig = ReadWhole(Config.string());
  const int ServerPort = Map || SpotServer ? FreePort() : 0;
  if (Map)
    std::ofstream(Config, std::ios::app)
        << fmt::format("\nBAND_MAP = {{'ENABLED': True, 'PORT': {}}}\n", ServerPort);
  if (SpotServer)
    std::ofstream(Config, std::ios::app) << fmt::format(
        "\nSPOT_SERVER = {{'ENABLED': True, 'PORT': {}, 'BIND': '127.0.0.1'}}\n", ServerPort);
  struct cRestore {
    const fs::path& Config;
    const std::string& Text;
    bool Changed;
    ~cRestore() {
      if (Changed) std::ofstream(Config, std::ios::trunc) << Text;
    }
  } Restore{Config, OwnConfig, Map || SpotServer};
  std::unique_ptr<cReaders> Open;
  cChild Client =
      WithSpotwatch
          ? cChild({S.Spotwatch, "--sked", "off"}, World.string(), ClientOut, Env)
          : cChild({S.Self, "--read", std::to_string(RelayPort), UserCall}, "", ClientOut, {});
  close(ClientOut);

  const std::string Prefix = "spotwatch-sim: relay: connection ";
  auto Started = tClock::now();
  std::optional<tClock::time_point> Login, Sent, Drained;
  double ClientCpuAtLogin = 0, SimCpuAtLogin = 0, ClientSystemCpuAtLogin = 0;
  std::vector<std::pair<tClock::time_point, long>> Samples;
  auto NextSample = Started;
  auto Deadline = Started + std::chrono::duration<double>(S.Timeout);
  while (!Drained) {
    auto Now = tClock::now();
    if (Now > Deadline)
      Die(fmt::format("{}: not drained after {} s{}", D.Client, S.Timeout, Log.Tail(5)));
    if (!Client.Running())
      Die(fmt::format("{} ended early with status {}{}", D.Client, Client.Status(),
                      WithSpotwatch ? " (run it by hand in a world folder to see why)" : ""));
    if (!Sim.Running()) Die("the simulator ended early:" + Log.Tail(10));
    if (Now >= NextSample) {
      Samples.emplace_back(Now, StatusKiB(Client.Id(), "VmRSS"));
      NextSample = Now + std::chrono::milliseconds(100);
    }
    if (Sent) {
      // The last line is out: has the client read it all?
      if (ReadQueues(RelayPort).Empty()) {
        Drained = tClock::now();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int Wait = Sent ? 0
                    : static_cast<int>(std::max<long>(
                          1, std::chrono::duration_cast<std::chrono::milliseconds>(NextSample -
                                                                                   tClock::now())
                                 .count()));
    while (std::optional<std::string> Line = Log.Next(Wait)) {
      Wait = 0;
      if (Line->rfind(Prefix, 0) != 0) continue;
      std::string Rest = Line->substr(Prefix.size());
      if (Rest.rfind("1 logged in as ", 0) == 0) {
        Login = tClock::now();
        if (Attached.Count > 0)
          Open = Map ? OpenBrowsers(ServerPort, Attached.Count)
                     : OpenSpotClients(ServerPort, Attached.Count);
        ClientCpuAtLogin = CpuSeconds(Client.Id());
        ClientSystemCpuAtLogin = CpuSeconds(Client.Id(), true);
        SimCpuAtLogin = CpuSeconds(Sim.Id());
        D.LoginLoad = LoadAverage();
        Samples.emplace_back(*Login, StatusKiB(Client.Id(), "VmRSS"));
      } else if (Rest.rfind("1 has sent its ", 0) == 0) {
        Sent = tClock::now();
        D.Lines = std::atoll(Rest.c_str() + 15);
      } else if (Rest.rfind("1 ", 0) != 0 && Rest != "1") {
        Die(fmt::format("{} connected to the relay again: {}", D.Client, *Line));
      } else if (Rest == "1 closed") {
        Die(fmt::format("{} left the relay before the end", D.Client));
      }
    }
  }
  if (!Login) Die("no login seen");
  D.Seconds = SecondsBetween(*Login, *Drained);
  D.SentSeconds = SecondsBetween(*Login, *Sent);
  D.ClientCpu = CpuSeconds(Client.Id()) - ClientCpuAtLogin;
  D.ClientSystemCpu = CpuSeconds(Client.Id(), true) - ClientSystemCpuAtLogin;
  D.SimCpu = CpuSeconds(Sim.Id()) - SimCpuAtLogin;
  Samples.emplace_back(*Drained, StatusKiB(Client.Id(), "VmRSS"));
  for (const auto& [When, Kb] : Samples)
    if (When >= *Login && Kb > 0) D.Rss.push_back({SecondsBetween(*Login, When), Kb});
  if (D.Lines != S.Lines) Die(fmt::format("the relay sent {} lines, not {}", D.Lines, S.Lines));
  if (Open) {
    const char* Who = Map ? "browsers" : "spot clients";
    if (Open->Open() != Attached.Count)
      Die(fmt::format("only {} of {} {} got connected", Open->Open(), Attached.Count, Who));
    D.ClientBytes = Open->Bytes();
    D.ClientSpots = Open->Marks();
    if (D.ClientSpots == 0) Die(fmt::format("the {} got no spot", Who));
  }

  int Status = Client.Stop(WithSpotwatch ? SIGINT : SIGTERM);
  if (WithSpotwatch && Status != 16)
    Say(std::cout, fmt::format("feed_throughput: spotwatch ended with status {} on the interrupt, "
                               "not 16",
                               Status));
  Sim.Stop(SIGTERM);
  return D;
}

// The sample nearest to Seconds after the login.
const cSample& Nearest(const std::vector<cSample>& Samples, double Seconds) {
  return *std::min_element(Samples.begin(), Samples.end(), [&](const cSample& A, const cSample& B) {
    return std::abs(A.Seconds - Seconds) < std::abs(B.Seconds - Seconds);
  });
}

void Report(const cDrain& D) {
  Say(std::cout, fmt::format("{}: {} lines drained in {:.3f} s (the relay's last write at {:.3f} "
                             "s): {:.0f} lines per second",
                             D.Client, D.Lines, D.Seconds, D.SentSeconds, D.LinesPerSecond()));
  Say(std::cout, fmt::format("  CPU meanwhile: {} {:.2f} s (in the kernel {:.2f} s), simulator "
                             "{:.2f} s; load average at the login {:.2f}",
                             D.Client, D.ClientCpu, D.ClientSystemCpu, D.SimCpu, D.LoginLoad));
  if (D.Browsers > 0)
    Say(std::cout, fmt::format("  the {} browsers' streams brought {} bytes", D.Browsers,
                               D.ClientBytes));
  if (D.SpotClients > 0)
    Say(std::cout, fmt::format("  the {} spot clients received {} bytes, {} spot lines",
                               D.SpotClients, D.ClientBytes, D.ClientSpots));
}

void ReportMemory(const cDrain& D) {
  const std::vector<cSample>& During = D.Rss;
  if (During.empty()) return;
  Say(std::cout, "  spotwatch VmRSS while draining:");
  for (int Step = 0; Step <= 5; ++Step) {
    const cSample& S = Nearest(During, D.Seconds * Step / 5);
    Say(std::cout, fmt::format("    {:>6.2f} s ({:>3.0f} %): {:>7} kB", S.Seconds,
                               100 * S.Seconds / D.Seconds, S.Kb));
  }
  auto [Low, High] = std::minmax_element(
      During.begin(), During.end(), [](const cSample& A, const cSample& B) { return A.Kb < B.Kb; });
  Say(std::cout,
      fmt::format("    {} samples: lowest {} kB, highest {} kB, growth from the "
                  "login to the end {} kB",
                  During.size(), Low->Kb, High->Kb, During.back().Kb - During.front().Kb));
}

nlohmann::json AsJson(const cDrain& D) {
  nlohmann::json J = {{"lines", D.Lines},
                      {"seconds", D.Seconds},
                      {"sent_seconds", D.SentSeconds},
                      {"lines_per_second", D.LinesPerSecond()},
                      {"client_cpu_seconds", D.ClientCpu},
                      {"client_system_cpu_seconds", D.ClientSystemCpu},
                      {"sim_cpu_seconds", D.SimCpu},
                      {"load_average", D.LoginLoad},
                      {"browsers", D.Browsers},
                      {"browser_bytes", D.Browsers >= 0 ? D.ClientBytes : 0}};
  if (D.SpotClients >= 0) {
    J["spot_clients"] = D.SpotClients;
    J["spot_client_bytes"] = D.ClientBytes;
    J["spot_client_lines"] = D.ClientSpots;
  }
  nlohmann::json Rss = nlohmann::json::array();
  for (const cSample& S : D.Rss) Rss.push_back({S.Seconds, S.Kb});
  J["rss_kb"] = Rss;
  return J;
}

}  // namespace

namespace {

int Run(const std::vector<std::string>& Args) {
  if (!Args.empty() && Args[0] == "--read") {
    long long Port = 0;
    if (Args.size() != 3 || !Number(Args[1], 1, Port)) Die("usage: --read PORT CALL");
    return PlainReader(static_cast<int>(Port), Args[2]);
  }

  cSetup S;
  S.Sim = Beside("spotwatch-sim");
  S.Spotwatch = Beside("spotwatch");
  S.Self = fs::read_symlink("/proc/self/exe").string();
  std::string JsonPath;
  bool Keep = false, Live = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (A == "--keep" || A == "--live") {
      (A == "--keep" ? Keep : Live) = true;
      continue;
    }
    if (I + 1 >= Args.size())
      Die("usage: feed_throughput [--lines N] [--members N] [--qsos N] [--seed S] [--live] "
          "[--spotwatch PATH] [--sim PATH] [--json FILE] [--timeout SECONDS] [--browsers N] "
          "[--spot-clients N] [--keep]");
    const std::string& V = Args[++I];
    long long N = 0;
    if (A == "--spotwatch")
      S.Spotwatch = V;
    else if (A == "--sim")
      S.Sim = V;
    else if (A == "--json")
      JsonPath = V;
    else if (A == "--lines" && Number(V, 1, N))
      S.Lines = N;
    else if (A == "--members" && Number(V, 1, N))
      S.Members = static_cast<int>(N);
    else if (A == "--qsos" && Number(V, 0, N))
      S.Qsos = static_cast<int>(N);
    else if (A == "--seed" && Number(V, 0, N))
      S.Seed = static_cast<unsigned long>(N);
    else if (A == "--timeout" && Number(V, 1, N))
      S.Timeout = static_cast<double>(N);
    else if (A == "--browsers" && Number(V, 0, N) && N <= 16)
      S.Browsers = static_cast<int>(N);
    else if (A == "--spot-clients" && Number(V, 0, N) && N <= 8)
      S.SpotClients = static_cast<int>(N);
    else
      Die("bad option " + A + " " + V);
  }
  for (const std::string& Program : {S.Sim, S.Spotwatch})
    if (access(Program.c_str(), X_OK) != 0) Die("cannot run " + Program);
  std::signal(SIGPIPE, SIG_IGN);

  char Template[] = "/tmp/feed_throughput_XXXXXX";
  if (!mkdtemp(Template)) Die("cannot make a scratch folder");
  S.Scratch = Template;
  // Kept when the run fails, to look into.
  struct cScratch {
    const fs::path& Path;
    bool Keep, Done = false;
    ~cScratch() {
      std::error_code Ignored;
      if (Done && !Keep) fs::remove_all(Path, Ignored);
      if (!Done || Keep) Say(std::cout, "feed_throughput: kept " + Path.string());
    }
  } Scratch{S.Scratch, Keep};

  Say(std::cout, fmt::format("feed_throughput: a club of {} members, a log of {} contacts, {} "
                             "spot lines of the relay's generator ({}, seed {}), in {}",
                             S.Members, S.Qsos, S.Lines,
                             Live ? "made up as they are sent" : "written down first and replayed",
                             S.Seed, S.Scratch.string()));
  {
    int Out = open((S.Scratch / "generate.out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    cChild Generate({S.Sim, "generate", (S.Scratch / "world").string(), "--members",
                     std::to_string(S.Members), "--seed", std::to_string(S.Seed), "--user",
                     UserCall, "--qsos", std::to_string(S.Qsos), "--today", TestDay},
                    "", Out, {});
    close(Out);
    if (Generate.Wait() != 0)
      Die("spotwatch-sim generate failed: " + ReadWhole((S.Scratch / "generate.out").string()));
  }
  if (!Live) {
    S.Replay = S.Scratch / "replay.txt";
    WriteReplay(S, S.Replay);
  }

  cDrain Program = Drain(S, true);
  Report(Program);
  ReportMemory(Program);
  // The server on with no client, then with Count of them.
  auto WithAndWithout = [&](cAttached::eServer Server, int Count, const char* Name,
                            const char* Client, std::optional<cDrain>& None,
                            std::optional<cDrain>& With) {
    if (!Count) return;
    None = Drain(S, true, {Server, 0});
    Report(*None);
    With = Drain(S, true, {Server, Count});
    Report(*With);
    Say(std::cout, fmt::format("{} on, with {} {}s / with none: {:.3f}; {} on and no {} / off: "
                               "{:.3f}",
                               Name, Count, Client, With->LinesPerSecond() / None->LinesPerSecond(),
                               Name, Client, None->LinesPerSecond() / Program.LinesPerSecond()));
  };
  std::optional<cDrain> MapOn, Mapped, ServerOn, Served;
  WithAndWithout(cAttached::BAND_MAP, S.Browsers, "band map", "browser", MapOn, Mapped);
  WithAndWithout(cAttached::SPOT_SERVER, S.SpotClients, "spot server", "client", ServerOn, Served);
  cDrain Reader = Drain(S, false);
  Report(Reader);
  double Ratio =
      Reader.LinesPerSecond() > 0 ? Program.LinesPerSecond() / Reader.LinesPerSecond() : 0;
  Say(std::cout, fmt::format("spotwatch / plain reader: {:.3f} (spotwatch {:.0f}, reader {:.0f} "
                             "lines per second)",
                             Ratio, Program.LinesPerSecond(), Reader.LinesPerSecond()));

  if (!JsonPath.empty()) {
    nlohmann::json J = {{"members", S.Members},
                        {"qsos", S.Qsos},
                        {"lines", S.Lines},
                        {"seed", S.Seed},
                        {"replayed", !Live},
                        {"spotwatch", AsJson(Program)},
                        {"reader", AsJson(Reader)},
                        {"ratio", Ratio}};
    if (Mapped) {
      J["spotwatch_map_on"] = AsJson(*MapOn);
      J["spotwatch_browsers"] = AsJson(*Mapped);
    }
    if (Served) {
      J["spotwatch_spot_server_on"] = AsJson(*ServerOn);
      J["spotwatch_spot_clients"] = AsJson(*Served);
    }
    std::ofstream(JsonPath) << J.dump(2) << "\n";
  }
  Scratch.Done = true;
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  try {
    return Run(std::vector<std::string>(Argv + 1, Argv + Argc));
  } catch (const std::exception& Failure) {
    Say(std::cerr, std::string("feed_throughput: ") + Failure.what());
    return 1;
  }
}
