#pragma once

// The club's Sked Page, simulated: an HTTP/1.0 server whose one resource,
// "get-status.php", answers with the members logged in, as a JSON array of
// [callsign, status] pairs (a status may be null). Each answer is the next
// snapshot of a sequence: read from files, or made up from the world and
// changing with time or at every poll. Every other path gets 404.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/http_server.h"
#include "sim/world_feeds.h"

// Faults a test can ask for; they strike at every poll:
//   notjson  a body that is no JSON (an error page, a cut-off array);
//   shape    JSON of the wrong shape (an object, pairs of three, callsigns
//            that are numbers), in turn;
//   empty    an answer with an empty body;
//   close    the request is read and the connection closed without answer;
//   stall    the request is read, then nothing is sent and the connection
//            is kept open until the client closes it or the server stops;
//   slow     the usual answer, but only after SlowSeconds;
//   huge     a 200 answer whose body is 65 MiB of text;
//   nested   a 200 answer whose body is nothing but "[" (NestedBytes of
//            them): cheap to send, costly to read as JSON.
enum class eSkedFault { None, NotJson, Shape, Empty, Close, Stall, Slow, Huge, Nested };

// The size of the fault nested's body unless told otherwise.
constexpr size_t DefaultNestedBytes = size_t{32} * 1024 * 1024;

// Reads a fault name as written above ("none" too). False when unknown.
bool ParseSkedFault(std::string_view Text, eSkedFault& Fault);

// The Index-th made-up snapshot of a world: a changing set of logged-in
// members (some the user needs, some friends, the user now and then), with
// statuses of free text, some announcing the special-event station, and
// one status that is null. The same seed and index give the same text.
std::string SkedSnapshot(const cSkedWorld& World, uint64_t Seed, uint64_t Index);

// The body a fault puts in place of Snapshot at poll number Poll.
std::string SkedFaultBody(eSkedFault Fault, const std::string& Snapshot, uint64_t Poll,
                          size_t NestedBytes = DefaultNestedBytes);

// Reads snapshot files: each path is a file, or a folder whose *.json files
// are taken in name order. False with Error when one cannot be read or a
// folder holds none.
bool ReadSkedSnapshots(const std::vector<std::string>& Paths, std::vector<std::string>& Snapshots,
                       std::string& Error);

struct cSkedOptions {
  std::string Bind = "127.0.0.1";
  int Port = 0;  // 0: any free port
  // Served one per poll, the last one repeated; empty: made up from World.
  std::vector<std::string> Snapshots;
  cSkedWorld World;
  uint64_t Seed = 1;
  double PeriodSeconds = 30;  // a made-up snapshot lasts this long...
  bool PerPoll = false;       // ...or one poll
  eSkedFault Fault = eSkedFault::None;
  // Chaos, for soak runs: every poll draws its fault from a source seeded
  // with ChaosSeed (about half the polls are answered well; the others are
  // slow, stalled, huge, no JSON or closed), and the ledger file, when
  // named, gets a line "fault sked-NAME" for each.
  bool Chaos = false;
  uint64_t ChaosSeed = 1;
  std::string Ledger;
  double SlowSeconds = 5;  // how long the fault "slow" holds each answer back
  size_t NestedBytes = DefaultNestedBytes;  // the size of the fault nested's body
  // Seconds on a clock that only has to run forward; a steady clock when
  // unset.
  std::function<double()> Clock;
  // Reports each request, when set; called from connection threads, one
  // call at a time.
  std::function<void(const std::string&)> Log;
};

class cSkedServer {
 public:
  explicit cSkedServer(cSkedOptions Options);
  cSkedServer(const cSkedServer&) = delete;
  cSkedServer& operator=(const cSkedServer&) = delete;

  bool Listen(std::string& Error) { return Http->Listen(Error); }
  int Port() const { return Http->Port(); }
  // Serves until Stop, like cHttpServer::Run.
  void Run() { Http->Run(); }
  // Safe from any thread and from a signal handler.
  void Stop() { Http->Stop(); }

 private:
  std::string NextBody();
  // The fault of the next poll, in chaos.
  eSkedFault ChaosFault(double& DelaySeconds);

  cSkedOptions Options;
  std::mutex Mutex;  // guards Polls
  uint64_t Polls = 0;
  std::mt19937_64 Random;
  double Start = 0;
  std::unique_ptr<cHttpServer> Http;
};
