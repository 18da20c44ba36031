#pragma once

#include <atomic>
#include <list>
#include <string>
#include <string_view>

// Sends all of Bytes on a connected socket of a streaming server, retrying
// after interruptions and send time-outs until Stopping turns true; false
// once the peer is gone or on another error.
bool SendAll(int Socket, std::string_view Bytes, const std::atomic<bool>& Stopping);

// Makes sends on Socket give up every 100 ms, so that a sending thread can
// look at its stop flag.
void LimitSendWait(int Socket);

// Joins the threads of finished connections (Done set) and forgets them.
template <class tConnection>
void ReapFinished(std::list<tConnection>& Connections) {
  for (auto It = Connections.begin(); It != Connections.end();) {
    if (It->Done) {
      It->Thread.join();
      It = Connections.erase(It);
    } else {
      ++It;
    }
  }
}

// A listening TCP socket whose blocking Accept can be ended from another
// thread or from a signal handler. Every simulated server (web, spot relay)
// sits on one.
class cTcpListener {
 public:
  cTcpListener() = default;
  ~cTcpListener();
  cTcpListener(const cTcpListener&) = delete;
  cTcpListener& operator=(const cTcpListener&) = delete;

  // Binds Address (an IPv4 or IPv6 literal) at Port (0: any free port) and
  // listens. False with Error when that fails.
  bool Listen(const std::string& Address, int Port, std::string& Error);
  // The port actually bound.
  int Port() const { return BoundPort; }
  // Waits for the next connection and returns its socket, or -1 once Stop
  // has been called.
  int Accept();
  // Ends Accept, now or at its next call. Safe from any thread and from a
  // signal handler (it only stores a flag and writes one byte to a pipe).
  void Stop();
  bool Stopped() const { return StopFlag.load(); }

 private:
  int Socket = -1;
  int Wake[2] = {-1, -1};
  int BoundPort = 0;
  std::atomic<bool> StopFlag{false};
};
