// spotwatch-sim serve: the web server, and the relay and the Sked Page when
// asked for, until a signal stops them all.

#include "sim/sim_serve.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "sim/bursty_front.h"
#include "sim/http_server.h"
#include "sim/relay.h"
#include "sim/sked_page.h"
#include "sim/world.h"
#include "sim/world_feeds.h"

namespace simcli {

namespace {

// The servers a signal stops; each Stop is safe in a signal handler.
cHttpServer* RunningServer = nullptr;
// Null unless --relay was given. Serve sets all four pointers before it installs the handlers and
// clears them after joining the threads, so a late signal finds no destroyed server.
cRelay* RunningRelay = nullptr;
// Set only when --relay-bursts puts a front before the relay.
cBurstyFront* RunningFront = nullptr;
cSkedServer* RunningSked = nullptr;

// Runs from the signal handler and again from Finish, so each Stop has to bear being called more
// than once. Servers that were not asked for are null and skipped.
void StopAll() {
  if (RunningServer) RunningServer->Stop();
  if (RunningRelay) RunningRelay->Stop();
  if (RunningFront) RunningFront->Stop();
  if (RunningSked) RunningSked->Stop();
}

void OnSignal(int) { StopAll(); }

// Written whole under another name first, so a reader never sees half.
bool WritePortFile(const std::string& Path, int Port) {
  // The temporary file lies in the same folder as Path, which keeps the rename within one file
  // system.
  std::string Temporary = Path + ".tmp";
  {
    // The inner block ends the stream's life, so the file is flushed and closed before the rename.
    std::ofstream Out(Temporary, std::ios::trunc);
    Out << Port << "\n";
    if (!Out) {
      Say(std::cerr, "spotwatch-sim: cannot write " + Temporary);
      return false;
    }
  }
  std::error_code Code;
  // The overload with an error code reports a failure in Code instead of throwing.
  std::filesystem::rename(Temporary, Path, Code);
  if (Code) {
    Say(std::cerr, "spotwatch-sim: cannot write " + Path + ": " + Code.message());
    return false;
  }
  return true;
}

}  // namespace

// Works in a fixed order: check the options, load the world if needed, let every server listen,
// publish the pointers and handlers, start the threads, write the port files, then run the web
// server on the calling thread. Returns 2 for a usage error, 1 for a failure and 0 after a stop.
int Serve(const cArguments& A) {
  // A vector instead of OnlyKnown, because the relay's names are only available at run time.
  // relay-port-file and relay-bursts are listed here since Serve handles them itself.
  std::vector<std::string> Known = {
      "http", "bind",           "fault",       "port-file",      "relay-port-file", "relay-bursts",
      "sked", "sked-port-file", "sked-period", "sked-snapshots", "sked-fault",
      "sked-slow", "sked-nested-bytes", "sked-chaos", "sked-ledger"};
  // Both calls must refer to the same container, as the two iterators form one range.
  Known.insert(Known.end(), RelayOptionNames().begin(), RelayOptionNames().end());
  for (const auto& Option : A.Values)
    if (std::find(Known.begin(), Known.end(), Option.first) == Known.end())
      return UsageError("unknown option --" + Option.first);
  for (const auto& [Name, Text] : A.Values) {
    // The prefix includes the hyphen, so "relay" itself does not match. Later code relies on this
    // check: a relay or Sked port file implies that its server exists.
    if (Name.rfind("relay-", 0) == 0 && !A.Values.count("relay"))
      return UsageError("--" + Name + " needs --relay PORT");
    if (Name.rfind("sked-", 0) == 0 && !A.Values.count("sked"))
      return UsageError("--" + Name + " needs --sked PORT");
  }
  // This flag is a bool outside Values, so the loop above cannot see it.
  if (A.SkedPerPoll && !A.Values.count("sked"))
    return UsageError("--sked-per-poll needs --sked PORT");
  if (A.Dir.empty()) return UsageError("serve needs a world folder");
  if (!std::filesystem::is_directory(A.Dir)) {
    Say(std::cerr, "spotwatch-sim: no such folder: " + A.Dir);
    return 1;
  }
  // One address for every server; without --bind they are reachable from this machine only.
  const std::string Bind = Value(A, "bind") ? *Value(A, "bind") : "127.0.0.1";
  auto Log = [](const std::string& Line) { Say(std::cout, "spotwatch-sim: " + Line); };

  // The web server.
  cHttpServerOptions O;
  O.Root = A.Dir;
  long long Port = 0;
  const std::string* Http = Value(A, "http");
  if (!Http || !WholeNumber(*Http, 0, 65535, Port))
    return UsageError("serve needs --http PORT (0 for any free port)");
  O.Port = static_cast<int>(Port);
  O.Bind = Bind;
  // Takes each --fault in the order given; when two name the same path, the later one stays.
  auto [From, To] = A.Values.equal_range("fault");
  for (auto It = From; It != To; ++It) {
    std::string Path;
    eHttpFault Fault;
    if (!ParseFault(It->second, Path, Fault))
      return UsageError("--fault needs PATH=KIND, not '" + It->second + "'");
    O.Faults[Path] = Fault;
  }
  if (A.Verbose) O.Log = Log;

  // The relay: its own options, its stations from the world unless given.
  std::optional<cRelayOptions> Relay;
  // Zero means no bursts. PositiveNumber refuses 0, so "--relay-bursts 0" is a usage error and not
  // a way to switch them off.
  double BurstSeconds = 0;
  if (A.Values.count("relay")) {
    Relay.emplace();
    std::string Error;
    // Options are applied in the order of RelayOptionNames, not of the command line; only repeated
    // values of one name keep their typed order.
    for (const std::string& Name : RelayOptionNames()) {
      auto [First, Last] = A.Values.equal_range(Name);
      for (auto It = First; It != Last; ++It)
        if (!ApplyRelayOption(Name, It->second, *Relay, Error)) return UsageError(Error);
    }
    // Read here because the front holds the stream back, not the relay.
    if (const std::string* Bursts = Value(A, "relay-bursts"))
      if (!PositiveNumber(*Bursts, BurstSeconds))
        return UsageError("--relay-bursts needs the longest hold in seconds");
    Relay->Bind = Bind;
    if (A.Verbose) Relay->Log = Log;
  }

  // The Sked Page: snapshots from files, or made up from the world.
  std::optional<cSkedOptions> Sked;
  if (A.Values.count("sked")) {
    Sked.emplace();
    // The pointer cannot be null, as the count above has found the option. Port is reused; the web
    // server's number is already in O.
    if (!WholeNumber(*Value(A, "sked"), 0, 65535, Port))
      return UsageError("--sked needs a port (0 for any free port)");
    Sked->Port = static_cast<int>(Port);
    Sked->Bind = Bind;
    Sked->PerPoll = A.SkedPerPoll;
    if (const std::string* Period = Value(A, "sked-period"))
      if (!PositiveNumber(*Period, Sked->PeriodSeconds))
        return UsageError("--sked-period needs seconds");
    if (const std::string* Fault = Value(A, "sked-fault"))
      if (!ParseSkedFault(*Fault, Sked->Fault))
        return UsageError(
            "--sked-fault is one of notjson, shape, empty, close, stall, slow, huge, nested");
    if (const std::string* Seed = Value(A, "sked-chaos")) {
      long long Number = 0;
      // The limit is 9007199254740992, whose 16 digits stay within the 18 that WholeNumber reads.
      if (!WholeNumber(*Seed, 0, 1LL << 53, Number)) return UsageError("--sked-chaos needs a seed");
      Sked->Chaos = true;
      Sked->ChaosSeed = static_cast<uint64_t>(Number);
    }
    if (const std::string* Ledger = Value(A, "sked-ledger")) Sked->Ledger = *Ledger;
    if (const std::string* Slow = Value(A, "sked-slow"))
      if (!PositiveNumber(*Slow, Sked->SlowSeconds)) return UsageError("--sked-slow needs seconds");
    if (const std::string* Bytes = Value(A, "sked-nested-bytes")) {
      long long Number = 0;
      if (!WholeNumber(*Bytes, 1, 1LL << 30, Number))
        return UsageError("--sked-nested-bytes needs a number of bytes");
      Sked->NestedBytes = static_cast<size_t>(Number);
    }
    std::vector<std::string> Paths;
    auto [First, Last] = A.Values.equal_range("sked-snapshots");
    // Keeps the order of the command line, which is the order in which the snapshots are served.
    for (auto It = First; It != Last; ++It) Paths.push_back(It->second);
    std::string Error;
    if (!ReadSkedSnapshots(Paths, Sked->Snapshots, Error)) {
      Say(std::cerr, "spotwatch-sim: " + Error);
      return 1;
    }
    if (A.Verbose) Sked->Log = Log;
  }

  // The world rebuilt from its options, when the relay or the Sked Page
  // draws on it.
  bool RelayNeedsWorld =
      Relay && Relay->Replay.empty() &&
      (Relay->Chaos.On || Relay->World.Members.empty() || Relay->World.Spotters.empty());
  // Tested after the files are read: without any, the snapshots have to be made up from the world.
  bool SkedNeedsWorld = Sked && Sked->Snapshots.empty();
  if (RelayNeedsWorld || SkedNeedsWorld) {
    cServedWorld Served;
    std::string Error;
    // One load serves both the relay and the Sked Page. What a failure means depends on who needs
    // it: the Sked Page cannot start, while the relay goes on with its built-in stations.
    if (LoadServedWorld(A.Dir, Served, Error)) {
      if (Relay) {
        cRelayWorld Stations =
            RelayWorldOf(Served.World, Served.Settings.Grid, Served.Settings.RadiusMiles);
        // Fills only what is missing: with --relay-members but no --relay-spotters, the members
        // stay those of the file and the spotters come from the world.
        if (Relay->World.Members.empty()) Relay->World.Members = std::move(Stations.Members);
        if (Relay->World.Spotters.empty()) Relay->World.Spotters = std::move(Stations.Spotters);
        // Chaos spots the user's friends: Spotwatch reports every one.
        if (Relay->Chaos.On) Relay->Chaos.Calls = Served.Settings.Friends;
      }
      if (Sked) {
        Sked->World = SkedWorldOf(Served.World, Served.Settings.Friends);
        // Made-up snapshots depend on seed and index, so a world served again gives the same
        // sequence.
        Sked->Seed = Served.World.Options.Seed;
      }
    } else if (SkedNeedsWorld) {
      Say(std::cerr,
          "spotwatch-sim: the Sked Page needs --sked-snapshots or a generated world: " + Error);
      return 1;
    } else {
      Say(std::cout, "spotwatch-sim: " + Error + "; the relay names its built-in stations");
    }
  }

  // Every server listens before any port file is written.
  cHttpServer Server(std::move(O));
  std::string Error;
  // Listening is separate from running, so a port that cannot be had ends the program before any
  // thread starts, and Port() can tell which port was bound when 0 was asked for.
  if (!Server.Listen(Error)) {
    Say(std::cerr, "spotwatch-sim: " + Error);
    return 1;
  }
  std::unique_ptr<cRelay> RelayServer;
  std::unique_ptr<cBurstyFront> Front;
  int RelayPort = 0;
  if (Relay) {
    // Behind a front that makes it bursty, the relay itself takes any
    // loopback port; the front takes the one asked for. A refusing relay
    // has to refuse on that port itself.
    bool Bursty = BurstSeconds > 0 && Relay->Fault != eRelayFault::Refuse;
    cBurstyFrontOptions F;
    if (Bursty) {
      // Copied before the relay's own address is changed below and its options are moved away.
      // With "--relay 7300 --relay-bursts 5" the front gets port 7300 and the relay any free one.
      F.Bind = Relay->Bind;
      F.Port = Relay->Port;
      F.HoldSeconds = BurstSeconds;
      F.Seed = Relay->Seed;
      if (A.Verbose) F.Log = Log;
      Relay->Bind = "127.0.0.1";
      Relay->Port = 0;
    }
    RelayServer = std::make_unique<cRelay>(std::move(*Relay));
    if (!RelayServer->Listen(Error)) {
      Say(std::cerr, "spotwatch-sim: relay: " + Error);
      return 1;
    }
    // The front needs the port the relay really bound, so the relay has to listen first. With a
    // front, RelayPort then changes to the front's port, the one clients should use and the port
    // file should name.
    RelayPort = RelayServer->Port();
    if (Bursty) {
      F.RelayPort = RelayPort;
      Front = std::make_unique<cBurstyFront>(std::move(F));
      if (!Front->Listen(Error)) {
        Say(std::cerr, "spotwatch-sim: relay: " + Error);
        return 1;
      }
      RelayPort = Front->Port();
    }
  }
  std::unique_ptr<cSkedServer> SkedServer;
  if (Sked) {
    SkedServer = std::make_unique<cSkedServer>(std::move(*Sked));
    if (!SkedServer->Listen(Error)) {
      Say(std::cerr, "spotwatch-sim: Sked Page: " + Error);
      return 1;
    }
  }

  // Set before the handlers are installed, so that the first signal already finds the servers to
  // stop.
  RunningServer = &Server;
  RunningRelay = RelayServer.get();
  RunningFront = Front.get();
  RunningSked = SkedServer.get();
  // The braces zero the flags, which leaves SA_RESTART out: a blocking call cut short by the
  // signal can return with EINTR instead of being restarted.
  struct sigaction Action {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
  // Writing to a connection the client has closed would otherwise end the whole process; now the
  // write fails with an error.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::thread> Threads;
  if (RelayServer) Threads.emplace_back([&] { RelayServer->Run(); });
  if (Front) Threads.emplace_back([&] { Front->Run(); });
  if (SkedServer) Threads.emplace_back([&] { SkedServer->Run(); });
  // Every return after the threads start has to go through here, because destroying a thread that
  // was not joined terminates the program. The servers are stopped first, or the joins would wait
  // for ever, and the pointers are cleared last.
  auto Finish = [&](int Status) {
    StopAll();
    Server.Stop();
    for (std::thread& T : Threads) T.join();
    RunningServer = nullptr;
    RunningRelay = nullptr;
    RunningFront = nullptr;
    RunningSked = nullptr;
    return Status;
  };

  const std::string* RelayPortFile = Value(A, "relay-port-file");
  const std::string* SkedPortFile = Value(A, "sked-port-file");
  const std::string* PortFile = Value(A, "port-file");
  // The order of the conditions is the order of writing: the relay's file, the Sked Page's, then
  // --port-file, so whoever waits for the last can read the others. The first failure skips the
  // rest and stops the servers.
  if ((RelayPortFile && !WritePortFile(*RelayPortFile, RelayPort)) ||
      (SkedPortFile && !WritePortFile(*SkedPortFile, SkedServer->Port())) ||
      (PortFile && !WritePortFile(*PortFile, Server.Port())))
    return Finish(1);

  Say(std::cout,
      fmt::format("spotwatch-sim: serving {} on http://{}:{}/", A.Dir, Bind, Server.Port()));
  if (RelayServer)
    Say(std::cout, fmt::format("spotwatch-sim: spot relay on {}:{}{}", Bind, RelayPort,
                               Front ? fmt::format(" (bursts of up to {} s)", BurstSeconds) : ""));
  if (SkedServer)
    Say(std::cout, fmt::format("spotwatch-sim: Sked Page on http://{}:{}/get-status.php", Bind,
                               SkedServer->Port()));
  // Blocks until a signal stops the server; the relay, front and Sked Page run on their own
  // threads meanwhile.
  Server.Run();
  // Waits for those threads, so "stopped" is printed only once they have ended.
  Finish(0);
  Say(std::cout, "spotwatch-sim: stopped");
  return 0;
}

}  // namespace simcli
