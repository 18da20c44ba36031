// spotwatch-sim: a stand-in for the club's servers on loopback.
//
//   spotwatch-sim generate DIR --members N --seed S --user CALL [--qsos Q]
//                              [--today YYYY-MM-DD] [--grid LOC]
//   spotwatch-sim serve DIR --http PORT [--bind ADDR] [--fault PATH=KIND]...
//                           [--port-file FILE] [--verbose]
//
// "serve" runs one web server for every host (club and RBN web): Spotwatch's
// SPOTWATCH_*_SERVER overrides all point at it. Further simulated servers
// (the spot relay, the Sked Page) get options of their own next to --http
// and run beside it until the same signal stops them all.

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "sim/http_server.h"
#include "sim/world.h"
#include "spotwatch/console.h"

namespace {

const char* const Usage =
    "usage: spotwatch-sim generate DIR --members N --seed S --user CALL [--qsos Q]\n"
    "                                  [--today YYYY-MM-DD] [--grid LOC]\n"
    "       spotwatch-sim serve DIR --http PORT [--bind ADDR] [--fault PATH=KIND]...\n"
    "                               [--port-file FILE] [--verbose]\n"
    "  KIND is one of 404, 500, truncate, trickle, close, nohead.";

struct cArguments {
  std::string Command, Dir;
  std::multimap<std::string, std::string> Values;
  bool Verbose = false;
};

int UsageError(const std::string& Why) {
  Say(std::cerr, "spotwatch-sim: " + Why);
  Say(std::cerr, Usage);
  return 2;
}

// Options take one value each ("--seed 7" or "--seed=7"); --verbose none.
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
  if (!OnlyKnown(A, {"members", "seed", "user", "qsos", "today", "grid"}, Bad))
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

cHttpServer* RunningServer = nullptr;

void OnSignal(int) {
  if (RunningServer) RunningServer->Stop();
}

int Serve(const cArguments& A) {
  std::string Bad;
  if (!OnlyKnown(A, {"http", "bind", "fault", "port-file"}, Bad))
    return UsageError("unknown option --" + Bad);
  if (A.Dir.empty()) return UsageError("serve needs a world folder");
  if (!std::filesystem::is_directory(A.Dir)) {
    Say(std::cerr, "spotwatch-sim: no such folder: " + A.Dir);
    return 1;
  }
  cHttpServerOptions O;
  O.Root = A.Dir;
  long long Port = 0;
  auto Http = A.Values.find("http");
  if (Http == A.Values.end() || !WholeNumber(Http->second, 0, 65535, Port))
    return UsageError("serve needs --http PORT (0 for any free port)");
  O.Port = static_cast<int>(Port);
  if (auto It = A.Values.find("bind"); It != A.Values.end()) O.Bind = It->second;
  auto [From, To] = A.Values.equal_range("fault");
  for (auto It = From; It != To; ++It) {
    std::string Path;
    eHttpFault Fault;
    if (!ParseFault(It->second, Path, Fault))
      return UsageError("--fault needs PATH=KIND, not '" + It->second + "'");
    O.Faults[Path] = Fault;
  }
  if (A.Verbose) O.Log = [](const std::string& Line) { Say(std::cout, "spotwatch-sim: " + Line); };

  cHttpServer Server(std::move(O));
  std::string Error;
  if (!Server.Listen(Error)) {
    Say(std::cerr, "spotwatch-sim: " + Error);
    return 1;
  }
  RunningServer = &Server;
  struct sigaction Action {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  if (auto It = A.Values.find("port-file"); It != A.Values.end()) {
    // Written whole under another name first, so a reader never sees half.
    std::string Temporary = It->second + ".tmp";
    {
      std::ofstream Out(Temporary, std::ios::trunc);
      Out << Server.Port() << "\n";
      if (!Out) {
        Say(std::cerr, "spotwatch-sim: cannot write " + Temporary);
        return 1;
      }
    }
    std::error_code Code;
    std::filesystem::rename(Temporary, It->second, Code);
    if (Code) {
      Say(std::cerr, "spotwatch-sim: cannot write " + It->second + ": " + Code.message());
      return 1;
    }
  }
  Say(std::cout, fmt::format("spotwatch-sim: serving {} on http://{}:{}/", A.Dir,
                             A.Values.count("bind") ? A.Values.find("bind")->second : "127.0.0.1",
                             Server.Port()));
  Server.Run();
  RunningServer = nullptr;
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
