/*
 * Opens a TCP socket, waits on it for connections, and sends bytes in a way that a stop request
 * can interrupt. Listen must succeed before Accept has anything to wait for. Accept sleeps in poll
 * on the listening socket and on the read end of a pipe, and Stop writes to the other end to wake
 * it. StopFlag carries the same request for code that is not asleep in poll. LimitSendWait belongs
 * with SendAll: without the time-out, a send to a client that reads nothing could block and miss
 * Stopping.
 */
#include "sim/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

cTcpListener::~cTcpListener() {
  if (Socket >= 0) close(Socket);
  if (Wake[0] >= 0) close(Wake[0]);
  if (Wake[1] >= 0) close(Wake[1]);
}

bool cTcpListener::Listen(const std::string& Address, int WantedPort, std::string& Error) {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
  auto* V4 = reinterpret_cast<sockaddr_in*>(&Storage);
  auto* V6 = reinterpret_cast<sockaddr_in6*>(&Storage);
  if (inet_pton(AF_INET, Address.c_str(), &V4->sin_addr) == 1) {
    V4->sin_family = AF_INET;
    V4->sin_port = htons(static_cast<uint16_t>(WantedPort));
    Length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, Address.c_str(), &V6->sin6_addr) == 1) {
    V6->sin6_family = AF_INET6;
    V6->sin6_port = htons(static_cast<uint16_t>(WantedPort));
    Length = sizeof(sockaddr_in6);
  } else {
    Error = "not an IP address: " + Address;
    return false;
  }
  if (WantedPort < 0 || WantedPort > 65535) {
    Error = "no such port: " + std::to_string(WantedPort);
    return false;
  }
  Socket = socket(Storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    Error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int One = 1;
  // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
  setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  if (bind(Socket, reinterpret_cast<sockaddr*>(&Storage), Length) != 0) {
    Error = "bind " + Address + ":" + std::to_string(WantedPort) + ": " + std::strerror(errno);
    return false;
  }
  if (listen(Socket, 64) != 0) {
    Error = std::string("listen: ") + std::strerror(errno);
    return false;
  }
  // With port 0 the kernel chooses the port, so the real number has to be asked for after bind.
  sockaddr_storage Bound{};
  socklen_t BoundLength = sizeof Bound;
  getsockname(Socket, reinterpret_cast<sockaddr*>(&Bound), &BoundLength);
  BoundPort =
      ntohs(Bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&Bound)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&Bound)->sin6_port);
  // Non-blocking, so that Stop cannot hang on a full pipe.
  if (pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    Error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (StopFlag) Stop();  // stopped before it listened
  return true;
}

int cTcpListener::Accept() {
  while (!StopFlag && Socket >= 0) {
    pollfd Fds[2] = {{Socket, POLLIN, 0}, {Wake[0], POLLIN, 0}};
    if (poll(Fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The byte is left in the pipe, so the pipe stays readable.
    if (Fds[1].revents) break;
    if (!(Fds[0].revents & POLLIN)) continue;
    int Connection = accept4(Socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (Connection >= 0) return Connection;
    // A connection that went away before it was accepted, or no descriptor
    // left for the moment: keep listening.
    if (errno == EMFILE || errno == ENFILE) usleep(50000);
  }
  return -1;
}

void cTcpListener::Stop() {
  StopFlag = true;
  if (Wake[1] >= 0) {
    char Byte = 'x';
    // A failed write on a full pipe does no harm, as the pipe is readable already.
    ssize_t Ignored = write(Wake[1], &Byte, 1);
    (void)Ignored;
  }
}

bool SendAll(int Socket, std::string_view Bytes, const std::atomic<bool>& Stopping) {
  while (!Bytes.empty()) {
    if (Stopping) return false;
    ssize_t Sent = send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    if (Sent < 0) {
      // EAGAIN is how the SO_SNDTIMEO time-out shows up; going round again looks at Stopping.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    if (Sent == 0) return false;
    // send may take part of the bytes; the rest goes in the next round.
    Bytes.remove_prefix(static_cast<size_t>(Sent));
  }
  return true;
}

void LimitSendWait(int Socket) {
  timeval Wait{0, 100000};
  setsockopt(Socket, SOL_SOCKET, SO_SNDTIMEO, &Wait, sizeof Wait);
}
