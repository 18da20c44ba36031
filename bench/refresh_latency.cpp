// What a refresh of the log costs as the user meets it, measured from
// outside on the built program. spotwatch-sim serves a club of 40,000
// members on loopback; the log (bench/refresh_world.h) has every contact
// with a member, on every band, over 18 years. For each log size
// `spotwatch -i` runs in the world's folder twice over: once given only
// "q", once given N "r" lines and then "q". The refresh time is the
// difference of the two wall-clock times divided by N, so start-up, the
// club download and the first reading of the log drop out; each pair runs
// several times and the fastest time of each kind is taken (the median is
// printed beside it). `grep -c -i '<eor>'` on the same file, run as a
// process in the same way, is the yardstick.
//
// Each size is measured in three conditions, one after the other: idle; with
// a neighbour (`yes > /dev/null` pinned to the second CPU) busy the whole
// time; and with spotwatch (and grep) pinned to the first CPU. The CPU time
// per refresh (user + system, from wait4 as for the memory) is printed
// beside the wall time: a program that spins while it waits shows there.
// --without-eor writes the log with every "<eor>" blanked out (the same
// bytes, one record): the cost of reading must stay linear in the bytes
// whatever the log holds.
//
// Peak resident memory is the program's own (wait4's ru_maxrss) in the
// runs with refreshes. Linux keeps the peak of the process image an exec
// replaces, so a program started straight from this (large) harness would
// report the harness's memory when that is more: spotwatch is started
// through a copy of this program run as a small launcher (--launch), which
// starts it and reports its peak. Nothing fails on a slow figure: the figures are
// printed, and with --json FILE written for scripts/bench.
//
//   refresh_latency [--members N] [--sizes N,N,...] [--refreshes N] [--runs N]
//                   [--conditions idle,neighbour,pinned] [--without-eor]
//                   [--spotwatch PATH] [--sim PATH] [--json FILE] [--keep]
// The programs default to those beside this one; --keep keeps the scratch
// folder (the program's output of the last run of each size is kept in it
// as SIZE.out, and its award files in QSOs/).

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/console.h"
#include "bench/refresh_world.h"
#include "testing/harness.h"

namespace fs = std::filesystem;
using tClock = std::chrono::steady_clock;

using namespace harness;

namespace {

struct cFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Die(const std::string& Why) { throw cFailure(Why); }

std::string LoadAverage() {
  std::string Text = ReadWhole("/proc/loadavg");
  std::istringstream Fields(Text);
  std::string A, B, C;
  Fields >> A >> B >> C;
  return A + " " + B + " " + C;
}

// One finished run of a program.
struct cRun {
  double Seconds = 0;
  double CpuSeconds = 0;  // user + system
  long MaxRssKb = 0;
  int Status = -1;
};

double CpuSeconds(const rusage& Usage) {
  return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
         static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

// Keeps the calling process (and what it starts) to Cpu; false when the
// system refuses.
bool PinTo(int Cpu) {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  CPU_SET(Cpu, &Set);
  return sched_setaffinity(0, sizeof Set, &Set) == 0;
}

// Starts Argv in Dir with standard input from In (a path), output to Out
// (a path), and the environment extended by Env; on CPU Pin alone when it
// is not negative.
pid_t Start(const std::vector<std::string>& Argv, const std::string& Dir, const std::string& In,
            const std::string& Out, const std::vector<std::string>& Env, int Pin = -1) {
  pid_t Pid = fork();
  if (Pid < 0) Die(std::string("fork: ") + std::strerror(errno));
  if (Pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (Pin >= 0 && !PinTo(Pin)) _exit(125);
    int I = open(In.c_str(), O_RDONLY);
    int O = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (I < 0 || O < 0) _exit(126);
    dup2(I, 0);
    dup2(O, 1);
    dup2(O, 2);
    if (!Dir.empty() && chdir(Dir.c_str()) != 0) _exit(126);
    for (const std::string& E : Env) putenv(const_cast<char*>(E.c_str()));
    std::vector<char*> Words;
    for (const std::string& W : Argv) Words.push_back(const_cast<char*>(W.c_str()));
    Words.push_back(nullptr);
    execvp(Words[0], Words.data());
    _exit(127);
  }
  return Pid;
}

int ExitStatus(int Status) {
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

cRun RunToEnd(const std::vector<std::string>& Argv, const std::string& Dir, const std::string& In,
              const std::string& Out, const std::vector<std::string>& Env, int Pin = -1) {
  auto Began = tClock::now();
  pid_t Pid = Start(Argv, Dir, In, Out, Env, Pin);
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid) Die(std::string("wait4: ") + std::strerror(errno));
  cRun R;
  R.Seconds = std::chrono::duration<double>(tClock::now() - Began).count();
  R.MaxRssKb = Usage.ru_maxrss;
  R.CpuSeconds = CpuSeconds(Usage);
  R.Status = ExitStatus(Status);
  return R;
}

// RunToEnd through the launcher, for the peak memory and CPU time of Argv
// alone.
cRun RunMeasured(const std::vector<std::string>& Argv, const std::string& Dir,
                 const std::string& In, const std::string& Out,
                 const std::vector<std::string>& Env, const fs::path& RssFile, int Pin) {
  std::vector<std::string> Launch = {Beside("refresh_latency"), "--launch", RssFile.string()};
  Launch.insert(Launch.end(), Argv.begin(), Argv.end());
  cRun R = RunToEnd(Launch, Dir, In, Out, Env, Pin);
  std::istringstream Report(ReadWhole(RssFile.string()));
  R.MaxRssKb = 0;
  R.CpuSeconds = -1;
  Report >> R.MaxRssKb >> R.CpuSeconds;
  if (R.MaxRssKb <= 0 || R.CpuSeconds < 0) Die("the launcher reported no peak memory or CPU time");
  return R;
}

// The launcher: runs Argv with this process's input, output and
// environment, writes its peak resident memory (KiB) and CPU time
// (seconds) to RssFile and ends with its status.
int Launch(const std::string& RssFile, const std::vector<std::string>& Argv) {
  pid_t Pid = fork();
  if (Pid < 0) return 125;
  if (Pid == 0) {
    std::vector<char*> Words;
    for (const std::string& W : Argv) Words.push_back(const_cast<char*>(W.c_str()));
    Words.push_back(nullptr);
    execvp(Words[0], Words.data());
    _exit(127);
  }
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid) return 125;
  std::ofstream(RssFile) << Usage.ru_maxrss << " " << fmt::format("{:.6f}", CpuSeconds(Usage))
                         << "\n";
  return ExitStatus(Status);
}

double Min(std::vector<double> V) { return *std::min_element(V.begin(), V.end()); }
double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

struct cSetup {
  std::string Spotwatch, Sim;
  int Members = 40000;
  std::vector<int> Sizes = {10000, 100000, 1000000};
  int Refreshes = 5;
  int Runs = 5;
  std::vector<std::string> Conditions = {"idle", "neighbour", "pinned"};
  bool WithoutEor = false;
  fs::path Scratch;
};

// A neighbour busy on the second CPU for as long as this lives: `yes`
// writing to /dev/null.
struct cNeighbour {
  pid_t Pid = -1;
  cNeighbour() {
    Pid = Start({"yes"}, "", "/dev/null", "/dev/null", {}, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int Status;
    if (waitpid(Pid, &Status, WNOHANG) == Pid) Die("the busy neighbour (yes on CPU 1) ended at start");
  }
  ~cNeighbour() {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
  cNeighbour(const cNeighbour&) = delete;
  cNeighbour& operator=(const cNeighbour&) = delete;
};

// Every "<eor>" (any letter case) blanked out.
std::string WithoutEor(std::string Log) {
  for (size_t I = 0; I + 5 <= Log.size(); ++I)
    if (Log[I] == '<' && (Log[I + 1] | 0x20) == 'e' && (Log[I + 2] | 0x20) == 'o' &&
        (Log[I + 3] | 0x20) == 'r' && Log[I + 4] == '>')
      Log.replace(I, 5, "     ");
  return Log;
}

// The simulator serving the world folder; stopped when this goes.
struct cServer {
  pid_t Pid = -1;
  int Port = 0;
  cServer(const cSetup& S, const fs::path& World) {
    fs::path PortFile = S.Scratch / "port";
    Pid = Start({S.Sim, "serve", World.string(), "--http", "0", "--port-file", PortFile.string()},
                "", "/dev/null", (S.Scratch / "sim.out").string(), {});
    for (int Tries = 0; Tries < 3000 && Port <= 0; ++Tries) {
      std::error_code Code;
      if (fs::exists(PortFile, Code)) Port = std::atoi(ReadWhole(PortFile.string()).c_str());
      if (Port <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int Status;
      if (waitpid(Pid, &Status, WNOHANG) == Pid)
        Die("the simulator ended at start: " + ReadWhole((S.Scratch / "sim.out").string()));
    }
    if (Port <= 0) Die("the simulator reported no port");
  }
  ~cServer() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
  }
};

// Runs grep and spotwatch with and without refreshes S.Runs times each, in
// Condition; the refresh figures.
nlohmann::json MeasureCondition(const cSetup& S, const fs::path& World,
                                const std::vector<std::string>& Env, const std::string& Condition,
                                size_t Bytes, int Contacts) {
  std::optional<cNeighbour> Busy;
  if (Condition == "neighbour") Busy.emplace();
  const int Pin = Condition == "pinned" ? 0 : -1;
  fs::path Quit = S.Scratch / "quit.txt", Refresh = S.Scratch / "refresh.txt";
  const std::string Load = LoadAverage();
  std::vector<double> Grep, Base, WithRefreshes, CpuBase, CpuRefreshes;
  long RssBase = 0, RssRefreshes = 0;
  const std::string Output = (S.Scratch / fmt::format("{}.out", Contacts)).string();
  for (int Run = 0; Run < S.Runs; ++Run) {
    cRun G = RunToEnd({"grep", "-c", "-i", "<eor>", (World / "user.adi").string()}, "", "/dev/null",
                      "/dev/null", {}, Pin);
    if (G.Status != 0 && !(S.WithoutEor && G.Status == 1)) Die("grep failed");
    Grep.push_back(G.Seconds);
    const fs::path RssFile = S.Scratch / "rss.txt";
    cRun B = RunMeasured({S.Spotwatch, "-i"}, World.string(), Quit.string(), "/dev/null", Env,
                         RssFile, Pin);
    if (B.Status != 0) Die(fmt::format("spotwatch -i ended with status {}", B.Status));
    Base.push_back(B.Seconds);
    CpuBase.push_back(B.CpuSeconds);
    RssBase = std::max(RssBase, B.MaxRssKb);
    cRun R = RunMeasured({S.Spotwatch, "-i"}, World.string(), Refresh.string(),
                         Run + 1 == S.Runs ? Output : "/dev/null", Env, RssFile, Pin);
    if (R.Status != 0) Die(fmt::format("spotwatch -i ended with status {}", R.Status));
    WithRefreshes.push_back(R.Seconds);
    CpuRefreshes.push_back(R.CpuSeconds);
    RssRefreshes = std::max(RssRefreshes, R.MaxRssKb);
  }
  const double N = S.Refreshes;
  nlohmann::json J = {
      {"condition", Condition},
      {"contacts", Contacts},
      {"bytes", Bytes},
      {"without_eor", S.WithoutEor},
      {"runs", S.Runs},
      {"refreshes", S.Refreshes},
      {"load_average_before", Load},
      {"load_average_after", LoadAverage()},
      {"grep_ms", 1000 * Min(Grep)},
      {"grep_median_ms", 1000 * Median(Grep)},
      {"start_ms", 1000 * Min(Base)},
      {"start_median_ms", 1000 * Median(Base)},
      {"refresh_ms", 1000 * (Min(WithRefreshes) - Min(Base)) / N},
      {"refresh_median_ms", 1000 * (Median(WithRefreshes) - Median(Base)) / N},
      {"refresh_cpu_ms", 1000 * (Min(CpuRefreshes) - Min(CpuBase)) / N},
      {"refresh_cpu_median_ms", 1000 * (Median(CpuRefreshes) - Median(CpuBase)) / N},
      {"peak_rss_kb", RssRefreshes},
      {"peak_rss_start_kb", RssBase},
  };
  J["refresh_per_grep"] = J["refresh_ms"].get<double>() / J["grep_ms"].get<double>();
  J["refresh_cpu_per_wall"] = J["refresh_cpu_ms"].get<double>() / J["refresh_ms"].get<double>();
  Say(std::cout,
      fmt::format("{:>9} contacts, {:.1f} MB{}, {}: refresh {:.1f} ms (median {:.1f}), "
                  "CPU {:.1f} ms (median {:.1f}, {:.2f} x wall); "
                  "grep -c {:.1f} ms (median {:.1f}), {:.1f} x grep; start {:.0f} ms; "
                  "peak RSS {:.1f} MB ({:.1f} MB without refreshes); load {} -> {}",
                  Contacts, static_cast<double>(Bytes) / 1e6,
                  S.WithoutEor ? " without <eor>" : "", Condition, J["refresh_ms"].get<double>(),
                  J["refresh_median_ms"].get<double>(), J["refresh_cpu_ms"].get<double>(),
                  J["refresh_cpu_median_ms"].get<double>(),
                  J["refresh_cpu_per_wall"].get<double>(), J["grep_ms"].get<double>(),
                  J["grep_median_ms"].get<double>(), J["refresh_per_grep"].get<double>(),
                  J["start_ms"].get<double>(), RssRefreshes / 1024.0, RssBase / 1024.0, Load,
                  LoadAverage()));
  return J;
}

// One size in every condition: the first condition's figures at the top
// (as before), all of them under "conditions".
nlohmann::json MeasureSize(const cSetup& S, const fs::path& World, int Port, int Contacts) {
  cSimWorld W = MakeRefreshWorld(S.Members, Contacts);
  std::string Log = RenderAdifLog(W);
  if (S.WithoutEor) Log = WithoutEor(std::move(Log));
  {
    std::ofstream Out(World / "user.adi", std::ios::binary);
    Out << Log;
    if (!Out.flush()) Die("cannot write the log");
  }
  std::ofstream(S.Scratch / "quit.txt") << "q\n";
  {
    std::ofstream Out(S.Scratch / "refresh.txt");
    for (int I = 0; I < S.Refreshes; ++I) Out << "r\n";
    Out << "q\n";
  }
  std::string Web = fmt::format("127.0.0.1:{}", Port);
  std::vector<std::string> Env = {"SPOTWATCH_CLUB_SERVER=" + Web, "SPOTWATCH_RBN_SERVER=" + Web,
                                  std::string("SPOTWATCH_TEST_CLOCK=") + RefreshWorldClock};
  nlohmann::json J, Conditions = nlohmann::json::object();
  for (const std::string& Condition : S.Conditions) {
    nlohmann::json C = MeasureCondition(S, World, Env, Condition, Log.size(), Contacts);
    if (J.is_null()) J = C;
    Conditions[Condition] = std::move(C);
  }
  J["conditions"] = std::move(Conditions);
  return J;
}

int Run(const std::vector<std::string>& Args) {
  cSetup S;
  S.Spotwatch = Beside("spotwatch");
  S.Sim = Beside("spotwatch-sim");
  std::string JsonPath;
  bool Keep = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (A == "--keep") {
      Keep = true;
      continue;
    }
    if (A == "--without-eor") {
      S.WithoutEor = true;
      continue;
    }
    if (I + 1 >= Args.size())
      Die("usage: refresh_latency [--members N] [--sizes N,N,...] [--refreshes N] [--runs N] "
          "[--conditions idle,neighbour,pinned] [--without-eor] [--spotwatch PATH] [--sim PATH] [--json FILE] [--keep]");
    const std::string& V = Args[++I];
    long long N = 0;
    if (A == "--spotwatch")
      S.Spotwatch = V;
    else if (A == "--sim")
      S.Sim = V;
    else if (A == "--json")
      JsonPath = V;
    else if (A == "--members" && Number(V, 2, N))
      S.Members = static_cast<int>(N);
    else if (A == "--refreshes" && Number(V, 1, N))
      S.Refreshes = static_cast<int>(N);
    else if (A == "--runs" && Number(V, 1, N))
      S.Runs = static_cast<int>(N);
    else if (A == "--conditions") {
      S.Conditions.clear();
      std::istringstream Words(V);
      std::string Word;
      while (std::getline(Words, Word, ','))
        if (Word == "idle" || Word == "neighbour" || Word == "pinned") S.Conditions.push_back(Word);
        else Die("bad condition " + Word);
      if (S.Conditions.empty()) Die("no condition");
    } else if (A == "--sizes") {
      S.Sizes.clear();
      std::istringstream Words(V);
      std::string Word;
      while (std::getline(Words, Word, ','))
        if (Number(Word, 1, N)) S.Sizes.push_back(static_cast<int>(N));
        else Die("bad size " + Word);
    } else {
      Die("bad option " + A + " " + V);
    }
  }
  for (const std::string& Program : {S.Sim, S.Spotwatch})
    if (access(Program.c_str(), X_OK) != 0) Die("cannot run " + Program);

  char Template[] = "/tmp/refresh_latency_XXXXXX";
  if (!mkdtemp(Template)) Die("cannot make a scratch folder");
  S.Scratch = Template;
  fs::path World = S.Scratch / "world";
  {
    cSimWorld W = MakeRefreshWorld(S.Members, 0);
    std::vector<cWorldFile> Files = RenderWorld(W);
    for (cWorldFile& F : Files)
      if (F.Path == "spotwatch.cfg") F.Text = RefreshWorldConfig(W);
    std::string Error;
    if (!WriteWorld(World.string(), Files, Error)) Die(Error);
  }
  Say(std::cout, fmt::format("refresh_latency: a club of {} members, {} refreshes against none, "
                             "fastest of {} runs, on {} cores, in {}",
                             S.Members, S.Refreshes, S.Runs,
                             std::thread::hardware_concurrency(), S.Scratch.string()));
  nlohmann::json Sizes = nlohmann::json::array();
  {
    cServer Server(S, World);
    for (int Contacts : S.Sizes) Sizes.push_back(MeasureSize(S, World, Server.Port, Contacts));
  }
  if (!JsonPath.empty())
    std::ofstream(JsonPath) << nlohmann::json{{"members", S.Members}, {"sizes", Sizes}}.dump(2)
                            << "\n";
  std::error_code Ignored;
  if (Keep)
    Say(std::cout, "refresh_latency: kept " + S.Scratch.string());
  else
    fs::remove_all(S.Scratch, Ignored);
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    if (Argc >= 4 && std::string(Argv[1]) == "--launch")
      return Launch(Argv[2], std::vector<std::string>(Argv + 3, Argv + Argc));
    return Run(std::vector<std::string>(Argv + 1, Argv + Argc));
  } catch (const std::exception& Failure) {
    Say(std::cerr, std::string("refresh_latency: ") + Failure.what());
    return 1;
  }
}
