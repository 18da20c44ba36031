#pragma once

// Test helpers: a relay on loopback that plays one script per connection it
// accepts, a loopback port that never answers a connection (one that
// refuses is cDeadPort of testing/loopback_server.h), and a fixture that
// runs a spot-feed client against them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/context.h"
#include "events/socket_loop.h"
#include "testing/loop_turns.h"

namespace rbn_test {

// A spot-feed client of type tClient (a cRBN_Client or one built on it) for
// Q1ABC, on a socket loop of its own with a fake clock; what it prints is
// kept in Out and Err.
template <class tClient>
class cFeedClientTest : public ::testing::Test {
 protected:
  std::ostringstream Out, Err;
  std::istringstream In;
  cFakeClock Clock{1'700'000'000};
  cContext Ctx{Out, Err, In, Clock};
  cSocketLoop Loop{Ctx.StateMachines, Clock};
  std::unique_ptr<tClient> Client;

  // Makes the client, with the relays on loopback at these ports (0: where
  // nothing listens).
  void Start(int QvraPort, int Q2trwPort = 0, std::string Clusters = "QVRA Q2TRW") {
    Ctx.Servers.QvraRelay = {"127.0.0.1", QvraPort};
    Ctx.Servers.Q2trwRelay = {"127.0.0.1", Q2trwPort};
    Client = std::make_unique<tClient>(Ctx, Loop, "Q1ABC", Clusters);
  }
  std::string State() const { return Client->State() ? Client->State()->Name : "(none)"; }
  // Runs cycles of the loop until Done holds; false when it never did.
  bool RunUntil(const std::function<bool()>& Done, int Cycles = 200) {
    return RunLoopUntil(Loop, Done, Cycles);
  }
};

struct cStep {
  enum eKind {
    Send,           // write Bytes
    ReadLine,       // read up to CR LF and record the line
    ExpectSilence,  // wait Ms; anything received meanwhile is recorded as a fault
    Pause,          // wait Ms
    Close,          // close the connection
    Reset,          // close the connection with a reset (RST), unread data and all
  };
  eKind Kind;
  std::string Bytes;
  int Ms = 0;
};

inline cStep Send(std::string Bytes) { return {cStep::Send, std::move(Bytes)}; }
inline cStep ReadLine() { return {cStep::ReadLine, {}}; }
inline cStep ExpectSilence(int Ms) { return {cStep::ExpectSilence, {}, Ms}; }
inline cStep Pause(int Ms) { return {cStep::Pause, {}, Ms}; }
inline cStep Close() { return {cStep::Close, {}}; }
inline cStep Reset() { return {cStep::Reset, {}}; }

inline int LoopbackSocket(int Port, bool Listen, int Backlog = 8) {
  int Fd = socket(AF_INET, SOCK_STREAM, 0);
  int On = 1;
  setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_port = htons(static_cast<uint16_t>(Port));
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
    close(Fd);
    return -1;
  }
  if (Listen) listen(Fd, Backlog);
  return Fd;
}

inline int PortOf(int Fd) {
  sockaddr_in Addr{};
  socklen_t Len = sizeof Addr;
  getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len);
  return ntohs(Addr.sin_port);
}

// A port whose connections never complete: its only backlog place is taken
// by a connection that is never accepted, so further handshakes go
// unanswered.
struct cSilentPort {
  int Fd = LoopbackSocket(0, true, 0);
  int Port = PortOf(Fd);
  int Filler = -1;
  cSilentPort() {
    Filler = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(static_cast<uint16_t>(Port));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(Filler, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr);
  }
  ~cSilentPort() {
    close(Filler);
    close(Fd);
  }
};

// Accepts one connection per script, in order, and plays it. After its
// last step a connection stays open until the client closes it.
class cScriptedRelay {
 public:
  explicit cScriptedRelay(std::vector<std::vector<cStep>> Scripts)
      : Scripts(std::move(Scripts)), Listener(LoopbackSocket(0, true)), Port(PortOf(Listener)) {
    Thread = std::thread([this] { Serve(); });
  }
  ~cScriptedRelay() {
    Stop = true;
    Thread.join();
    close(Listener);
  }

  int Accepted() const { return AcceptedCount; }
  // Connections that the client closed (their index).
  std::vector<int> ClosedByClient() const {
    std::lock_guard Lock(Mutex);
    return PeerClosed;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard Lock(Mutex);
    return Received;
  }
  std::vector<std::string> Faults() const {
    std::lock_guard Lock(Mutex);
    return Problems;
  }

 private:
  bool WaitReadable(int Fd, int Ms) {
    auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!Stop && std::chrono::steady_clock::now() < Until) {
      pollfd P{Fd, POLLIN, 0};
      if (poll(&P, 1, 20) > 0) return true;
    }
    return false;
  }

  void Fault(std::string What) {
    std::lock_guard Lock(Mutex);
    Problems.push_back(std::move(What));
  }

  void Serve() {
    for (size_t I = 0; I < Scripts.size() && !Stop; ++I) {
      if (!WaitReadable(Listener, 20000)) return;
      int Fd = accept(Listener, nullptr, nullptr);
      if (Fd < 0) return;
      ++AcceptedCount;
      bool Open = Play(Fd, Scripts[I]);
      // Hold the connection until the client lets go of it.
      while (Open && !Stop) {
        if (!WaitReadable(Fd, 50)) continue;
        char Buffer[4096];
        if (recv(Fd, Buffer, sizeof Buffer, 0) <= 0) {
          std::lock_guard Lock(Mutex);
          PeerClosed.push_back(static_cast<int>(I));
          Open = false;
        }
      }
      close(Fd);
    }
  }

  // False once the connection is closed (by the script or by the peer).
  bool Play(int Fd, const std::vector<cStep>& Script) {
    for (const cStep& Step : Script) {
      switch (Step.Kind) {
        case cStep::Send:
          if (send(Fd, Step.Bytes.data(), Step.Bytes.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(Step.Bytes.size()))
            Fault("short send");
          break;
        case cStep::ReadLine: {
          std::string Line;
          char C;
          while (Line.size() < 2 || Line.compare(Line.size() - 2, 2, "\r\n") != 0) {
            if (!WaitReadable(Fd, 10000) || recv(Fd, &C, 1, 0) != 1) {
              Fault("no line");
              return true;
            }
            Line.push_back(C);
          }
          std::lock_guard Lock(Mutex);
          Received.push_back(Line);
          break;
        }
        case cStep::ExpectSilence:
          if (WaitReadable(Fd, Step.Ms)) Fault("data during silence");
          break;
        case cStep::Pause:
          std::this_thread::sleep_for(std::chrono::milliseconds(Step.Ms));
          break;
        case cStep::Close:
          return false;
        case cStep::Reset: {
          linger Abort{1, 0};
          setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
          return false;
        }
      }
    }
    return true;
  }

  std::vector<std::vector<cStep>> Scripts;
  int Listener;

 public:
  const int Port;

 private:
  std::thread Thread;
  std::atomic<bool> Stop{false};
  std::atomic<int> AcceptedCount{0};
  mutable std::mutex Mutex;
  std::vector<std::string> Received;
  std::vector<int> PeerClosed;
  std::vector<std::string> Problems;
};

}  // namespace rbn_test
