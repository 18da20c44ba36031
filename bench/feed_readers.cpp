/*
 * Opens the bench's TCP clients on loopback. The plain reader runs in the calling thread with
 * blocking reads, while the two factories only choose the prompt, greeting and mark with which a
 * cReaders works on its own thread.
 */
#include "bench/feed_readers.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <fmt/format.h>

#include "base/console.h"

namespace feed {

int PlainReader(int Port, const std::string& Call) {
  int Socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (Socket < 0 || connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0)
    Die(fmt::format("reader: cannot connect to port {}: {}", Port, std::strerror(errno)));
  // The login: the prompt (text ending in "call: ", or the telnet bytes
  // FF FC 22), then the callsign.
  std::string Greeting;
  char Buffer[ReadSize];
  // One recv may bring only part of the prompt, so the text is gathered and searched as a whole.
  // The telnet form must be all that has arrived, as it is compared for equality.
  while (Greeting.find("call: ") == std::string::npos && Greeting != "\xFF\xFC\x22") {
    ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
    if (Got <= 0) Die("reader: the relay closed before its prompt");
    Greeting.append(Buffer, static_cast<size_t>(Got));
  }
  std::string Login = Call + "\r\n";
  // Run enters this mode before it ignores SIGPIPE, so MSG_NOSIGNAL is what turns a closed peer
  // into an error return.
  if (send(Socket, Login.data(), Login.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Login.size()))
    Die("reader: cannot send the callsign");
  // Then everything, until the relay closes or the harness ends us.
  unsigned long long LineEnds = 0;
  for (;;) {
    ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    // For "a\nb\n" the hits are at 1 and 3; then At stands at Buffer + Got, the length is 0 and
    // memchr returns null.
    for (const char* At = Buffer; (At = static_cast<const char*>(std::memchr(
                                       At, '\n', static_cast<size_t>(Buffer + Got - At))));
         ++At)
      ++LineEnds;
  }
  close(Socket);
  Say(std::cout, fmt::format("reader: {} line ends", LineEnds));
  return 0;
}

int FreePort() {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof A;
  // Port 0, left by the zeroed address, lets the kernel choose; getsockname reads the choice back.
  if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 ||
      getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size) != 0)
    Die("no free port");
  close(Fd);
  return ntohs(A.sin_port);
}

std::unique_ptr<cReaders> OpenBrowsers(int Port, int Count) {
  // With an empty prompt the request goes out right after connect.
  return std::make_unique<cReaders>(
      Port, Count, "",
      fmt::format("GET /events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAccept: text/event-stream\r\n\r\n",
                  Port),
      "event: spot\n");
}

// Loggers logged in to the spot server: the call after the prompt.
std::unique_ptr<cReaders> OpenSpotClients(int Port, int Count) {
  return std::make_unique<cReaders>(Port, Count, "Please enter your call: ",
                                    std::string(UserCall) + "\r\n", "DX de ");
}

}  // namespace feed
