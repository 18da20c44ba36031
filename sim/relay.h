#pragma once

// The simulated spot relay: a telnet-style server on loopback that greets,
// takes the callsign, sends its header and then streams spot lines of 75
// characters, as the club's relay does. Tests choose the greeting, the
// header, the pace, and faults.

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "sim/listener.h"
#include "sim/relay_options.h"

class cRelay {
 public:
  explicit cRelay(cRelayOptions Options);
  ~cRelay();
  cRelay(const cRelay&) = delete;
  cRelay& operator=(const cRelay&) = delete;

  // Binds the port (and listens, unless the fault is "refuse").
  bool Listen(std::string& Error);
  int Port() const { return BoundPort; }
  // Serves connections, each in a thread of its own, until Stop; then ends
  // the open connections and returns once their threads are done.
  void Run();
  // Safe from any thread and from a signal handler.
  void Stop();

 private:
  struct cConnection {
    std::thread Thread;
    int Socket = -1;
    std::atomic<bool> Done{false};
  };
  void Serve(cConnection& C, int Number);
  // A connection of the chaos mode (see cRelayChaos).
  void ServeChaos(int Socket, int Number);
  void Record(const std::string& Lines);
  // Waits Seconds, or less when the relay stops.
  void Wait(double Seconds);
  bool SendAll(int Socket, std::string_view Bytes);
  bool ReadCallSign(int Socket, std::string& Call);
  void HoldUntilClosed(int Socket);
  void Report(const std::string& Line);

  cRelayOptions Options;
  cTcpListener Listener;
  int RefusingSocket = -1;
  int BoundPort = 0;
  std::atomic<bool> Stopping{false};
  std::atomic<bool> LastLoginFailed{false};
  std::atomic<long long> ChaosSequence{0};
  double ChaosStart = 0;  // steady seconds when Run began
  std::mutex Mutex;  // guards Connections' sockets and the log
  std::list<cConnection> Connections;
};
