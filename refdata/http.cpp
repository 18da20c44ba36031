#include "refdata/http.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "refdata/scan.h"
#include "spotwatch/exit.h"

namespace {

constexpr double ConnectTimeoutSeconds = 10.0;
constexpr size_t ReadSize = 4096;

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

bool SetBlocking(int Socket, bool Blocking) {
  int Flags = fcntl(Socket, F_GETFL, 0);
  if (Flags < 0) return false;
  Flags = Blocking ? (Flags & ~O_NONBLOCK) : (Flags | O_NONBLOCK);
  return fcntl(Socket, F_SETFL, Flags) == 0;
}

}  // namespace

std::optional<cHttpResponse> SplitResponse(std::string_view Response) {
  size_t End = Response.find("\r\n\r\n");
  if (End == std::string_view::npos) return std::nullopt;
  std::string Header = DecodeUtf8(Response.substr(0, End));
  std::string_view H = Header;
  if (H.substr(0, 5) != "HTTP/") return std::nullopt;
  size_t I = 5;
  size_t Start = I;
  while (I < H.size() && (IsDigit(H[I]) || H[I] == '.')) ++I;
  if (I == Start) return std::nullopt;
  Start = I;
  while (I < H.size() && IsWhite(H[I])) ++I;
  if (I == Start) return std::nullopt;
  Start = I;
  // A code too long to be real can only mean "not 404": it stops growing.
  constexpr long long Cap = 1000000000;
  long long Status = 0;
  for (; I < H.size() && IsDigit(H[I]); ++I) Status = std::min(Cap, Status * 10 + (H[I] - '0'));
  if (I == Start) return std::nullopt;
  return cHttpResponse{Status, Response.substr(End + 4)};
}

cHTTP::cHTTP(const cEndpoint& Server, std::ostream& Out)
    : bHost(Server.Host), Port(Server.Port), Out(Out) {}

cHTTP::~cHTTP() { Close(); }

void cHTTP::Close() {
  if (Socket >= 0) close(Socket);
  Socket = -1;
}

std::string cHTTP::Request(const std::string& Page) {
  return "GET " + Page +
         " HTTP/1.0\r\n"
         "Accept:text/plain;charset=US-ASCII\r\n"
         "connection:close\r\n"
         "\r\n";
}

// Resolves the host and connects within the time-out, trying IPv4 addresses
// before any others. The socket is left blocking, without a time limit.
bool cHTTP::Connect() {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (getaddrinfo(bHost.c_str(), std::to_string(Port).c_str(), &Hints, &Found) != 0) return false;
  std::vector<const addrinfo*> Addresses;
  for (const addrinfo* A = Found; A; A = A->ai_next)
    if (A->ai_family == AF_INET) Addresses.push_back(A);
  for (const addrinfo* A = Found; A; A = A->ai_next)
    if (A->ai_family != AF_INET) Addresses.push_back(A);

  using Steady = std::chrono::steady_clock;
  const auto Deadline =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(
                          std::chrono::duration<double>(ConnectTimeoutSeconds));
  bool Connected = false;
  for (const addrinfo* A : Addresses) {
    Socket = socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC, A->ai_protocol);
    if (Socket < 0) continue;
    if (SetBlocking(Socket, false)) {
      int Result = connect(Socket, A->ai_addr, A->ai_addrlen);
      if (Result == 0) {
        Connected = true;
      } else if (errno == EINPROGRESS) {
        for (;;) {
          auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Steady::now());
          if (Left.count() <= 0) break;
          pollfd P{Socket, POLLOUT, 0};
          int Ready = poll(&P, 1, static_cast<int>(Left.count()));
          if (Ready < 0 && errno == EINTR) continue;
          if (Ready == 1) {
            int Error = 0;
            socklen_t Len = sizeof Error;
            Connected = getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Len) == 0 && Error == 0;
          }
          break;
        }
      }
    }
    if (Connected && SetBlocking(Socket, true)) break;
    Connected = false;
    Close();
    if (Steady::now() >= Deadline) break;
  }
  freeaddrinfo(Found);
  return Connected;
}

bool cHTTP::Exchange(const std::string& Page, std::string& Response) {
  const std::string Bytes = Request(Page);
  size_t Sent = 0;
  while (Sent < Bytes.size()) {
    ssize_t N = send(Socket, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Sent += static_cast<size_t>(N);
  }
  char Buffer[ReadSize];
  for (;;) {
    ssize_t N = recv(Socket, Buffer, sizeof Buffer, 0);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return false;
    if (N == 0) return true;
    Response.append(Buffer, static_cast<size_t>(N));
  }
}

std::optional<std::string> cHTTP::Failed(eErrorBehavior ErrorBehavior) {
  Close();
  if (ErrorBehavior == FATAL) Fatal(Out, "No apparent network connection.", 16);
  return std::nullopt;
}

std::optional<std::string> cHTTP::Get(const std::string& Page, eErrorBehavior ErrorBehavior) {
  if (!Connect()) return Failed(ErrorBehavior);
  std::string Response;
  if (!Exchange(Page, Response)) return Failed(ErrorBehavior);
  Close();
  // A response that is not HTTP at all is treated like a broken connection.
  std::optional<cHttpResponse> Split = SplitResponse(Response);
  if (!Split) return Failed(ErrorBehavior);
  if (Split->Status == 404) return std::nullopt;
  return std::string(Split->Body);
}
