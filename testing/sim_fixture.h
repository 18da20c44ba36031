#pragma once

// What the whole-program tests share: spotwatch-sim serving a world folder
// on loopback, a tiny club world written by hand (so that every expected
// line can be worked out on paper), and the way Spotwatch is started
// against them.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/process.h"

using tEnvironment = std::vector<std::pair<std::string, std::string>>;

// `spotwatch-sim serve WORLD --http 0 --port-file F`, plus any further
// options (a fault, a relay, a Sked Page). The constructor returns once
// every server listens; the destructor stops the simulator with SIGTERM
// and waits for it.
class cSimServer {
 public:
  // With Relay or Sked the relay and Sked Page are started too (on any
  // free port unless Extra names one), and their ports are read.
  cSimServer(const std::string& World, std::vector<std::string> Extra = {}, bool Relay = false,
             bool Sked = false);
  ~cSimServer();
  cSimServer(const cSimServer&) = delete;
  cSimServer& operator=(const cSimServer&) = delete;

  int HttpPort() const { return Http; }
  int RelayPort() const { return Relay; }
  int SkedPort() const { return Sked; }
  // Stops the simulator now; its output so far.
  cProcessResult Stop();

 private:
  cTempDir Ports;
  std::unique_ptr<cProcess> Sim;
  int Http = 0, Relay = 0, Sked = 0;
  bool Stopped = false;
};

// Where Spotwatch finds every server, and the clock every test runs on:
// 2026-03-10 13:30:00 UTC, a Tuesday outside the club's sprints and far
// from its update window. Servers not given point at a loopback port where
// nothing listens.
tEnvironment SpotwatchEnvironment(int HttpPort, int RelayPort = 0, int SkedPort = 0);
extern const char* const TestClock;
extern const char* const TestDate;  // the clock's day, as the spot log writes it

// Options to run build/spotwatch in Home with these arguments.
cProcessOptions SpotwatchOptions(const cTempDir& Home, std::vector<std::string> Arguments,
                                 tEnvironment Environment);

// The tiny world. Its files, by path in the world folder.
std::vector<std::pair<std::string, std::string>> TinyWorldFiles();
// Writes them into Folder (sub-folders created).
void WriteFiles(const std::string& Folder,
                const std::vector<std::pair<std::string, std::string>>& Files);
// The user's side: VERSION.txt ("9.9.9"), spotwatch.cfg (TinyConfig with
// Extra appended, later assignments winning) and log.adi (TinyLog).
void WriteTinyHome(const cTempDir& Home, const std::string& Extra = "");
std::string TinyConfig();
std::string TinyLog();
// A contact with KL7EEE on 2026-03-09, for the tests that change the log.
extern const char* const Kl7eeeRecord;

// Everything the tiny world prints from the banner up to and including
// the application hints, as each part is worked out by hand.
std::string TinyDownloadLines();
std::string TinyReadingLines();  // "Reading QSOs..." and the skipped record
std::string TinyProgress(bool WithKl7eee = false);
std::string TinyHints();
std::string TinyStartup();  // banner + downloads + reading + progress + "" + hints
// Watching mode up to "Running..." and its empty line: the start-up, then
// the nearby spotters of the tiny world (123 miles of FN42).
std::string TinyWatchingStart();
// What -i prints after the start-up, up to its first prompt.
extern const char* const InteractiveGreeting;

// A spot line in the relay's 75 columns.
std::string SpotLine(const std::string& Spotter, const std::string& Frequency,
                     const std::string& Call, const std::string& Mode, int Signal, int Wpm,
                     const std::string& Type, const std::string& Zulu);

std::vector<std::string> SplitLines(const std::string& Text);
// Reads what P prints until Text stands in it at or after From, or Seconds
// pass. Its position, or npos.
size_t WaitForOutputAfter(cProcess& P, size_t From, const std::string& Text, double Seconds);
std::string ReadFile(const std::string& Path);
