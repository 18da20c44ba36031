#pragma once

#include <initializer_list>
#include <map>
#include <string>

// The simulator's command line.

namespace simcli {

// What `spotwatch-sim help` prints, and every usage error after its line.
extern const char* const Usage;

struct cArguments {
  std::string Command, Dir;
  std::multimap<std::string, std::string> Values;  // a name's values in the order given
  bool Verbose = false;
  bool SkedPerPoll = false;
};

// Says Why and the usage on standard error; the exit status of a usage error.
int UsageError(const std::string& Why);

// Options take one value each ("--seed 7" or "--seed=7"); --verbose and
// --sked-per-poll none; --sked-snapshots takes every following word up to
// the next option.
bool ReadArguments(int Argc, char** Argv, cArguments& A, std::string& Error);

// Digits only, Min <= Value <= Max.
bool WholeNumber(const std::string& Text, long long Min, long long Max, long long& Value);
// False with Bad naming the first option not in Known.
bool OnlyKnown(const cArguments& A, std::initializer_list<const char*> Known, std::string& Bad);
// The first value of Name, or null when not given.
const std::string* Value(const cArguments& A, const char* Name);
// A finite number above zero, the whole text.
bool PositiveNumber(const std::string& Text, double& Number);

}  // namespace simcli
