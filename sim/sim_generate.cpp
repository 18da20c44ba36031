// spotwatch-sim: a stand-in for the club's servers on loopback.
//
//   spotwatch-sim generate DIR --members N --seed S --user CALL [--qsos Q]
//                              [--today YYYY-MM-DD] [--grid LOC] [--bad-records N]
//   spotwatch-sim serve DIR --http PORT [--bind ADDR] [--fault PATH=KIND]...
//                           [--port-file FILE] [--verbose]
//                           [--relay PORT [--relay-...]...] [--sked PORT [--sked-...]...]
//
// "serve" runs one web server for every web host (club and RBN web): the
// SPOTWATCH_CLUB_SERVER and SPOTWATCH_RBN_SERVER overrides both point at it.
// With --relay it also runs the spot relay (SPOTWATCH_QVRA_RELAY, and
// SPOTWATCH_Q2TRW_RELAY too when one relay is enough), and with --sked the
// Sked Page (SPOTWATCH_SKED_SERVER), each on a port of its own, until the
// same signal stops them all. Every --*port-file receives the port its
// server bound, and --port-file is written last, once every server listens.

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

#include "sim/bursty_front.h"
#include "sim/http_server.h"
#include "sim/relay.h"
#include "sim/sked_page.h"
#include "sim/world.h"
#include "sim/world_feeds.h"
#include "base/console.h"

namespace {

const char* const Usage =
    "usage: spotwatch-sim generate DIR --members N --seed S --user CALL [--qsos Q]\n"
    "                                  [--today YYYY-MM-DD] [--grid LOC] [--bad-records N]\n"
    "       spotwatch-sim serve DIR --http PORT [--bind ADDR] [--fault PATH=KIND]...\n"
    "                               [--port-file FILE] [--verbose]\n"
    "                               [--relay PORT [relay options]] [--sked PORT [Sked options]]\n"
    "  KIND is one of 404, 500, truncate, trickle, close, nohead, stall, huge.\n"
    "  relay options: --relay-port-file FILE, --relay-rate LINES_PER_SECOND,\n"
    "    --relay-bursts SECONDS (hold the stream back now and then, up to SECONDS),\n"
    "    --relay-prompt call|telnet, --relay-header prompt|welcome,\n"
    "    --relay-fault refuse|reset|no-prompt|login-close|no-header|slow-header|header-close|\n"
    "    flood|drop|silent|huge-line,\n"
    "    --relay-fault-after N, --relay-fault-connections N (the first N connections only),\n"
    "    --relay-header-delay SECONDS (slow-header, 1.5), --relay-huge-line BYTES,\n"
    "    --relay-lines N, --relay-seed N, --relay-bad-share F,\n"
    "    --relay-member-share F (0.5), --relay-q5z-share F (0.05),\n"
    "    --relay-members FILE, --relay-spotters FILE (default: the world's),\n"
    "    --relay-replay FILE,\n"
    "    --relay-chaos SEED (faults drawn at random, spots of the world's friends),\n"
    "    --relay-chaos-seconds SECONDS (600), --relay-ledger FILE,\n"
    "    --relay-chaos-outages SHARE (that share of the minutes begin with 20-40 s\n"
    "      in which every login fails).\n"
    "  Sked options: --sked-port-file FILE, --sked-period SECONDS (30), --sked-per-poll,\n"
    "    --sked-snapshots FILE|FOLDER... (one per poll, the last repeated),\n"
    "    --sked-fault notjson|shape|empty|close|stall|slow|huge|nested,\n"
    "    --sked-slow SECONDS (how long the fault slow holds each answer back, 5),\n"
    "    --sked-nested-bytes N (the size of the body of the fault nested, 32 MiB; at most 1 GiB),\n"
    "    --sked-chaos SEED (a fault drawn at random for every poll), --sked-ledger FILE.";

struct cArguments {
  std::string Command, Dir;
  std::multimap<std::string, std::string> Values;  // a name's values in the order given
  bool Verbose = false;
  bool SkedPerPoll = false;
};

int UsageError(const std::string& Why) {
  Say(std::cerr, "spotwatch-sim: " + Why);
  Say(std::cerr, Usage);
  return 2;
}

// Options take one value each ("--seed 7" or "--seed=7"); --verbose and
// --sked-per-poll none; --sked-snapshots takes every following word up to
// the next option.
bool ReadArguments(int Argc, char** Argv, cArguments& A, std::string& Error) {
  std::vector<std::string> Words(Argv + 1, Argv + Argc);
  for (size_t I = 0; I < Words.size(); ++I) {
    const std::string& W = Words[I];
    if (W == "-h") {
      A.Command = "help";
      continue;
    }
    if (W.rfind("--", 0) != 0) {
      if (A.Command.empty())
        A.Command = W;
      else if (A.Dir.empty())
        A.Dir = W;
      else
        return Error = "unexpected argument '" + W + "'", false;
      continue;
    }
    if (W == "--help") {
      A.Command = "help";
      continue;
    }
    if (W == "--verbose") {
      A.Verbose = true;
      continue;
    }
    if (W == "--sked-per-poll") {
      A.SkedPerPoll = true;
      continue;
    }
    std::string Name = W, Value;
    size_t Equals = W.find('=');
    if (Equals != std::string::npos) {
      Name = W.substr(0, Equals);
      Value = W.substr(Equals + 1);
    } else if (I + 1 < Words.size()) {
      Value = Words[++I];
    } else {
      return Error = W + " needs a value", false;
    }
    A.Values.emplace(Name.substr(2), Value);
    if (Name == "--sked-snapshots")
      while (I + 1 < Words.size() && Words[I + 1].rfind("--", 0) != 0)
        A.Values.emplace("sked-snapshots", Words[++I]);
  }
  return true;
}

bool WholeNumber(const std::string& Text, long long Min, long long Max, long long& Value) {
  if (Text.empty() || Text.size() > 18) return false;
  Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + (C - '0');
  }
  return Value >= Min && Value <= Max;
}

bool OnlyKnown(const cArguments& A, std::initializer_list<const char*> Known, std::string& Bad) {
  for (const auto& [Name, Value] : A.Values) {
    bool Ok = false;
    for (const char* K : Known) Ok = Ok || Name == K;
    if (!Ok) {
      Bad = Name;
      return false;
    }
  }
  return true;
}

int Generate(const cArguments& A) {
  std::string Bad;
  if (!OnlyKnown(A, {"members", "seed", "user", "qsos", "today", "grid", "bad-records"}, Bad))
    return UsageError("unknown option --" + Bad);
  cWorldOptions O;
  long long Number = 0;
  auto Get = [&](const char* Name) -> const std::string* {
    auto It = A.Values.find(Name);
    return It == A.Values.end() ? nullptr : &It->second;
  };
  if (auto* V = Get("members")) {
    if (!WholeNumber(*V, 1, 10000000, Number)) return UsageError("--members needs a number from 1");
    O.Members = static_cast<int>(Number);
  }
  if (auto* V = Get("seed")) {
    try {
      size_t Used = 0;
      O.Seed = std::stoull(*V, &Used, 0);
      if (Used != V->size()) throw std::invalid_argument(*V);
    } catch (const std::exception&) {
      return UsageError("--seed needs a whole number");
    }
  }
  if (auto* V = Get("qsos")) {
    if (!WholeNumber(*V, 0, 100000000, Number)) return UsageError("--qsos needs a number");
    O.Qsos = static_cast<int>(Number);
  }
  if (auto* V = Get("bad-records")) {
    if (!WholeNumber(*V, 0, 100000000, Number)) return UsageError("--bad-records needs a number");
    O.BadRecords = static_cast<int>(Number);
  }
  O.Today = TodayUtc();
  if (auto* V = Get("today")) {
    std::optional<tSimDay> Day = ParseIsoDate(*V);
    if (!Day) return UsageError("--today needs a date YYYY-MM-DD");
    O.Today = *Day;
  }
  if (auto* V = Get("grid")) {
    if (!ValidLocator(*V)) return UsageError("--grid needs a 4- or 6-character locator");
    O.Grid = *V;
  }
  const std::string* User = Get("user");
  if (!User || User->empty()) return UsageError("generate needs --user CALL");
  for (char C : *User) {
    if (!std::isalnum(static_cast<unsigned char>(C)) && C != '/')
      return UsageError("--user needs a callsign");
    O.UserCall += static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  }
  if (A.Dir.empty()) return UsageError("generate needs a folder");

  cSimWorld World = GenerateWorld(O);
  std::string Error;
  if (!WriteWorld(A.Dir, RenderWorld(World), Error)) {
    Say(std::cerr, "spotwatch-sim: " + Error);
    return 1;
  }
  Say(std::cout,
      fmt::format("spotwatch-sim: wrote a world of {} members, {} spotters and {} "
                  "logged contacts to {}",
                  World.Members.size(), World.Spotters.size(), World.Qsos.size(), A.Dir));
  return 0;
}

// The servers a signal stops; each Stop is safe in a signal handler.
cHttpServer* RunningServer = nullptr;
cRelay* RunningRelay = nullptr;
cBurstyFront* RunningFront = nullptr;
cSkedServer* RunningSked = nullptr;

void StopAll() {
  if (RunningServer) RunningServer->Stop();
  if (RunningRelay) RunningRelay->Stop();
  if (RunningFront) RunningFront->Stop();
  if (RunningSked) RunningSked->Stop();
}

void OnSignal(int) { StopAll(); }

// Written whole under another name first, so a reader never sees half.
bool WritePortFile(const std::string& Path, int Port) {
  std::string Temporary = Path + ".tmp";
  {
    std::ofstream Out(Temporary, std::ios::trunc);
    Out << Port << "\n";
    if (!Out) {
      Say(std::cerr, "spotwatch-sim: cannot write " + Temporary);
      return false;
    }
  }
  std::error_code Code;
  std::filesystem::rename(Temporary, Path, Code);
  if (Code) {
    Say(std::cerr, "spotwatch-sim: cannot write " + Path + ": " + Code.message());
    return false;
  }
  return true;
}

const std::string* Value(const cArguments& A, const char* Name) {
  auto It = A.Values.find(Name);
  return It == A.Values.end() ? nullptr : &It->second;
}

bool PositiveNumber(const std::string& Text, double& Number) {
  try {
    size_t Used = 0;
    Number = std::stod(Text, &Used);
    return Used == Text.size() && std::isfinite(Number) && Number > 0;
  } catch (const std::exception&) {
    return false;
  }
}

int Serve(const cArguments& A) {
  std::vector<std::string> Known = {
      "http", "bind",           "fault",       "port-file",      "relay-port-file", "relay-bursts",
      "sked", "sked-port-file", "sked-period", "sked-snapshots", "sked-fault",
      "sked-slow", "sked-nested-bytes", "sked-chaos", "sked-ledger"};
  Known.insert(Known.end(), RelayOptionNames().begin(), RelayOptionNames().end());
  for (const auto& Option : A.Values)
    if (std::find(Known.begin(), Known.end(), Option.first) == Known.end())
      return UsageError("unknown option --" + Option.first);
  for (const auto& [Name, Text] : A.Values) {
    if (Name.rfind("relay-", 0) == 0 && !A.Values.count("relay"))
      return UsageError("--" + Name + " needs --relay PORT");
    if (Name.rfind("sked-", 0) == 0 && !A.Values.count("sked"))
      return UsageError("--" + Name + " needs --sked PORT");
  }
  if (A.SkedPerPoll && !A.Values.count("sked"))
    return UsageError("--sked-per-poll needs --sked PORT");
  if (A.Dir.empty()) return UsageError("serve needs a world folder");
  if (!std::filesystem::is_directory(A.Dir)) {
    Say(std::cerr, "spotwatch-sim: no such folder: " + A.Dir);
    return 1;
  }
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
  double BurstSeconds = 0;
  if (A.Values.count("relay")) {
    Relay.emplace();
    std::string Error;
    for (const std::string& Name : RelayOptionNames()) {
      auto [First, Last] = A.Values.equal_range(Name);
      for (auto It = First; It != Last; ++It)
        if (!ApplyRelayOption(Name, It->second, *Relay, Error)) return UsageError(Error);
    }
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
  bool SkedNeedsWorld = Sked && Sked->Snapshots.empty();
  if (RelayNeedsWorld || SkedNeedsWorld) {
    cServedWorld Served;
    std::string Error;
    if (LoadServedWorld(A.Dir, Served, Error)) {
      if (Relay) {
        cRelayWorld Stations =
            RelayWorldOf(Served.World, Served.Settings.Grid, Served.Settings.RadiusMiles);
        if (Relay->World.Members.empty()) Relay->World.Members = std::move(Stations.Members);
        if (Relay->World.Spotters.empty()) Relay->World.Spotters = std::move(Stations.Spotters);
        // Chaos spots the user's friends: Spotwatch reports every one.
        if (Relay->Chaos.On) Relay->Chaos.Calls = Served.Settings.Friends;
      }
      if (Sked) {
        Sked->World = SkedWorldOf(Served.World, Served.Settings.Friends);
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

  RunningServer = &Server;
  RunningRelay = RelayServer.get();
  RunningFront = Front.get();
  RunningSked = SkedServer.get();
  struct sigaction Action {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::thread> Threads;
  if (RelayServer) Threads.emplace_back([&] { RelayServer->Run(); });
  if (Front) Threads.emplace_back([&] { Front->Run(); });
  if (SkedServer) Threads.emplace_back([&] { SkedServer->Run(); });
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
  Server.Run();
  Finish(0);
  Say(std::cout, "spotwatch-sim: stopped");
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  cArguments A;
  std::string Error;
  if (!ReadArguments(Argc, Argv, A, Error)) return UsageError(Error);
  if (A.Command == "generate") return Generate(A);
  if (A.Command == "serve") return Serve(A);
  if (A.Command == "help" || A.Command.empty()) {
    Say(std::cout, Usage);
    return A.Command.empty() ? 2 : 0;
  }
  return UsageError("unknown command '" + A.Command + "'");
}
