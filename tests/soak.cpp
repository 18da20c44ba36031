#include "tests/soak.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "testing/harness.h"
#include "testing/process.h"

using namespace harness;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

// "ZULU CALL FREQUENCY" of a spot line Spotwatch printed, or "".
std::string SpotKey(std::string Line) {
  if (!Line.empty() && Line[0] == '\a') Line.erase(0, 1);
  size_t On = Line.find(") on ");
  if (Line.size() < 8 || Line[4] != 'Z' || On == std::string::npos) return "";
  size_t CallEnd = Line.find(' ', 6);
  size_t From = Line.find_first_not_of(' ', On + 5);
  if (CallEnd == std::string::npos || From == std::string::npos) return "";
  size_t To = Line.find(' ', From);
  return Line.substr(0, 5) + " " + Line.substr(6, CallEnd - 6) + " " +
         Line.substr(From, To == std::string::npos ? std::string::npos : To - From);
}

int FreePortFile(const std::string& Path) {
  for (int I = 0; I < 500; ++I) {
    std::string Text = ReadWhole(Path);
    if (!Text.empty()) return std::atoi(Text.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Reads the heartbeat file every few milliseconds on a thread of its own
// and keeps the longest time it stood still, a turn still under way
// included: a loop stuck inside a turn writes nothing, and its longest
// finished turn cannot show it until the turn ends.
class cWatchdog {
 public:
  explicit cWatchdog(std::string Path) : Path(std::move(Path)), Thread([this] { Watch(); }) {}
  ~cWatchdog() { Stop(); }
  void Stop() {
    Stopping = true;
    if (Thread.joinable()) Thread.join();
  }
  double Longest() const { return LongestSeconds; }
  // How long the heartbeat has stood still now.
  double Current() const { return CurrentSeconds; }

 private:
  void Watch() {
    std::string Last;
    double Changed = Now();
    while (!Stopping) {
      std::string Beat = ReadWhole(Path);
      double T = Now();
      if (Beat.empty() || Beat != Last) {
        // Nothing yet (the loop has not started) counts as no silence.
        if (!Beat.empty()) Last = Beat;
        Changed = T;
      }
      CurrentSeconds = T - Changed;
      if (CurrentSeconds > LongestSeconds) LongestSeconds = CurrentSeconds.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string Path;
  std::atomic<bool> Stopping = false;
  std::atomic<double> LongestSeconds = 0, CurrentSeconds = 0;
  std::thread Thread;
};

const char* const Record =
    "<CALL:5>K0SOK <QSO_DATE:8>20260101 <TIME_ON:4>1200 <MODE:2>CW <FREQ:6>14.050 <EOR>\n";

}  // namespace

cSoakResult RunSoak(const cSoakOptions& O) {
  cSoakResult R;
  cTempDir Dir;
  const std::string World = Dir.Path() + "/world";
  auto Say = [&](const std::string& Line) {
    if (O.Progress) *O.Progress << Line << std::endl;
  };

  cProcessOptions Generate;
  Generate.Program = O.Sim;
  Generate.Arguments = {"generate", World, "--user", "K1USR", "--members", "600",
                        "--qsos",   "400", "--seed", std::to_string(O.Seed), "--grid", "FN42"};
  cProcessResult G = RunProcess(Generate);
  if (G.Status != 0) {
    R.Problem = "spotwatch-sim generate failed: " + G.Out + G.Err;
    return R;
  }
  // Quick Sked Page polls, and the bad-spot log, on top of the world's
  // settings (later assignments win).
  {
    std::ofstream Config(World + "/spotwatch.cfg", std::ios::app);
    Config << "SKED = {'ENABLED': True, 'CHECK_SECONDS': 5}\nLOG_BAD_SPOTS = True\n";
  }

  const std::string Ledger = Dir.Path() + "/relay.ledger";
  const std::string PersonalLedger = Dir.Path() + "/personal.ledger";
  const std::string SkedLedger = Dir.Path() + "/sked.ledger";
  const std::string LoopStats = Dir.Path() + "/loop.txt";
  const std::string Heartbeat = Dir.Path() + "/heartbeat.txt";
  const std::string ResolverSeconds = Dir.Path() + "/resolver.seconds";
  cProcessOptions Serve;
  Serve.Program = O.Sim;
  Serve.Arguments = {"serve", World, "--http", "0", "--port-file", Dir.Path() + "/http.port",
                     "--relay", "0", "--relay-port-file", Dir.Path() + "/relay.port",
                     "--relay-rate", fmt::format("{}", O.Rate), "--relay-chaos",
                     std::to_string(O.Seed), "--relay-chaos-seconds",
                     fmt::format("{}", O.Seconds), "--relay-chaos-outages", "0.4",
                     "--relay-ledger", Ledger, "--sked", "0",
                     "--sked-port-file", Dir.Path() + "/sked.port", "--sked-per-poll",
                     "--sked-chaos", std::to_string(O.Seed), "--sked-ledger", SkedLedger};
  Serve.TimeLimit = 30;
  cProcess Sim(Serve);
  int Http = FreePortFile(Dir.Path() + "/http.port");
  if (Http == 0) {
    R.Problem = "spotwatch-sim serve did not start: " + Sim.Finish().Err;
    return R;
  }
  int Relay = FreePortFile(Dir.Path() + "/relay.port");
  int Sked = FreePortFile(Dir.Path() + "/sked.port");

  // The personal relay, on a simulator of its own with faults of its own:
  // Spotwatch turns to it when the club's relay fails, and its spots count
  // as much as the club relay's.
  cProcessOptions ServePersonal = Serve;
  ServePersonal.Arguments = {"serve", World, "--http", "0", "--port-file",
                             Dir.Path() + "/http2.port", "--relay", "0", "--relay-port-file",
                             Dir.Path() + "/personal.port", "--relay-rate",
                             fmt::format("{}", O.Rate), "--relay-chaos",
                             std::to_string(O.Seed + 1000), "--relay-chaos-seconds",
                             fmt::format("{}", O.Seconds), "--relay-ledger", PersonalLedger};
  cProcess Personal(ServePersonal);
  if (FreePortFile(Dir.Path() + "/http2.port") == 0) {
    R.Problem = "the second spotwatch-sim serve did not start: " + Personal.Finish().Err;
    return R;
  }
  int PersonalRelay = FreePortFile(Dir.Path() + "/personal.port");

  cProcessOptions Watch;
  Watch.Program = O.Spotwatch;
  Watch.WorkingDirectory = World;
  auto At = [](int Port) { return fmt::format("127.0.0.1:{}", Port); };
  // With the slow resolver, the club relay is named by a name that it
  // makes slow while the file ResolverSeconds says so.
  const std::string ClubRelay = O.SlowResolver.empty()
                                    ? At(Relay)
                                    : fmt::format("relay.slow:{}", Relay);
  Watch.Environment = {{"SPOTWATCH_CLUB_SERVER", At(Http)}, {"SPOTWATCH_RBN_SERVER", At(Http)},
                       {"SPOTWATCH_SKED_SERVER", At(Sked)}, {"SPOTWATCH_QVRA_RELAY", ClubRelay},
                       {"SPOTWATCH_Q2TRW_RELAY", At(PersonalRelay)},
                       {"SPOTWATCH_LOOP_STATS", LoopStats}, {"SPOTWATCH_HEARTBEAT", Heartbeat},
                       // Far from the club's update window, which would hold
                       // the start-up back; the spots carry the relay's time.
                       {"SPOTWATCH_TEST_CLOCK", "2026-03-10T13:30:00"}};
  if (!O.SlowResolver.empty()) {
    Watch.Environment.emplace_back("LD_PRELOAD", O.SlowResolver);
    Watch.Environment.emplace_back("SLOW_RESOLVER_FILE", ResolverSeconds);
  }
  Watch.TimeLimit = 30;
  cProcess P(Watch);
  cWatchdog Watchdog(Heartbeat);
  const double Start = Now();
  const double End = Start + O.Seconds;

  // The log is rewritten now and then: at once, or slowly for longer than
  // Spotwatch waits for it to settle.
  std::mt19937 Random(O.Seed);
  auto Between = [&](double Low, double High) {
    return Low + (High - Low) * std::uniform_real_distribution<double>(0, 1)(Random);
  };
  const std::string Log = World + "/user.adi";
  double NextRewrite = Start + Between(10, 30);
  double GrowUntil = 0, NextGrowth = 0;
  // The log replaced by a pipe for a while, as when a logging program's
  // folder is unplugged or a file is swapped for something else.
  double NextOutage = Start + Between(15, 40), OutageUntil = 0;
  const std::string Saved = World + "/user.adi.saved";
  // The club relay's name slow to look up for a while: now longer than
  // Spotwatch waits for it, now only slow.
  double NextSlowLookup = Start + Between(10, 30), SlowLookupUntil = 0;
  bool Sampled = false;
  double LastProgress = Start;
  while (Now() < End) {
    P.ReadFor(0.2);  // keeps reading what Spotwatch prints
    if (!P.Running()) {
      R.Problem = "Spotwatch ended during the soak";
      break;
    }
    double T = Now();
    if (!Sampled && T - Start > 20) {
      R.RssStartKiB = StatusKiB(P.Pid(), "VmRSS");
      R.PeakStartKiB = StatusKiB(P.Pid(), "VmHWM");
      Sampled = true;
    }
    if (GrowUntil > 0 && T >= NextGrowth) {
      std::ofstream(Log, std::ios::app) << "<COMMENT:4>slow ";
      NextGrowth = T + 0.4;
      if (T >= GrowUntil) {
        std::ofstream(Log, std::ios::app) << Record;
        GrowUntil = 0;
      }
    }
    if (OutageUntil > 0 && T >= OutageUntil) {
      unlink(Log.c_str());
      std::rename(Saved.c_str(), Log.c_str());
      OutageUntil = 0;
      NextOutage = T + Between(30, 90);
    } else if (OutageUntil == 0 && GrowUntil == 0 && T >= NextOutage) {
      if (std::rename(Log.c_str(), Saved.c_str()) == 0) {
        mkfifo(Log.c_str(), 0644);
        OutageUntil = T + Between(5, 15);
        ++R.Faults["log-unreadable"];
      }
    }
    if (!O.SlowResolver.empty()) {
      if (SlowLookupUntil > 0 && T >= SlowLookupUntil) {
        std::ofstream(ResolverSeconds, std::ios::trunc) << "0\n";
        SlowLookupUntil = 0;
        NextSlowLookup = T + Between(30, 90);
      } else if (SlowLookupUntil == 0 && T >= NextSlowLookup) {
        bool Hangs = Random() % 2;
        std::ofstream(ResolverSeconds, std::ios::trunc) << (Hangs ? "8\n" : "2\n");
        SlowLookupUntil = T + Between(15, 40);
        ++R.Faults[Hangs ? "lookup-hangs" : "lookup-slow"];
      }
    }
    if (OutageUntil == 0 && GrowUntil == 0 && T >= NextRewrite) {
      if (Random() % 2) {
        std::string Text = ReadWhole(Log);
        std::ofstream(Log, std::ios::trunc) << Text << Record;
        ++R.Faults["log-rewrite"];
      } else {
        GrowUntil = T + 14;
        NextGrowth = T;
        ++R.Faults["log-growing"];
      }
      NextRewrite = T + Between(20, 60);
    }
    if (T - LastProgress >= 60) {
      LastProgress = T;
      R.RssEachMinuteKiB.push_back(StatusKiB(P.Pid(), "VmRSS"));
      Say(fmt::format("soak: {:.0f} of {:.0f} seconds", T - Start, O.Seconds));
    }
  }

  // Spots sent before the end may still be on their way (a stalled Sked
  // Page poll holds Spotwatch for up to 15 seconds): wait until all are in.
  // Whichever relay sent a spot, it is to be reported.
  auto Expected = [&] {
    std::map<std::string, long long> Keys;
    for (const std::string& Path : {Ledger, PersonalLedger})
      for (const std::string& Line : LinesOf(ReadWhole(Path)))
        if (Line.rfind("spot ", 0) == 0) ++Keys[Line.substr(Line.find(' ', 5) + 1)];
    return Keys;
  };
  auto ReportedKeys = [&] {
    std::map<std::string, long long> Keys;
    for (const std::string& Line : LinesOf(P.Out())) {
      std::string Key = SpotKey(Line);
      if (!Key.empty()) ++Keys[Key];
    }
    return Keys;
  };
  auto Total = [](const std::map<std::string, long long>& Keys) {
    long long N = 0;
    for (const auto& [Key, Count] : Keys) N += Count;
    return N;
  };
  if (OutageUntil > 0) {
    unlink(Log.c_str());
    std::rename(Saved.c_str(), Log.c_str());
  }
  for (double Until = Now() + 40; R.Problem.empty() && Now() < Until;) {
    P.ReadFor(1);
    if (Total(ReportedKeys()) >= Total(Expected())) break;
  }
  Watchdog.Stop();
  R.LongestSilence = Watchdog.Longest();
  R.UnfinishedTurn = Watchdog.Current() >= 1;
  if (P.Running()) {
    R.RssEndKiB = StatusKiB(P.Pid(), "VmRSS");
    R.PeakEndKiB = StatusKiB(P.Pid(), "VmHWM");
    R.CpuSeconds = CpuSeconds(P.Pid());
  }
  P.SendSignal(SIGINT);
  cProcessResult Done = P.Finish();
  Sim.SendSignal(SIGTERM);
  Sim.Finish();
  Personal.SendSignal(SIGTERM);
  Personal.Finish();
  R.Output = Done.Out;

  std::map<std::string, long long> Sent = Expected(), Shown = ReportedKeys();
  R.Sent = Total(Sent);
  R.Reported = Total(Shown);
  for (const auto& [Key, Count] : Sent) {
    auto It = Shown.find(Key);
    long long Got = It == Shown.end() ? 0 : It->second;
    if (Got < Count) R.Lost += Count - Got;
  }
  for (const auto& [Key, Count] : Shown) {
    auto It = Sent.find(Key);
    long long Want = It == Sent.end() ? 0 : It->second;
    if (Count > Want) R.Doubled += Count - Want;
  }
  for (const std::string& Path : {Ledger, PersonalLedger, SkedLedger})
    for (const std::string& Line : LinesOf(ReadWhole(Path))) {
      if (Line.rfind("login ", 0) == 0) ++R.Logins;
      if (Line.rfind("fault ", 0) == 0)
        ++R.Faults[(Path == PersonalLedger ? "personal relay: " : "") + Line.substr(6)];
    }
  std::string Stats = ReadWhole(LoopStats);
  if (Stats.rfind("longest turn ", 0) == 0) R.LongestTurn = std::atof(Stats.c_str() + 13);
  return R;
}

void PrintSoakTable(std::ostream& Out, const cSoakOptions& O, const cSoakResult& R) {
  auto Row = [&](const std::string& Name, const std::string& Value) {
    Out << fmt::format("  {:<46}{:>18}\n", Name, Value);
  };
  Out << fmt::format("Soak run: {:.0f} s of spots at {:.0f} a second, seed {}\n", O.Seconds, O.Rate,
                     O.Seed);
  if (!R.Problem.empty()) Out << "  PROBLEM: " << R.Problem << "\n";
  Row("logins completed", std::to_string(R.Logins));
  Row("spots sent after a login (to be reported)", std::to_string(R.Sent));
  Row("spots reported", std::to_string(R.Reported));
  Row("  lost", std::to_string(R.Lost));
  Row("  doubled", std::to_string(R.Doubled));
  Row("longest time between two loop turns", fmt::format("{:.3f} s", R.LongestTurn));
  Row("longest heartbeat silence (watchdog)", fmt::format("{:.3f} s", R.LongestSilence));
  Row("a turn unfinished at the end", R.UnfinishedTurn ? "yes" : "no");
  Row("resident memory after 20 s / at the end",
      fmt::format("{} / {} KiB", R.RssStartKiB, R.RssEndKiB));
  Row("peak resident memory after 20 s / at the end",
      fmt::format("{} / {} KiB", R.PeakStartKiB, R.PeakEndKiB));
  if (!R.RssEachMinuteKiB.empty())
    Out << fmt::format("  resident memory each minute, KiB: {}\n",
                       fmt::join(R.RssEachMinuteKiB, " "));
  Row("CPU time used", fmt::format("{:.1f} s", R.CpuSeconds));
  Out << "  faults injected:\n";
  for (const auto& [Name, Count] : R.Faults) Row("    " + Name, std::to_string(Count));
  Out.flush();
}
