#pragma once

// A soak run: Spotwatch watches a simulated club for a while, the relay and
// the Sked Page draw their faults at random from a seed, and the log is
// rewritten now and then. Afterwards every spot the relay sent after a
// login is looked for in what Spotwatch printed.

#include <map>
#include <ostream>
#include <string>
#include <vector>

struct cSoakOptions {
  std::string Spotwatch;  // the program
  std::string Sim;        // spotwatch-sim
  double Seconds = 600;   // how long spots flow
  unsigned Seed = 1;
  double Rate = 50;  // spots a second
  std::ostream* Progress = nullptr;  // a line now and then, when set
  // The slow resolver to preload into Spotwatch (testing/slow_resolver.cpp):
  // the club relay's name then takes its time now and then. Empty: none.
  std::string SlowResolver;
};

struct cSoakResult {
  long long Logins = 0;    // logins that completed
  long long Sent = 0;      // spots sent after a login, each one to report
  long long Reported = 0;  // spot lines Spotwatch printed
  long long Lost = 0;      // sent, never reported
  long long Doubled = 0;   // reported more often than sent
  double LongestTurn = 0;  // seconds between two turns of the socket loop, at worst
  // What the watchdog saw of the heartbeat: the longest it stood still,
  // a turn under way included, and whether it stood still at the end.
  double LongestSilence = 0;
  bool UnfinishedTurn = false;
  long long RssStartKiB = 0, RssEndKiB = 0;    // resident memory
  long long PeakStartKiB = 0, PeakEndKiB = 0;  // highest resident memory so far
  std::vector<long long> RssEachMinuteKiB;     // resident memory, sampled once a minute
  double CpuSeconds = 0;
  std::map<std::string, long long> Faults;  // by name
  std::string Problem;  // set when the run itself could not be done
  std::string Output;   // everything Spotwatch printed
};

cSoakResult RunSoak(const cSoakOptions& Options);

// The table of a result.
void PrintSoakTable(std::ostream& Out, const cSoakOptions& Options, const cSoakResult& Result);
