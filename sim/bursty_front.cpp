/*
 * Sits between each client and a relay on the loopback interface, passing client bytes on at once
 * but releasing the relay's bytes in bursts. Listen comes before Run, which accepts clients until
 * Accept fails and gives each one a thread in Serve. Stop sets Stopping and stops the listener,
 * which the Serve loops and Run respond to. Mutex covers the closing and shutting down of sockets
 * as well as calls to the log.
 */
#include "sim/bursty_front.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "sim/random.h"

namespace {

// Holds start only after the header; a relay that has said this much
// without one never gets held.
constexpr size_t LongestGreeting = 65536;
constexpr size_t ReadSize = 65536;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives a connected socket that the caller must close, or -1 with nothing left open.
int ConnectLoopback(int Port) {
  int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) return -1;
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    close(Socket);
    return -1;
  }
  return Socket;
}

}  // namespace

// The offset just past the header, or npos while none is found: "ab>\r\n\r\nDX" gives 2 + 5 = 7.
// The prompt is looked for first and wins even if the welcome line stands earlier.
size_t RelayHeaderEnd(std::string_view Data) {
  static constexpr std::string_view Prompt = ">\r\n\r\n";
  static constexpr std::string_view Welcome = "Welcome to RBN's bulk spots telnet server.\r\n";
  size_t At = Data.find(Prompt);
  if (At != std::string_view::npos) return At + Prompt.size();
  At = Data.find(Welcome);
  if (At != std::string_view::npos) return At + Welcome.size();
  return std::string_view::npos;
}

cBurstyFront::cBurstyFront(cBurstyFrontOptions O) : Options(std::move(O)) {}

cBurstyFront::~cBurstyFront() {
  Stop();
  for (cConnection& C : Connections)
    if (C.Thread.joinable()) C.Thread.join();
}

bool cBurstyFront::Listen(std::string& Error) {
  return Listener.Listen(Options.Bind, Options.Port, Error);
}

void cBurstyFront::Stop() {
  Stopping = true;
  Listener.Stop();
}

void cBurstyFront::Run() {
  uint64_t Number = 0;
  for (;;) {
    int Socket = Listener.Accept();
    if (Socket < 0) break;
    ReapFinished(Connections);
    LimitSendWait(Socket);
    std::lock_guard Lock(Mutex);
    cConnection& C = Connections.emplace_back();
    C.Client = Socket;
    ++Number;
    // The thread keeps a reference to C, so the element must stay in place while Connections
    // grows.
    C.Thread = std::thread([this, &C, Number] { Serve(C, Number); });
  }
  // Set here too, so that the Serve loops end even when Accept failed without a call to Stop.
  Stopping = true;
  {
    std::lock_guard Lock(Mutex);
    for (cConnection& C : Connections) {
      if (C.Client >= 0) shutdown(C.Client, SHUT_RDWR);
      if (C.Relay >= 0) shutdown(C.Relay, SHUT_RDWR);
    }
  }
  // Joined without Mutex, since Serve takes it to finish.
  for (cConnection& C : Connections)
    if (C.Thread.joinable()) C.Thread.join();
  Connections.clear();
}

void cBurstyFront::Report(const std::string& Line) {
  if (!Options.Log) return;
  std::lock_guard Lock(Mutex);
  Options.Log(Line);
}

bool cBurstyFront::SendAll(int Socket, std::string_view Bytes) {
  return ::SendAll(Socket, Bytes, Stopping);
}

void cBurstyFront::Serve(cConnection& C, uint64_t Number) {
  const int Client = C.Client;
  const int Relay = ConnectLoopback(Options.RelayPort);
  {
    std::lock_guard Lock(Mutex);
    // Stored under Mutex so that Run can shut it down; if Run has already passed, Stopping ends
    // the loop below.
    C.Relay = Relay;
  }
  if (Options.Log) Report(fmt::format("relay front: connection {}", Number));

  // The hold plan: data flows for a while, then is held back for up to
  // HoldSeconds, then everything held goes out at once.
  cSimRandom R(Options.Seed, "bursts " + std::to_string(Number));
  const double Hold = std::max(0.05, Options.HoldSeconds);
  bool Holding = false, PastHeader = false, NeverHold = false;
  double Switch = 0;  // when Holding changes next, once past the header
  std::string Greeting, Pending;
  bool RelayOpen = Relay >= 0, ClientOpen = true;
  std::vector<char> Buffer(ReadSize);

  while (RelayOpen && ClientOpen && !Stopping) {
    double Now = Seconds();
    if (PastHeader && Now >= Switch) {
      Holding = !Holding;
      // With Hold 10 and R.Unit() at 0.5, a hold lasts 6.5 seconds and a flow 20.
      Switch = Now + (Holding ? Hold * (0.3 + 0.7 * R.Unit()) : Hold * (1 + 2 * R.Unit()));
    }
    int Wait = 100;
    // The added millisecond makes up for truncation: 30.5 ms left waits 31, not waking just before
    // Switch.
    if (PastHeader) Wait = std::clamp(static_cast<int>((Switch - Now) * 1000) + 1, 1, 100);
    pollfd Fds[2] = {{Client, POLLIN, 0}, {Relay, POLLIN, 0}};
    if (poll(Fds, 2, Wait) < 0 && errno != EINTR) break;
    if (Fds[0].revents) {  // the client's callsign, or its close
      ssize_t Got = recv(Client, Buffer.data(), Buffer.size(), 0);
      if (Got <= 0)
        ClientOpen = false;
      else
        SendAll(Relay, std::string_view(Buffer.data(), static_cast<size_t>(Got)));
    }
    if (Fds[1].revents) {
      ssize_t Got = recv(Relay, Buffer.data(), Buffer.size(), 0);
      if (Got <= 0) {
        RelayOpen = false;
      } else {
        // The relay is read during a hold too; only the sending waits.
        Pending.append(Buffer.data(), static_cast<size_t>(Got));
        if (!PastHeader && !NeverHold) {
          // Gathered over reads, as the header may arrive in pieces.
          Greeting.append(Buffer.data(), static_cast<size_t>(Got));
          if (RelayHeaderEnd(Greeting) != std::string::npos) {
            PastHeader = true;
            Switch = Seconds() + Hold * (1 + 2 * R.Unit());
          } else if (Greeting.size() > LongestGreeting) {
            NeverHold = true;
          }
          if (PastHeader || NeverHold) std::string().swap(Greeting);
        }
      }
    }
    // What the relay said last before it closed goes out at once.
    if (!Pending.empty() && (!Holding || !RelayOpen)) {
      if (!SendAll(Client, Pending)) ClientOpen = false;
      Pending.clear();
    }
  }
  if (Options.Log) Report(fmt::format("relay front: connection {} closed", Number));
  std::lock_guard Lock(Mutex);
  if (Relay >= 0) close(Relay);
  close(Client);
  // Cleared under the same lock as the closing, so Run never shuts down a reused descriptor
  // number.
  C.Client = C.Relay = -1;
  C.Done = true;
}
