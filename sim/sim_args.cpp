// The simulator's command line: the usage text, the words read into a
// command, a folder and named values, and the readers of those values.

#include "sim/sim_args.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "base/console.h"

namespace simcli {

// Nothing derives this text from the option lists that Generate and Serve check, so a new option
// has to be added here by hand as well.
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

// Returns its status so that callers can write "return UsageError(...)". Status 2 marks a wrong
// command line; Generate and Serve return 1 when the work itself fails.
int UsageError(const std::string& Why) {
  Say(std::cerr, "spotwatch-sim: " + Why);
  Say(std::cerr, Usage);
  return 2;
}

// Options take one value each ("--seed 7" or "--seed=7"); --verbose and
// --sked-per-poll none; --sked-snapshots takes every following word up to
// the next option.
bool ReadArguments(int Argc, char** Argv, cArguments& A, std::string& Error) {
  // Skips the program name, so Argc must be at least 1.
  std::vector<std::string> Words(Argv + 1, Argv + Argc);
  for (size_t I = 0; I < Words.size(); ++I) {
    const std::string& W = Words[I];
    // Tested before the "--" check, which would take it for a plain word. Other words with a
    // single dash do count as plain words.
    if (W == "-h") {
      A.Command = "help";
      continue;
    }
    // rfind from position 0 is a test for the prefix. Plain words may stand between options: the
    // first is the command, the second the folder, a third is an error.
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
      // Replaces a command already read, so "generate DIR --help" prints the help. After "--help
      // generate" the word generate lands in Dir, as Command is no longer empty.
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
    // Splits at the first '=' and leaves later ones in the value: "--fault=PATH=KIND" gives the
    // name --fault and the value PATH=KIND.
    size_t Equals = W.find('=');
    if (Equals != std::string::npos) {
      Name = W.substr(0, Equals);
      Value = W.substr(Equals + 1);
    } else if (I + 1 < Words.size()) {
      // The next word is taken whatever it looks like, and the index moves past it so that it is
      // not read again as a plain word.
      Value = Words[++I];
    } else {
      return Error = W + " needs a value", false;
    }
    // Names are stored without their dashes. A multimap keeps repeated options, which --fault
    // depends on.
    A.Values.emplace(Name.substr(2), Value);
    // The first snapshot is already stored; this adds the others. "--sked-snapshots a b --verbose"
    // stores a and b. A world folder written straight after the list would be taken as a snapshot
    // too, so it belongs before the option.
    if (Name == "--sked-snapshots")
      while (I + 1 < Words.size() && Words[I + 1].rfind("--", 0) != 0)
        A.Values.emplace("sked-snapshots", Words[++I]);
  }
  return true;
}

bool WholeNumber(const std::string& Text, long long Min, long long Max, long long& Value) {
  // Eighteen digits always fit in a long long, so the sum below cannot overflow. Leading zeros
  // count towards the limit.
  if (Text.empty() || Text.size() > 18) return false;
  Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + (C - '0');
  }
  // Value is written even when the range check fails: "70000" with a Max of 65535 returns false
  // and leaves 70000 behind.
  return Value >= Min && Value <= Max;
}

bool OnlyKnown(const cArguments& A, std::initializer_list<const char*> Known, std::string& Bad) {
  // Walks the names in sorted order, so Bad is the alphabetically first unknown option, not the
  // first one typed. Flags such as --verbose are not in Values and are not checked here.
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

const std::string* Value(const cArguments& A, const char* Name) {
  auto It = A.Values.find(Name);
  // The pointer leads into A.Values and holds as long as that entry does.
  return It == A.Values.end() ? nullptr : &It->second;
}

bool PositiveNumber(const std::string& Text, double& Number) {
  try {
    size_t Used = 0;
    Number = std::stod(Text, &Used);
    // Used exposes trailing text: "5s" converts to 5 with one of two characters used and is
    // refused. stod also reads "inf" and "nan", which isfinite turns away.
    return Used == Text.size() && std::isfinite(Number) && Number > 0;
  } catch (const std::exception&) {
    // stod throws when there is no number or it is out of range; both become a plain false.
    return false;
  }
}

}  // namespace simcli
