// Enough for the loopback servers of the tests; the program itself waits
// for a few sockets at most.
#define FD_SETSIZE 256

#include "platform/net.h"
#include "platform/net_system.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>

// Winsock keeps sockets as SOCKET handles; they are small numbers, kept
// here as int like a file descriptor, with INVALID_SOCKET as -1.

namespace net {

// Winsock must be started once before any other call.
void Start() {
  static const bool Started = [] {
    WSADATA Data;
    return WSAStartup(MAKEWORD(2, 2), &Data) == 0;
  }();
  (void)Started;
}

namespace {

SOCKET Handle(int Socket) { return static_cast<SOCKET>(static_cast<unsigned>(Socket)); }

int FromHandle(SOCKET S) { return S == INVALID_SOCKET ? -1 : static_cast<int>(S); }

bool SetNonBlocking(SOCKET S) {
  u_long On = 1;
  return ioctlsocket(S, FIONBIO, &On) == 0;
}

// One send or receive (Call, given at most 1 GiB), made again when
// interrupted: the bytes moved, WouldBlock or Broken.
template <class tCall>
long Transfer(size_t Size, const tCall& Call) {
  const int Chunk = static_cast<int>(Size > 1u << 30 ? 1u << 30 : Size);
  for (;;) {
    int N = Call(Chunk);
    if (N != SOCKET_ERROR) return N;
    int Error = WSAGetLastError();
    if (Error == WSAEINTR) continue;
    return Error == WSAEWOULDBLOCK ? WouldBlock : Broken;
  }
}

}  // namespace

int OpenStream(const cAddress& Address) {
  Start();
  const auto* A = reinterpret_cast<const sockaddr*>(Address.Bytes);
  // Not inherited by any program this one might start.
  SOCKET S = WSASocketW(A->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (S == INVALID_SOCKET) return -1;
  if (!SetNonBlocking(S)) {
    closesocket(S);
    return -1;
  }
  return FromHandle(S);
}

void SetNoDelay(int Socket, bool On) {
  BOOL Value = On ? TRUE : FALSE;
  setsockopt(Handle(Socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&Value),
             sizeof Value);
}

eStart StartConnect(int Socket, const cAddress& Address) {
  if (connect(Handle(Socket), reinterpret_cast<const sockaddr*>(Address.Bytes), Address.Length) ==
      0)
    return eStart::Connected;
  // A non-blocking connect under way says WSAEWOULDBLOCK; every other error
  // (no route to the host, an address that cannot be reached, a firewall)
  // has failed already and is never waited for.
  return WSAGetLastError() == WSAEWOULDBLOCK ? eStart::Pending : eStart::Failed;
}

eOutcome ConnectOutcome(int Socket) {
  int Error = 0;
  int Len = sizeof Error;
  if (getsockopt(Handle(Socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error), &Len) != 0)
    Error = WSAGetLastError();
  if (Error == WSAECONNREFUSED) return eOutcome::Refused;
  if (Error != 0) return eOutcome::Failed;
  sockaddr_storage Peer;
  int PeerLen = sizeof Peer;
  if (getpeername(Handle(Socket), reinterpret_cast<sockaddr*>(&Peer), &PeerLen) != 0)
    return eOutcome::Failed;
  return eOutcome::Connected;
}

long Send(int Socket, const char* Data, size_t Size) {
  return Transfer(Size, [&](int Chunk) { return send(Handle(Socket), Data, Chunk, 0); });
}

long Receive(int Socket, char* Data, size_t Size) {
  return Transfer(Size, [&](int Chunk) { return recv(Handle(Socket), Data, Chunk, 0); });
}

void Shutdown(int Socket) { shutdown(Handle(Socket), SD_BOTH); }
void ShutdownSending(int Socket) { shutdown(Handle(Socket), SD_SEND); }

void Close(int Socket) {
  if (Socket >= 0) closesocket(Handle(Socket));
}

// select rather than WSAPoll: WSAPoll does not report a connection attempt
// that failed on every Windows version, select does (as an exception).
// Windows' fd_set is a list of handles, not a bitmap, so the handles' values
// do not matter.
int Wait(std::vector<cWatch>& Watch, int TimeoutMs) {
  for (cWatch& W : Watch) W.Ready = false;
  if (Watch.empty() || Watch.size() > FD_SETSIZE) {
    if (Watch.empty()) Sleep(static_cast<DWORD>(TimeoutMs < 0 ? 0 : TimeoutMs));
    return Watch.empty() ? 0 : -1;
  }
  fd_set Readable, Writable, Failed;
  FD_ZERO(&Readable);
  FD_ZERO(&Writable);
  FD_ZERO(&Failed);
  for (const cWatch& W : Watch) {
    if (W.Read) FD_SET(Handle(W.Socket), &Readable);
    if (W.Write) FD_SET(Handle(W.Socket), &Writable);
    FD_SET(Handle(W.Socket), &Failed);
  }
  timeval Limit{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
  int Ready = select(0, &Readable, &Writable, &Failed, TimeoutMs < 0 ? nullptr : &Limit);
  if (Ready == SOCKET_ERROR) return WSAGetLastError() == WSAEINTR ? 0 : -1;
  int Count = 0;
  for (cWatch& W : Watch) {
    SOCKET S = Handle(W.Socket);
    W.Ready = FD_ISSET(S, &Failed) || (W.Read && FD_ISSET(S, &Readable)) ||
              (W.Write && FD_ISSET(S, &Writable));
    Count += W.Ready;
  }
  return Count;
}

namespace {

int LoopbackSocket(int& Port, bool Listen) {
  Start();
  SOCKET S = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (S == INVALID_SOCKET) return -1;
  // No other program may take the port while it is bound here.
  BOOL On = TRUE;
  setsockopt(S, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&On), sizeof On);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(static_cast<u_short>(Port));
  int Length = sizeof Address;
  if (bind(S, reinterpret_cast<sockaddr*>(&Address), Length) != 0 || (Listen && listen(S, 16) != 0) ||
      getsockname(S, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
    closesocket(S);
    return -1;
  }
  Port = ntohs(Address.sin_port);
  return FromHandle(S);
}

}  // namespace

int ListenOnLoopback(int& Port) { return LoopbackSocket(Port, true); }

int Listen(const cAddress& Address, std::string& Why) {
  Start();
  const auto* A = reinterpret_cast<const sockaddr*>(Address.Bytes);
  auto Failed = [&Why](SOCKET S) {
    char Text[256] = {};
    int Error = WSAGetLastError();
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(Error), 0, Text, sizeof Text, nullptr) == 0)
      std::snprintf(Text, sizeof Text, "error %d", Error);
    Why = Text;
    while (!Why.empty() && (Why.back() == '\n' || Why.back() == '\r' || Why.back() == '.'))
      Why.pop_back();
    if (S != INVALID_SOCKET) closesocket(S);
    return -1;
  };
  SOCKET S = WSASocketW(A->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (S == INVALID_SOCKET) return Failed(S);
  // No other program may take the port while it is bound here.
  BOOL On = TRUE;
  setsockopt(S, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&On), sizeof On);
  if (!SetNonBlocking(S) || bind(S, A, Address.Length) != 0 || listen(S, 16) != 0)
    return Failed(S);
  return FromHandle(S);
}

int BindOnLoopback(int& Port) { return LoopbackSocket(Port, false); }

int Accept(int Listener) {
  SOCKET S = accept(Handle(Listener), nullptr, nullptr);
  if (S == INVALID_SOCKET) return -1;
  if (!SetNonBlocking(S)) {
    closesocket(S);
    return -1;
  }
  return FromHandle(S);
}

}  // namespace net
