#pragma once

// A scripted HTTP server on 127.0.0.1 for the tests of this folder. One
// thread accepts the connections one after the other, reads each request up
// to its empty line, records it, sends the reply that the script gives for
// it (in pieces, with an optional pause between them) and closes. It can
// also hold a connection open after the reply, and leave the request
// unread. Every wait is bounded, and ends early when the client hangs up,
// so a test that goes wrong fails instead of hanging.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"

// Sends all of Bytes on a non-blocking socket, waiting while it is full, as
// long as Going holds; whether all went.
inline bool SendAllWhile(int Client, const std::string& Bytes, const std::function<bool()>& Going) {
  for (size_t Sent = 0; Sent < Bytes.size();) {
    if (!Going()) return false;
    const long N = net::Send(Client, Bytes.data() + Sent, Bytes.size() - Sent);
    if (N == net::WouldBlock) {
      std::vector<net::cWatch> Watch{{Client, false, true}};
      net::Wait(Watch, 20);
      continue;
    }
    if (N <= 0) return false;
    Sent += static_cast<size_t>(N);
  }
  return true;
}

class cLoopbackServer {
 public:
  // The reply to one request, as the pieces to send.
  using cScript = std::function<std::vector<std::string>(const std::string& Request)>;

  struct cOptions {
    int Connections = 1;
    int PauseMs = 0;  // between two pieces
    // False: the request is never read (and the recorded request is empty).
    bool ReadRequest = true;
    // True: after the reply the connection stays open until the client
    // closes it or the server is destroyed.
    bool HoldOpen = false;
  };

  explicit cLoopbackServer(cScript Script, int Connections = 1, int PauseMs = 0)
      : cLoopbackServer(std::move(Script), cOptions{Connections, PauseMs, true, false}) {}

  cLoopbackServer(cScript Script, cOptions Options)
      : Script(std::move(Script)), Options(Options) {
    Listener = net::ListenOnLoopback(PortNumber);
    if (Listener < 0) throw std::runtime_error("bind/listen");
    Thread = std::thread([this] { Serve(); });
  }

  // A server that answers every request with the same bytes.
  static cScript Always(std::string Reply) {
    return [Reply](const std::string&) { return std::vector<std::string>{Reply}; };
  }

  ~cLoopbackServer() {
    Stop = true;
    if (Thread.joinable()) Thread.join();
    net::Close(Listener);
  }

  int Port() const { return PortNumber; }

  // The requests received so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> Lock(Mutex);
    return Received;
  }

 private:
  static constexpr auto Limit = std::chrono::seconds(20);

  void Serve() {
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    for (int Served = 0; Served < Options.Connections && !Stop;) {
      if (std::chrono::steady_clock::now() > Deadline) return;
      if (!Readable(Listener, 50)) continue;
      int Client = net::Accept(Listener);
      if (Client < 0) continue;
      ++Served;
      std::string Request = Options.ReadRequest ? ReadRequest(Client, Deadline) : "";
      {
        std::lock_guard<std::mutex> Lock(Mutex);
        Received.push_back(Request);
      }
      std::vector<std::string> Pieces = Script(Request);
      bool There = true;
      for (size_t I = 0; I < Pieces.size() && There; ++I) {
        if (I > 0 && Options.PauseMs > 0) There = Wait(Client, Options.PauseMs, Deadline);
        There = There && SendAll(Client, Pieces[I]);
      }
      if (There && Options.HoldOpen) Wait(Client, -1, Deadline);
      net::Shutdown(Client);
      net::Close(Client);
    }
  }

  static std::string ReadRequest(int Client, std::chrono::steady_clock::time_point Deadline) {
    std::string Request;
    char Buffer[1024];
    while (Request.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < Deadline) {
      if (!Readable(Client, 50)) continue;
      long N = net::Receive(Client, Buffer, sizeof Buffer);
      if (N == net::WouldBlock) continue;
      if (N <= 0) break;
      Request.append(Buffer, static_cast<size_t>(N));
    }
    return Request;
  }

  // Waits Ms milliseconds (-1: until the deadline). False when the client
  // hung up, the server is stopping or the deadline has come.
  bool Wait(int Client, int Ms, std::chrono::steady_clock::time_point Deadline) {
    const auto Until =
        Ms < 0 ? Deadline : std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!Stop && std::chrono::steady_clock::now() < std::min(Until, Deadline)) {
      // Whatever else the client sends is dropped; its end of the
      // connection, or a broken one, ends the wait.
      if (!Readable(Client, 20)) continue;
      char Buffer[1024];
      long N = net::Receive(Client, Buffer, sizeof Buffer);
      if (N == 0 || N == net::Broken) return false;
    }
    return !Stop && std::chrono::steady_clock::now() < Deadline;
  }

  bool SendAll(int Client, const std::string& Bytes) {
    return SendAllWhile(Client, Bytes, [this] { return !Stop; });
  }

  static bool Readable(int Socket, int Ms) {
    std::vector<net::cWatch> Watch{{Socket, true, false}};
    return net::Wait(Watch, Ms) > 0;
  }

  cScript Script;
  cOptions Options;
  int Listener = -1;
  int PortNumber = 0;
  std::atomic<bool> Stop{false};
  mutable std::mutex Mutex;
  std::vector<std::string> Received;
  std::thread Thread;
};

// A loopback port on which nobody listens: bound but not listening, so a
// connection to it is refused. Held for the life of the object.
class cDeadPort {
 public:
  cDeadPort() {
    Socket = net::BindOnLoopback(PortNumber);
    if (Socket < 0) throw std::runtime_error("bind");
  }
  ~cDeadPort() { net::Close(Socket); }
  int Port() const { return PortNumber; }

 private:
  int Socket = -1;
  int PortNumber = 0;
};
