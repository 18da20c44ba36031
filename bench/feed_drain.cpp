/*
 * Measures how quickly one client empties the line stream of the simulator's relay. WriteReplay
 * can prepare that stream as a file; Drain starts the simulator, then Spotwatch or the plain
 * reader, and follows the simulator's log from login to last write. After that it watches the
 * kernel's socket queues until they are empty. CPU time is read at the login and again at the end,
 * so that starting up does not count. Whatever departs from the expected course ends in Die
 * instead of a doubtful figure.
 */
#include "bench/feed_drain.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/console.h"
#include "bench/feed_processes.h"
#include "bench/feed_readers.h"
#include "sim/relay.h"
#include "sim/world_feeds.h"
#include "testing/harness.h"

using namespace harness;

namespace feed {

void WriteReplay(const cSetup& S, const fs::path& File) {
  cServedWorld Served;
  std::string Error;
  // The world folder must already exist under Scratch; the stations are derived from it, so the
  // lines suit the world that Drain serves.
  if (!LoadServedWorld((S.Scratch / "world").string(), Served, Error)) Die(Error);
  cRelayWorld Stations =
      RelayWorldOf(Served.World, Served.Settings.Grid, Served.Settings.RadiusMiles);
  // The share of bad lines is the relay's default, and Drain passes the simulator no other.
  cSpotGenerator Generator(Stations, S.Seed + 1, cRelayOptions().BadShare);
  std::string Text;
  Text.reserve(static_cast<size_t>(S.Lines) * 78);
  for (long long I = 0; I < S.Lines; ++I) {
    Text += Generator.Next(TestSeconds + static_cast<double>(I) / 250);
    Text += '\n';
  }
  std::ofstream Out(File, std::ios::binary);
  Out << Text;
  // This one test also catches a file that could not be opened, since the stream then stays failed
  // through the write.
  if (!Out.flush()) Die("cannot write " + File.string());
}

cDrain Drain(const cSetup& S, bool WithSpotwatch, cAttached Attached) {
  cDrain D;
  const bool Map = Attached.Server == cAttached::BAND_MAP;
  const bool SpotServer = Attached.Server == cAttached::SPOT_SERVER;
  D.Client = !WithSpotwatch ? "plain reader"
             : Map ? fmt::format("spotwatch, {} browsers on its band map", Attached.Count)
             : SpotServer ? fmt::format("spotwatch, {} clients on its spot server", Attached.Count)
                          : "spotwatch";
  // Zero and -1 differ: zero is a server switched on with nobody attached, -1 a server switched
  // off.
  D.Browsers = Map ? Attached.Count : -1;
  D.SpotClients = SpotServer ? Attached.Count : -1;
  fs::path World = S.Scratch / "world";
  // Each variant has its own folder, so port files and output of one do not mix with those of
  // another.
  fs::path Run = S.Scratch / (!WithSpotwatch ? "reader"
                              : Map          ? "browsers" + std::to_string(Attached.Count)
                              : SpotServer   ? "spot-clients" + std::to_string(Attached.Count)
                                             : "spotwatch");
  fs::create_directories(Run);
  // The port files of an earlier round would name a simulator gone.
  fs::remove(Run / "port");
  fs::remove(Run / "relay-port");

  int Pipe[2];
  // Close-on-exec keeps these ends out of the client, which is started later.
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
  // Only the simulator may hold the write end, or the log would not reach its end when the
  // simulator exits.
  close(Pipe[1]);
  cLines Log(Pipe[0]);
  int HttpPort = WaitForPortFile(Run / "port", Sim, Log);
  // Read without waiting: it relies on the relay's port file being complete once the HTTP one is
  // there. A missing or empty file gives 0 and ends the run below.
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
  // The whole text is kept so that the file can be put back afterwards. The added lines begin with
  // a line break in case the last one has none, and doubled braces are how fmt writes a single
  // brace.
  const std::string OwnConfig = ReadWhole(Config.string());
  const int ServerPort = Map || SpotServer ? FreePort() : 0;
  if (Map)
    std::ofstream(Config, std::ios::app)
        << fmt::format("\nBAND_MAP = {{'ENABLED': True, 'PORT': {}}}\n", ServerPort);
  if (SpotServer)
    std::ofstream(Config, std::ios::app) << fmt::format(
        "\nSPOT_SERVER = {{'ENABLED': True, 'PORT': {}, 'BIND': '127.0.0.1'}}\n", ServerPort);
  // Puts the configuration back when Drain's scope ends, so the next round does not inherit the
  // added line. It holds references, so Config and OwnConfig must be declared before it.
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
    // Empty queues count only after the relay's last write; before it, a client that keeps up
    // would empty them too.
    if (Sent) {
      // The last line is out: has the client read it all?
      if (ReadQueues(RelayPort).Empty()) {
        Drained = tClock::now();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Until the last write, the wait lasts to the next memory sample but at least 1 ms: with a
    // sample due in 40 ms it is 40. Afterwards it is 0, and the queues are looked at about once a
    // millisecond.
    int Wait = Sent ? 0
                    : static_cast<int>(std::max<long>(
                          1, std::chrono::duration_cast<std::chrono::milliseconds>(NextSample -
                                                                                   tClock::now())
                                 .count()));
    while (std::optional<std::string> Line = Log.Next(Wait)) {
      // One line has come, so take whatever else is ready without waiting again.
      Wait = 0;
      if (Line->rfind(Prefix, 0) != 0) continue;
      std::string Rest = Line->substr(Prefix.size());
      if (Rest.rfind("1 logged in as ", 0) == 0) {
        // The clock starts before the browsers or spot clients are opened, while the CPU readings
        // follow it. Opening them thus counts in Seconds but not in the CPU figures.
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
        // 15 is the length of the phrase just matched, so the number after it is read.
        D.Lines = std::atoll(Rest.c_str() + 15);
      } else if (Rest.rfind("1 ", 0) != 0 && Rest != "1") {
        // Each further connection has a higher number, and the measurement holds for a single one.
        // The space in the test matters: "10 closed" does not start with "1 ".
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
    // Checked only after the drain, so clients that failed to connect make the figures void.
    if (Open->Open() != Attached.Count)
      Die(fmt::format("only {} of {} {} got connected", Open->Open(), Attached.Count, Who));
    D.ClientBytes = Open->Bytes();
    D.ClientSpots = Open->Marks();
    if (D.ClientSpots == 0) Die(fmt::format("the {} got no spot", Who));
  }

  // The client is stopped before the simulator, so it does not see its relay vanish. A status
  // other than 16 is only reported, as the measurement is already complete.
  int Status = Client.Stop(WithSpotwatch ? SIGINT : SIGTERM);
  if (WithSpotwatch && Status != 16)
    Say(std::cout, fmt::format("feed_throughput: spotwatch ended with status {} on the interrupt, "
                               "not 16",
                               Status));
  Sim.Stop(SIGTERM);
  return D;
}

}  // namespace feed
