#pragma once

// A front for the simulated spot relay that makes its steady stream bursty,
// as spots arrive from the real network: each connection is passed through
// to the relay behind, untouched until the relay's header has gone by; from
// then on the relay's data is now and then held back for a while and then
// passed on at once. Nothing is lost or reordered, and the average rate
// stays the relay's own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "sim/listener.h"

struct cBurstyFrontOptions {
  std::string Bind = "127.0.0.1";
  int Port = 0;            // 0: any free port
  int RelayPort = 0;       // the relay behind the front, on the loopback address
  double HoldSeconds = 3;  // the longest hold; between holds the data flows
  uint64_t Seed = 1;
  // Reports each connection, when set; called from connection threads, one
  // call at a time.
  std::function<void(const std::string&)> Log;
};

// Where the relay's header ends in Data ("...>" CR LF CR LF, or the bulk
// server's welcome line): the position just past it, or npos.
size_t RelayHeaderEnd(std::string_view Data);

class cBurstyFront {
 public:
  explicit cBurstyFront(cBurstyFrontOptions Options);
  ~cBurstyFront();
  cBurstyFront(const cBurstyFront&) = delete;
  cBurstyFront& operator=(const cBurstyFront&) = delete;

  bool Listen(std::string& Error);
  int Port() const { return Listener.Port(); }
  // Serves connections, each in a thread of its own, until Stop; then ends
  // the open ones and returns once their threads are done.
  void Run();
  // Safe from any thread and from a signal handler.
  void Stop();

 private:
  struct cConnection {
    std::thread Thread;
    int Client = -1, Relay = -1;  // guarded by Mutex
    std::atomic<bool> Done{false};
  };
  void Serve(cConnection& C, uint64_t Number);
  bool SendAll(int Socket, std::string_view Bytes);
  void Report(const std::string& Line);

  cBurstyFrontOptions Options;
  cTcpListener Listener;
  std::atomic<bool> Stopping{false};
  std::mutex Mutex;
  std::list<cConnection> Connections;
};
