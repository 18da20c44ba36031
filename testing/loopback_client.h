#pragma once

// Test helpers: a raw client for the simulated servers on 127.0.0.1, and
// the web request exactly as Spotwatch sends it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace sim_test {

// A socket connected to Port on 127.0.0.1 whose reads give up after
// ReadTimeout; -1 when the connection fails.
inline int ConnectLoopback(int Port, timeval ReadTimeout = {20, 0}) {
  int Socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &ReadTimeout, sizeof ReadTimeout);
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    close(Socket);
    return -1;
  }
  return Socket;
}

// The request exactly as Spotwatch sends it.
inline std::string SpotwatchRequest(const std::string& Url) {
  return "GET " + Url +
         " HTTP/1.0\r\nAccept:text/plain;charset=US-ASCII\r\nconnection:close\r\n\r\n";
}

// Sends Request on a new connection (then, when asked, ends our side) and
// reads to the close. Empty when the connection fails.
inline std::string SendAndReadToClose(int Port, const std::string& Request,
                                      bool EndSending = false) {
  std::string Reply;
  int Socket = ConnectLoopback(Port);
  if (Socket < 0) return Reply;
  send(Socket, Request.data(), Request.size(), MSG_NOSIGNAL);
  if (EndSending) shutdown(Socket, SHUT_WR);
  char Buffer[4096];
  for (ssize_t Got; (Got = recv(Socket, Buffer, sizeof Buffer, 0)) > 0;)
    Reply.append(Buffer, static_cast<size_t>(Got));
  close(Socket);
  return Reply;
}

// Asks for Url as Spotwatch does; the whole answer.
inline std::string SpotwatchGet(int Port, const std::string& Url) {
  return SendAndReadToClose(Port, SpotwatchRequest(Url));
}

}  // namespace sim_test
