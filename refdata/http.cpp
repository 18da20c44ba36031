#include "refdata/http.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/exit.h"
#include "base/helpers.h"
#include "base/text.h"
#include "platform/net.h"
#include "refdata/scan.h"

namespace {

constexpr double LookupTimeoutSeconds = 5.0;
constexpr double ConnectTimeoutSeconds = 10.0;
constexpr size_t ReadSize = 4096;

using Steady = std::chrono::steady_clock;

Steady::duration Seconds(double S) {
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(S));
}

enum class eWait { Ready, TimedOut, Error };

// Waits until Socket is ready to be written (Write) or read, or Deadline
// has come.
eWait WaitFor(int Socket, bool Write, Steady::time_point Deadline) {
  for (;;) {
    auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Steady::now()).count();
    if (Left <= 0) return eWait::TimedOut;
    std::vector<net::cWatch> Watch{{Socket, !Write, Write}};
    int Ready = net::Wait(Watch, static_cast<int>(std::min<long long>(Left, INT_MAX)));
    if (Ready < 0) return eWait::Error;
    // An error or a hang-up counts as ready: the next send or receive tells.
    if (Ready > 0) return eWait::Ready;
  }
}

// A size as the fatal line writes it: "64 MiB", "16 KiB", "1000 bytes".
std::string SizeText(size_t Bytes) {
  constexpr size_t KiB = 1024, MiB = KiB * KiB;
  if (Bytes >= MiB && Bytes % MiB == 0) return fmt::format("{} MiB", Bytes / MiB);
  if (Bytes >= KiB && Bytes % KiB == 0) return fmt::format("{} KiB", Bytes / KiB);
  return fmt::format("{} bytes", Bytes);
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

cContentLength ReadContentLength(std::string_view Head) {
  constexpr std::string_view Name = "content-length";
  // Beyond any body there is, and far from overflowing.
  constexpr unsigned long long Cap = 1000000000000000000ull;
  cContentLength Length;
  bool LastWasLength = false;
  size_t Start = Head.find("\r\n");  // the status line is passed by
  while (Start != std::string_view::npos) {
    Start += 2;
    const size_t End = Head.find("\r\n", Start);
    const std::string_view Line =
        Head.substr(Start, End == std::string_view::npos ? End : End - Start);
    Start = End;
    // A line that begins with white space goes on the field before it.
    if (!Line.empty() && IsWhite(Line.front())) {
      if (LastWasLength) return {cContentLength::Malformed, 0};
      continue;
    }
    const size_t Colon = Line.find(':');
    const std::string_view Field = Line.substr(0, Colon == std::string_view::npos ? 0 : Colon);
    const std::string_view Stripped = Trim(Field);
    LastWasLength = Stripped.size() == Name.size() && StartsWithNoCase(Stripped, 0, Name);
    if (!LastWasLength) continue;
    if (Stripped.size() != Field.size()) return {cContentLength::Malformed, 0};
    const std::string_view Value = Trim(Line.substr(Colon + 1));
    if (Value.empty()) return {cContentLength::Malformed, 0};
    unsigned long long Bytes = 0;
    for (char C : Value) {
      if (!IsDigit(C)) return {cContentLength::Malformed, 0};
      Bytes = std::min(Cap, Bytes * 10 + static_cast<unsigned>(C - '0'));
    }
    if (Length.Kind == cContentLength::Given && Length.Bytes != Bytes)
      return {cContentLength::Malformed, 0};
    Length = {cContentLength::Given, Bytes};
  }
  return Length;
}

cHTTP::cHTTP(const cEndpoint& Server, std::ostream& Out) : cHTTP(Server, Out, cLimits{}) {}

cHTTP::cHTTP(const cEndpoint& Server, std::ostream& Out, const cLimits& Limits)
    : bHost(Server.Host), Port(Server.Port), Out(Out), Limits(Limits) {}

cHTTP::~cHTTP() { Close(); }

void cHTTP::Close() {
  net::Close(Socket);
  Socket = -1;
}

std::string cHTTP::Request(const std::string& Page) {
  return "GET " + Page +
         " HTTP/1.0\r\n"
         "Accept:text/plain;charset=US-ASCII\r\n"
         "connection:close\r\n"
         "\r\n";
}

// Resolves the host and connects within the time-outs, trying IPv4
// addresses before any others. The look-up runs on a thread of its own: a
// resolver waiting for an uplink that is down can take half a minute, and
// it is given up on after 5 seconds. The socket is non-blocking: every
// later wait on it goes through net::Wait with a limit.
bool cHTTP::Connect(Steady::time_point TotalDeadline) {
  const auto Start = Steady::now();
  const auto LookupDeadline = std::min(Start + Seconds(LookupTimeoutSeconds), TotalDeadline);
  const double LookupSeconds = std::chrono::duration<double>(LookupDeadline - Start).count();
  if (LookupSeconds <= 0) return false;
  const std::vector<net::cAddress> Addresses =
      net::ResolveWithin(bHost, Port, false, LookupSeconds);
  const auto Deadline = std::min(Start + Seconds(ConnectTimeoutSeconds), TotalDeadline);
  bool Connected = false;
  for (const net::cAddress& A : Addresses) {
    Socket = net::OpenStream(A);
    if (Socket < 0) continue;
    switch (net::StartConnect(Socket, A)) {
      case net::eStart::Connected:
        Connected = true;
        break;
      case net::eStart::Pending:
        Connected = WaitFor(Socket, true, Deadline) == eWait::Ready &&
                    net::ConnectOutcome(Socket) == net::eOutcome::Connected;
        break;
      case net::eStart::Failed:
        break;
    }
    if (Connected) break;
    Close();
    if (Steady::now() >= Deadline) break;
  }
  return Connected;
}

cHTTP::cBuffer::~cBuffer() { std::free(Data); }

bool cHTTP::cBuffer::Append(const char* Bytes, size_t Count, size_t Ceiling) {
  if (Count > Ceiling - std::min(Ceiling, Used)) return false;
  if (Used + Count > Capacity) {
    // Double, but never beyond the ceiling. realloc moves the pages of a
    // large block instead of copying them, so a body near the limit never
    // takes twice its size in memory.
    size_t Grown = std::max(Used + Count, std::min(std::max<size_t>(2 * Capacity, 4096), Ceiling));
    void* Moved = std::realloc(Data, Grown);
    if (Moved == nullptr) return false;
    Data = static_cast<char*>(Moved);
    Capacity = Grown;
  }
  std::memcpy(Data + Used, Bytes, Count);
  Used += Count;
  return true;
}

void cHTTP::cBuffer::CutTo(size_t Count) { Used = std::min(Count, Used); }

void cHTTP::cBuffer::DropFront(size_t Count) {
  Count = std::min(Count, Used);
  std::memmove(Data, Data + Count, Used - Count);
  Used -= Count;
}

// The idle limit runs from the last byte that went out or came in (at
// first from the start of the request); the total limit is Get's. Until
// the header block has ended, what has come counts against the body limit;
// once it has, only the body is kept.
cHTTP::eFailure cHTTP::Exchange(const std::string& Page, Steady::time_point TotalDeadline,
                                long long& Status, cBuffer& Body) {
  auto IdleDeadline = Steady::now() + Seconds(Limits.IdleSeconds);
  auto Wait = [&](bool Write) {
    switch (WaitFor(Socket, Write, std::min(IdleDeadline, TotalDeadline))) {
      case eWait::Ready:
        return eFailure::None;
      case eWait::TimedOut:
        return eFailure::TooSlow;
      default:
        return eFailure::Broken;
    }
  };

  const std::string Bytes = Request(Page);
  size_t Sent = 0;
  while (Sent < Bytes.size()) {
    long N = net::Send(Socket, Bytes.data() + Sent, Bytes.size() - Sent);
    if (N > 0) {
      Sent += static_cast<size_t>(N);
      IdleDeadline = Steady::now() + Seconds(Limits.IdleSeconds);
      if (Steady::now() >= TotalDeadline) return eFailure::TooSlow;
    } else if (N == net::WouldBlock) {
      if (eFailure F = Wait(true); F != eFailure::None) return F;
    } else {
      return eFailure::Broken;
    }
  }

  bool HeadDone = false;
  std::optional<size_t> Expected;  // the body's length, when the header gives it
  const size_t Ceiling = Limits.MaxBody + std::min(ReadSize, SIZE_MAX - Limits.MaxBody);
  char Buffer[ReadSize];
  for (;;) {
    long N = net::Receive(Socket, Buffer, sizeof Buffer);
    if (N == 0) break;
    if (N < 0) {
      if (N != net::WouldBlock) return eFailure::Broken;
      if (eFailure F = Wait(false); F != eFailure::None) return F;
      continue;
    }
    IdleDeadline = Steady::now() + Seconds(Limits.IdleSeconds);
    const size_t Old = Body.Size();
    if (!Body.Append(Buffer, static_cast<size_t>(N), Ceiling)) return eFailure::TooLarge;
    if (!HeadDone) {
      size_t End = Body.View().find("\r\n\r\n", Old >= 3 ? Old - 3 : 0);
      if (End != std::string::npos) {
        std::optional<cHttpResponse> Split = SplitResponse(Body.View().substr(0, End + 4));
        // An answer that is not HTTP is treated like a broken connection.
        if (!Split) return eFailure::Broken;
        const cContentLength Length = ReadContentLength(Body.View().substr(0, End));
        if (Length.Kind == cContentLength::Malformed) return eFailure::Broken;
        if (Length.Kind == cContentLength::Given) {
          if (Length.Bytes > Limits.MaxBody) return eFailure::TooLarge;
          Expected = static_cast<size_t>(Length.Bytes);
        }
        Status = Split->Status;
        Body.DropFront(End + 4);
        HeadDone = true;
      }
    }
    if (Expected && Body.Size() >= *Expected) {
      Body.CutTo(*Expected);
      return eFailure::None;
    }
    if (Body.Size() > Limits.MaxBody) return eFailure::TooLarge;
    if (Steady::now() >= TotalDeadline) return eFailure::TooSlow;
  }
  // A close before the length the header gave is an answer cut short.
  if (!HeadDone || (Expected && Body.Size() < *Expected)) return eFailure::Broken;
  return eFailure::None;
}

std::string cHTTP::FailureLine(eFailure Failure) const {
  switch (Failure) {
    case eFailure::TooSlow:
      return fmt::format("The server {}:{} did not answer in time.", bHost, Port);
    case eFailure::TooLarge:
      return fmt::format("The server {}:{} sent an answer larger than {}.", bHost, Port,
                         SizeText(Limits.MaxBody));
    default:
      return "No apparent network connection.";
  }
}

cHTTP::cAnswer cHTTP::Fetch(const std::string& Page) {
  cAnswer Answer;
  const auto TotalDeadline = Steady::now() + Seconds(Limits.TotalSeconds);
  eFailure Failure = eFailure::NoConnection;
  if (Connect(TotalDeadline)) {
    cBuffer Body;
    Failure = Exchange(Page, TotalDeadline, Answer.Status, Body);
    if (Failure == eFailure::None && Answer.Status != 404) Answer.Body = std::string(Body.View());
  }
  Close();
  if (Failure != eFailure::None) {
    Answer.Status = 0;
    Answer.Failure = FailureLine(Failure);
  }
  return Answer;
}

std::optional<std::string> cHTTP::Get(const std::string& Page, eErrorBehavior ErrorBehavior) {
  cAnswer Answer = Fetch(Page);
  if (!Answer.Failure.empty() && ErrorBehavior == FATAL) Fatal(Out, Answer.Failure, 16);
  return std::move(Answer.Body);
}
