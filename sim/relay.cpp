/*
 * Serves simulated spot streams over TCP, one thread per connection. Run accepts sockets and hands
 * each to Serve, which passes it to the chaos mode or walks it through prompt, callsign, header
 * and spot lines, playing the configured fault on the way. Listen has to succeed before Run is
 * called. The waiting and sending loops watch the shared Stopping flag, and Mutex guards the
 * socket numbers and the log. A connection's own thread closes its socket; Run only shuts it down
 * and joins the thread.
 */
#include "sim/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <chrono>
#include <cmath>

#include <fmt/format.h>

cRelay::cRelay(cRelayOptions Options) : Options(std::move(Options)) {}

cRelay::~cRelay() {
  Stop();
  for (cConnection& C : Connections)
    if (C.Thread.joinable()) C.Thread.join();
  if (RefusingSocket >= 0) close(RefusingSocket);
}

// The refusing branch takes IPv4 addresses only. If its bind fails, the descriptor stays in
// RefusingSocket and the destructor closes it.
bool cRelay::Listen(std::string& Error) {
  if (Options.Fault != eRelayFault::Refuse) {
    if (!Listener.Listen(Options.Bind, Options.Port, Error)) return false;
    BoundPort = Listener.Port();
    return true;
  }
  // Bound but never listening: the port is ours and every connection to it
  // is refused.
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Options.Port));
  if (inet_pton(AF_INET, Options.Bind.c_str(), &Address.sin_addr) != 1) {
    Error = "not an IPv4 address: " + Options.Bind;
    return false;
  }
  RefusingSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (RefusingSocket < 0 ||
      bind(RefusingSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    Error =
        "bind " + Options.Bind + ":" + std::to_string(Options.Port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t Length = sizeof Address;
  // With port 0 the kernel picks the port, so the real number has to be read back.
  getsockname(RefusingSocket, reinterpret_cast<sockaddr*>(&Address), &Length);
  BoundPort = ntohs(Address.sin_port);
  return true;
}

void cRelay::Stop() {
  Stopping = true;
  Listener.Stop();
}

void cRelay::Run() {
  if (Options.Fault == eRelayFault::Refuse) {
    while (!Stopping) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }
  // Set before the first connection thread starts, so those threads can read it without a lock.
  ChaosStart = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                   .count();
  int Number = 0;
  for (;;) {
    int Socket = Listener.Accept();
    if (Socket < 0) break;
    // Only this thread adds or erases list entries. A std::list keeps the other entries in place,
    // so the reference each running thread holds stays valid.
    ReapFinished(Connections);
    LimitSendWait(Socket);
    std::lock_guard Lock(Mutex);
    cConnection& C = Connections.emplace_back();
    C.Socket = Socket;
    ++Number;
    C.Thread = std::thread([this, &C, Number] { Serve(C, Number); });
  }
  Stopping = true;
  {
    std::lock_guard Lock(Mutex);
    // A closed socket is marked -1 under the same lock, so shutdown can't hit a descriptor number
    // that has since been reused. It wakes threads blocked on their sockets.
    for (cConnection& C : Connections)
      if (C.Socket >= 0) shutdown(C.Socket, SHUT_RDWR);
  }
  // Joined without holding Mutex: the ending threads need it to report and to close their sockets.
  for (cConnection& C : Connections)
    if (C.Thread.joinable()) C.Thread.join();
  Connections.clear();
}

// Takes Mutex, which is not recursive, so no caller may hold it already.
void cRelay::Report(const std::string& Line) {
  if (!Options.Log) return;
  std::lock_guard Lock(Mutex);
  Options.Log(Line);
}

bool cRelay::SendAll(int Socket, std::string_view Bytes) {
  return ::SendAll(Socket, Bytes, Stopping);
}

// Collects input until a line end, for at most 30 seconds or until 256 bytes have come without
// one. Spaces, control characters and bytes from 127 up are dropped, so " W1AW \r\n" gives "W1AW".
// An empty line succeeds with an empty Call.
bool cRelay::ReadCallSign(int Socket, std::string& Call) {
  auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string Line;
  while (!Stopping && std::chrono::steady_clock::now() < Until && Line.size() < 256) {
    pollfd P{Socket, POLLIN, 0};
    if (poll(&P, 1, 100) <= 0) continue;
    char Buffer[256];
    ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
    if (Got <= 0) return false;
    Line.append(Buffer, static_cast<size_t>(Got));
    size_t End = Line.find("\r\n");
    if (End == std::string::npos) End = Line.find('\n');
    if (End != std::string::npos) {
      for (char Ch : Line.substr(0, End))
        if (Ch > ' ' && Ch < 127) Call += Ch;
      return true;
    }
  }
  return false;
}

// Input is read and thrown away, because a close only shows as a recv of 0 once earlier bytes are
// drained. The socket itself is left for the caller to close.
void cRelay::HoldUntilClosed(int Socket) {
  while (!Stopping) {
    pollfd P{Socket, POLLIN, 0};
    if (poll(&P, 1, 100) <= 0) continue;
    char Buffer[512];
    if (recv(Socket, Buffer, sizeof Buffer, 0) <= 0) return;
  }
}

void cRelay::Serve(cConnection& C, int Number) {
  int Socket = C.Socket;
  Report(fmt::format("relay: connection {}", Number));
  if (Options.Chaos.On) {
    ServeChaos(Socket, Number);
    Report(fmt::format("relay: connection {} closed", Number));
    std::lock_guard Lock(Mutex);
    close(Socket);
    C.Socket = -1;
    C.Done = true;
    return;
  }
  // Number counts from 1: with FaultConnections 2, connections 1 and 2 get the fault and 3 a
  // normal session.
  const eRelayFault Fault = Options.FaultConnections < 0 || Number <= Options.FaultConnections
                                ? Options.Fault
                                : eRelayFault::None;
  std::string Call;
  // Once Open turns false the remaining steps are skipped and control falls through to the close
  // at the end.
  bool Open = true;
  if (Fault == eRelayFault::Flood) {
    // A greeting that never comes to the prompt: the client gives up.
    std::string Greeting;
    for (int I = 0; Greeting.size() < 64 * 1024; ++I)
      Greeting += fmt::format("Welcome to the relay, line {:05} of the greeting, no end.\r\n", I);
    long long Sent = 0;
    while (!Stopping && SendAll(Socket, Greeting)) Sent += static_cast<long long>(Greeting.size());
    Report(fmt::format("relay: connection {} flooded {} bytes", Number, Sent));
    Open = false;
  }
  if (Open && Fault != eRelayFault::NoPrompt) {
    if (Options.Prompt == eRelayPrompt::TelnetWont)
      Open = SendAll(Socket, std::string_view("\xFF\xFC\x22", 3));
    else
      Open = SendAll(Socket, "Please enter your call: ");
  }
  if (Open && Fault == eRelayFault::Reset) {
    // A moment after the prompt, so that the client has its connection:
    // a reset before that fails the connection, not the login.
    Wait(0.05);
    // Lingering for zero seconds makes the later close send a reset instead of an orderly end.
    linger Abort{1, 0};
    setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
    Report(fmt::format("relay: connection {} reset after the prompt", Number));
    Open = false;
  }
  if (Open && Fault == eRelayFault::NoPrompt) {
    HoldUntilClosed(Socket);
    Open = false;
  }
  Open = Open && ReadCallSign(Socket, Call);
  if (Open) Report(fmt::format("relay: connection {} logged in as {}", Number, Call));

  if (Open && Fault == eRelayFault::LoginClose) Open = false;
  if (Open && Fault == eRelayFault::NoHeader) {
    HoldUntilClosed(Socket);
    Open = false;
  }
  if (Open && Fault == eRelayFault::SlowHeader) {
    auto Until = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(Options.HeaderDelay));
    while (!Stopping && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Open) {
    auto Now = std::chrono::system_clock::now();
    double Seconds = std::chrono::duration<double>(Now.time_since_epoch()).count();
    time_t T = static_cast<time_t>(Seconds);
    tm Utc{};
    gmtime_r(&T, &Utc);
    char Date[32];
    strftime(Date, sizeof Date, "%d-%b-%Y %H:%MZ", &Utc);
    if (Options.Header == eRelayHeader::Welcome)
      Open = SendAll(Socket, "Welcome to RBN's bulk spots telnet server.\r\n");
    else
      Open = SendAll(Socket, fmt::format("Hello, {0}! Connected.\r\nLocal users: 12\r\n"
                                         "Spot rate: 4/s (14,172/h)\r\n{0} de RELAY {1} >\r\n\r\n",
                                         Call, Date));
    if (Open && Fault == eRelayFault::HeaderClose) {
      Report(fmt::format("relay: connection {} closed after the header", Number));
      Open = false;
    }
  }

  // Spot lines, in batches: all that are due at the chosen rate, or as many
  // as fit a send buffer when the client sets the pace.
  cSpotGenerator Generator(Options.World, Options.Seed + static_cast<uint64_t>(Number),
                           Options.BadShare, Options.Mix);
  long long Sent = 0;
  size_t ReplayAt = 0;
  // The clock starts after the login, so a slow header builds up no backlog of due lines.
  auto Start = std::chrono::steady_clock::now();
  std::string Batch;
  bool FaultDone = false;
  while (Open && !Stopping) {
    bool Finished = (Options.Lines >= 0 && Sent >= Options.Lines) ||
                    (!Options.Replay.empty() && ReplayAt >= Options.Replay.size());
    bool Strikes = !FaultDone && Sent >= Options.FaultAfter;
    if (Strikes && Fault == eRelayFault::Drop) {
      std::string Line = Generator.Next(static_cast<double>(time(nullptr)));
      SendAll(Socket, Line.substr(0, Line.size() / 2));
      Report(fmt::format("relay: connection {} dropped in the middle of a line", Number));
      break;
    }
    if (Finished || (Strikes && Fault == eRelayFault::Silent)) {
      // Every byte of the last line is with the kernel now: from here on a
      // benchmark waits for the client to read what is left in the socket.
      if (Finished) Report(fmt::format("relay: connection {} has sent its {} lines", Number, Sent));
      HoldUntilClosed(Socket);
      break;
    }
    if (Strikes && Fault == eRelayFault::HugeLine) {
      // The huge line strikes once and is not counted in Sent.
      FaultDone = true;
      Open = SendAll(Socket, "DX de " + std::string(static_cast<size_t>(Options.HugeLineBytes), 'x') +
                                 "\r\n");
      continue;
    }
    long long Due = 256;
    if (Options.Rate > 0) {
      double Elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
      // At 100 lines a second, 0.5 seconds in with 47 sent, 50 - 47 = 3 lines are due. After a
      // stalled send the whole backlog goes out in one batch.
      Due = static_cast<long long>(Elapsed * Options.Rate) - Sent;
      if (Due <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
    }
    if (Options.Lines >= 0) Due = std::min(Due, Options.Lines - Sent);
    // Cuts the batch so that the fault strikes after exactly FaultAfter lines: 256 due with
    // FaultAfter 20 becomes 20. Past that point the cap must not apply, or nothing would ever be
    // due.
    if (!FaultDone && Fault != eRelayFault::None && Sent < Options.FaultAfter)
      Due = std::min(Due, Options.FaultAfter - Sent);
    Batch.clear();
    double Now = static_cast<double>(time(nullptr));
    for (long long I = 0; I < Due; ++I) {
      if (!Options.Replay.empty()) {
        if (ReplayAt >= Options.Replay.size()) break;
        Batch += Options.Replay[ReplayAt++];
      } else {
        Batch += Generator.Next(Now);
      }
      Batch += "\r\n";
      ++Sent;
    }
    Open = SendAll(Socket, Batch);
  }
  Report(fmt::format("relay: connection {} closed", Number));
  {
    // Closing and marking -1 form one step under the lock, so Run never sees a closed number.
    std::lock_guard Lock(Mutex);
    close(Socket);
    C.Socket = -1;
  }
  // Must be the last use of C: once Done is set, Run may join this thread and erase the entry.
  C.Done = true;
}
