/*
 * Runs a listening socket and its client connections inside one socket loop. When the listener is
 * readable, newcomers are accepted until none is left, and each one taken is wrapped by Connect
 * and run at once; Read then gathers its input in In, and Send empties Out as the socket allows. A
 * closed connection stays in Open with Socket at -1 until Reap destroys it, on a later accept or
 * the one-second timeout. Connections reach the loop through their server, so they must be gone
 * before it.
 */
#include "netserver/tcp_server.h"

#include <algorithm>

#include "events/socket_loop.h"
#include "platform/net.h"

int ListenOn(const std::string& Bind, int Port, std::string& Why) {
  std::vector<net::cAddress> Found = net::Resolve(Bind, Port, true);
  Why = "not an address of this machine";
  return Found.empty() ? -1 : net::Listen(Found.front(), Why);
}

cTcpConnection::cTcpConnection(cTcpServer& Owner, int Socket, cState* First)
    : cStateMachine(Owner.TheRegistry, Owner.TheClock, First), Server(Owner), Socket(Socket) {}

cTcpConnection::~cTcpConnection() { Close(); }

void cTcpConnection::Queue(std::string_view Text) {
  if (Closed()) return;
  // Measured before Text is added: with a bound of 100, a client with 100 bytes waiting may still
  // be given 5000 more, and the next call drops it if over 100 still wait.
  if (Out.size() - Sent > Server.QueueBound) {
    Close();
    return;
  }
  Out.append(Text);
  bool Moved;
  Send(Moved);
}

void cTcpConnection::Close() {
  if (Socket < 0) return;
  // Taken out of the loop before the descriptor is closed, since the system may give the same
  // number to the next socket.
  Server.Loop.RemoveReader(Socket);
  Server.Loop.RemoveWriter(Socket);
  net::Close(Socket);
  Socket = -1;
  Out.clear();
  In.clear();
  Terminate();
}

cTcpConnection::eRead cTcpConnection::Read(size_t Most) {
  char Buffer[4096];
  for (;;) {
    long N = net::Receive(Socket, Buffer, sizeof Buffer);
    if (N == net::WouldBlock) return eRead::Open;
    // A client may end its sending and still expect an answer, so with input left in In the socket
    // stays open for writing.
    if (N == 0 && !In.empty()) {
      Server.Loop.RemoveReader(Socket);
      return eRead::Ended;
    }
    if (N <= 0) {
      Close();
      return eRead::Closed;
    }
    In.append(Buffer, static_cast<size_t>(N));
    if (In.size() > Most) return eRead::Open;
    if (static_cast<size_t>(N) < sizeof Buffer) return eRead::Open;
  }
}

cTcpConnection::eSent cTcpConnection::Send(bool& Moved) {
  Moved = false;
  if (Closed()) return eSent::Closed;
  while (Sent < Out.size()) {
    long N = net::Send(Socket, Out.data() + Sent, Out.size() - Sent);
    if (N == net::WouldBlock) break;
    if (N < 0) {
      Close();
      return eSent::Closed;
    }
    Sent += static_cast<size_t>(N);
    Moved = true;
  }
  if (Sent < Out.size()) {
    // Sent bytes are cut off only once they are more than half: at 600 of 1000 the other 400 move
    // to the front, at 400 nothing moves. This keeps the copying below what was sent.
    if (Sent > Out.size() / 2) {
      Out.erase(0, Sent);
      Sent = 0;
    }
    Server.Loop.AddWriter(Socket, this);
    return eSent::Waiting;
  }
  Out.clear();
  Sent = 0;
  Server.Loop.RemoveWriter(Socket);
  return eSent::All;
}

cTcpServer::cTcpServer(cStateMachineRegistry& Registry, const cClock& Clock, cSocketLoop& Loop,
                       int Listener, size_t Slots, size_t QueueBound)
    : cStateMachine(Registry, Clock, &STATE_Listening), Loop(Loop), TheRegistry(Registry), TheClock(Clock),
      Slots(Slots), QueueBound(QueueBound), Listener(Listener) {
  STATE_Listening
      .On(eEvent::ENTER,
          [this] {
            this->Loop.AddReader(this->Listener, this);
            TimeoutInSeconds(1);
          })
      .On(eEvent::READY_TO_READ, [this] { AcceptAll(); })
      .On(eEvent::TIMEOUT, [this] {
        Reap();
        TimeoutInSeconds(1);
      });
}

cTcpServer::~cTcpServer() {
  CloseAll();
  Loop.RemoveReader(Listener);
  net::Close(Listener);
}

void cTcpServer::CloseAll() { Open.clear(); }

size_t cTcpServer::Connections() const {
  return static_cast<size_t>(
      std::count_if(Open.begin(), Open.end(), [](const auto& C) { return !C->Closed(); }));
}

void cTcpServer::Refuse(int Socket) { net::Close(Socket); }

void cTcpServer::AcceptAll() {
  for (;;) {
    int Socket = net::Accept(Listener);
    if (Socket < 0) return;
    Reap();
    // Full: the connection idle longest makes room, so that connections
    // opened and left silent cannot keep everyone else out; with none idle
    // the newcomer is turned away at once.
    if (Open.size() >= Slots && CloseIdlest()) Reap();
    if (Open.size() >= Slots) {
      Refuse(Socket);
      continue;
    }
    // What the server writes it has gathered already: a small write is
    // not to wait for the client's acknowledgement of the one before (up
    // to 40 ms where the client delays it).
    net::SetNoDelay(Socket, true);
    Open.push_back(Connect(Socket));
    // Entered now, not at the next turn, so that its reader is watched in
    // this very turn's wait.
    Open.back()->Run();
  }
}

void cTcpServer::Reap() {
  Open.erase(std::remove_if(Open.begin(), Open.end(), [](const auto& C) { return C->Closed(); }),
             Open.end());
}

bool cTcpServer::CloseIdlest() {
  cTcpConnection* Idlest = nullptr;
  // On equal times the one found first is kept. Close leaves it in Open, so the caller must Reap
  // to free the slot.
  for (auto& C : Open)
    if (C->Idle() && (!Idlest || C->IdleSince < Idlest->IdleSince)) Idlest = C.get();
  if (!Idlest) return false;
  Idlest->Close();
  return true;
}
