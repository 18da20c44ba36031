#pragma once

// What the parts of the feed bench share: the run's fixed figures, its
// setup, and the failure that ends it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace feed {

namespace fs = std::filesystem;
using tClock = std::chrono::steady_clock;

constexpr const char* UserCall = "K1USR";
// The club's clock for the run: far from its update window and sprints.
constexpr const char* TestClock = "2026-03-10T13:30:00";
constexpr const char* TestDay = "2026-03-10";
constexpr double TestSeconds = 1773149400;  // the same moment since the epoch
constexpr size_t ReadSize = 4096;           // what Spotwatch takes per read

inline double SecondsBetween(tClock::time_point From, tClock::time_point To) {
  return std::chrono::duration<double>(To - From).count();
}

// A run that cannot go on; main prints it. Children still running are
// ended on the way out.
struct cFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Die(const std::string& Why) { throw cFailure(Why); }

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

}  // namespace feed
