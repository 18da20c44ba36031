/*
 * Puts the TCP calls of the socket layer on POSIX sockets and turns errno into the few results
 * callers tell apart. A client opens a socket, starts the connect, waits until it is writable and
 * asks for the outcome; then it sends and receives, waiting again whenever WouldBlock comes back.
 * A server gets a listener and takes connections from it with Accept. No state is kept here: the
 * descriptor, -1 for none, ties the calls together, and the caller must close it.
 */
#include "platform/net.h"
#include "platform/net_system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net {

void Start() {}

int OpenStream(const cAddress& Address) {
  const auto* A = reinterpret_cast<const sockaddr*>(Address.Bytes);
  // Non-blocking from the start, so that connect returns at once with the attempt pending.
  // Close-on-exec keeps the socket out of programs this one starts.
  int Socket = socket(A->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return Socket < 0 ? -1 : Socket;
}

void SetNoDelay(int Socket, bool On) {
  int Value = On ? 1 : 0;
  setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &Value, sizeof Value);
}

eStart StartConnect(int Socket, const cAddress& Address) {
  if (connect(Socket, reinterpret_cast<const sockaddr*>(Address.Bytes),
              static_cast<socklen_t>(Address.Length)) == 0)
    return eStart::Connected;
  // Interrupted, the attempt goes on by itself. Anything else (no route to
  // the host, a firewall rule, the network down) has failed already.
  return errno == EINPROGRESS || errno == EINTR ? eStart::Pending : eStart::Failed;
}

// Ask once Wait reports the socket ready. Reading SO_ERROR also clears it, so a refusal can be
// told from other failures only the first time.
eOutcome ConnectOutcome(int Socket) {
  int Error = 0;
  socklen_t Len = sizeof Error;
  if (getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0) Error = errno;
  if (Error == ECONNREFUSED) return eOutcome::Refused;
  if (Error != 0) return eOutcome::Failed;
  // A socket that reports no error may still not be connected (the pending
  // error was read before): only a peer proves the connection.
  sockaddr_storage Peer;
  socklen_t PeerLen = sizeof Peer;
  if (getpeername(Socket, reinterpret_cast<sockaddr*>(&Peer), &PeerLen) != 0)
    return eOutcome::Failed;
  return eOutcome::Connected;
}

long Send(int Socket, const char* Data, size_t Size) {
  for (;;) {
    // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which ends the
    // process by default. The count may be less than Size; the caller sends the rest.
    ssize_t N = send(Socket, Data, Size, MSG_NOSIGNAL);
    if (N >= 0) return static_cast<long>(N);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? WouldBlock : Broken;
  }
}

// Zero means the peer has finished sending, so it must not be taken for WouldBlock.
long Receive(int Socket, char* Data, size_t Size) {
  for (;;) {
    ssize_t N = recv(Socket, Data, Size, 0);
    if (N >= 0) return static_cast<long>(N);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? WouldBlock : Broken;
  }
}

void Shutdown(int Socket) { shutdown(Socket, SHUT_RDWR); }
void ShutdownSending(int Socket) { shutdown(Socket, SHUT_WR); }

void Close(int Socket) {
  if (Socket >= 0) close(Socket);
}

int Wait(std::vector<cWatch>& Watch, int TimeoutMs) {
  std::vector<pollfd> Polled;
  Polled.reserve(Watch.size());
  for (cWatch& W : Watch) {
    W.Ready = false;
    // With neither flag set the entry still reports errors and hang-ups, which poll delivers
    // unasked.
    short Events = static_cast<short>((W.Read ? POLLIN : 0) | (W.Write ? POLLOUT : 0));
    Polled.push_back({W.Socket, Events, 0});
  }
  int Ready = poll(Polled.data(), Polled.size(), TimeoutMs);
  // An interrupted wait looks like a time-out, so a caller with a deadline must work out the time
  // left and wait again.
  if (Ready < 0) return errno == EINTR ? 0 : -1;
  int Count = 0;
  for (size_t I = 0; I < Watch.size(); ++I) {
    short Got = Polled[I].revents;
    Watch[I].Ready = (Got & (POLLHUP | POLLERR)) || (Watch[I].Read && (Got & POLLIN)) ||
                     (Watch[I].Write && (Got & POLLOUT));
    Count += Watch[I].Ready;
  }
  return Count;
}

namespace {

// Port goes in and out: 0 lets the system choose a free port, and getsockname reads back which. On
// failure Port stays as it was. This socket is left blocking.
int LoopbackSocket(int& Port, bool Listen) {
  int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) return -1;
  int On = 1;
  setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  socklen_t Length = sizeof Address;
  if (bind(Socket, reinterpret_cast<sockaddr*>(&Address), Length) != 0 ||
      (Listen && listen(Socket, 16) != 0) ||
      getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
    close(Socket);
    return -1;
  }
  Port = ntohs(Address.sin_port);
  return Socket;
}

}  // namespace

int ListenOnLoopback(int& Port) { return LoopbackSocket(Port, true); }

int Listen(const cAddress& Address, std::string& Why) {
  const auto* A = reinterpret_cast<const sockaddr*>(Address.Bytes);
  int Socket = socket(A->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Socket < 0) {
    Why = std::strerror(errno);
    return -1;
  }
  // A restart finds the port free even while old connections linger; two
  // listeners on one port are still refused.
  int On = 1;
  setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
  if (bind(Socket, A, static_cast<socklen_t>(Address.Length)) != 0 || listen(Socket, 16) != 0) {
    // Taken before close, which may overwrite errno.
    Why = std::strerror(errno);
    close(Socket);
    return -1;
  }
  return Socket;
}

// Holds a port without listening on it, so connecting there is refused.
int BindOnLoopback(int& Port) { return LoopbackSocket(Port, false); }

int Accept(int Listener) {
  for (;;) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    int Socket = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Socket >= 0 || errno != EINTR) return Socket < 0 ? -1 : Socket;
  }
}

}  // namespace net
