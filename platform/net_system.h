#pragma once

// The system's socket headers, for the files of the socket layer only.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace net {

// Makes the sockets ready for use, once (Winsock's start-up); nothing to do
// elsewhere.
void Start();

}  // namespace net
