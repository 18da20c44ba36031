/*
 * Checks the HTTP client against real servers on the loopback address, and the two header parsers
 * directly on strings. The exchange tests share a pattern: start a server with a scripted answer,
 * give a fresh client its port and a string stream for the fatal line, call Get, then compare the
 * value, the printed text and the exit status. An exit is seen as a thrown cExit, so a fatal
 * outcome can be caught and the test goes on. Response and limit cases sit in tables and run under
 * both SILENT and FATAL, since a failed exchange differs between the two. The last tests use a
 * hand-written server whose connections can be held back, to show that connecting counts against
 * the total limit.
 */
#include "refdata/http.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/exit.h"
#include "platform/net.h"
#include "testing/loopback_server.h"

namespace {

using namespace std::string_literals;

// The host is the literal address because the expected fatal lines below spell out 127.0.0.1.
cEndpoint Loopback(int Port) { return {"127.0.0.1", Port}; }

TEST(HttpRequest, SendsTheAbsoluteUrlAndTwoHeaderLinesOnly) {
  cLoopbackServer Server(cLoopbackServer::Always("HTTP/1.0 200 OK\r\n\r\nok"));
  std::ostringstream Out;
  // The client connects to the endpoint given here, while the site named in the URL appears just
  // in the request line. That is why a page of another host can be fetched from a local server.
  cHTTP Http({"localhost", Server.Port()}, Out);
  auto Body = Http.Get("http://www.qvra.club/membership_data/qvradata.txt");
  ASSERT_TRUE(Body);
  EXPECT_EQ(*Body, "ok");
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0],
            "GET http://www.qvra.club/membership_data/qvradata.txt HTTP/1.0\r\n"
            "Accept:text/plain;charset=US-ASCII\r\n"
            "connection:close\r\n"
            "\r\n");
  EXPECT_EQ(Out.str(), "");
}

// What one response turns into, fetched over a real connection.
enum class eOutcome { Body, NoValue, Failure };
// Body is compared when Outcome is Body; the other cases leave it empty. Reply is a std::string so
// that it can carry a NUL byte.
struct cResponseCase {
  const char* Name;
  std::string Reply;
  eOutcome Outcome;
  std::string Body;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// cResponseCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const cResponseCase& C, std::ostream* Os) { *Os << C.Name; }

class HttpResponse : public ::testing::TestWithParam<cResponseCase> {};

// Each reply is fetched twice with a new server and a new client, because a cHTTP serves one
// request. NoValue and Failure look alike under SILENT; the FATAL run tells them apart, since a
// 404 returns quietly and a failed exchange exits.
TEST_P(HttpResponse, UnderSilentAndFatal) {
  const cResponseCase& C = GetParam();
  for (cHTTP::eErrorBehavior Behavior : {cHTTP::SILENT, cHTTP::FATAL}) {
    SCOPED_TRACE(Behavior == cHTTP::SILENT ? "SILENT" : "FATAL");
    cLoopbackServer Server(cLoopbackServer::Always(C.Reply));
    std::ostringstream Out;
    cHTTP Http(Loopback(Server.Port()), Out);
    if (C.Outcome == eOutcome::Failure && Behavior == cHTTP::FATAL) {
      try {
        Http.Get("http://www.qvra.club/x.txt", Behavior);
        // ADD_FAILURE records the error without leaving the test, so the printed line is still
        // checked afterwards.
        ADD_FAILURE() << "Get returned";
      } catch (const cExit& E) {
        EXPECT_EQ(E.Status, 16);
      }
      EXPECT_EQ(Out.str(), "No apparent network connection.\n");
      continue;
    }
    std::optional<std::string> Body = Http.Get("http://www.qvra.club/x.txt", Behavior);
    EXPECT_EQ(Out.str(), "");
    if (C.Outcome == eOutcome::Body) {
      // ASSERT leaves the test when there is no value, so the dereference below is not reached on
      // an empty optional.
      ASSERT_TRUE(Body);
      EXPECT_EQ(*Body, C.Body);
    } else {
      EXPECT_FALSE(Body);
    }
  }
}

// CutShortNotFound promises 99 bytes and sends 4: the short body outranks the 404, so the result
// is Failure and not NoValue. LongerThanItsLength promises 5 bytes of "hello world" and yields
// "hello". The s suffix in BodyKeptByteForByte is needed, as a plain literal would end at its NUL.
// The names returned by the last argument become test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HttpResponse,
    ::testing::Values(
        cResponseCase{"Ok", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nline 1\nline 2\n",
                      eOutcome::Body, "line 1\nline 2\n"},
        cResponseCase{"NotFound", "HTTP/1.1 404 Not Found\r\n\r\n<h1>missing</h1>",
                      eOutcome::NoValue, ""},
        cResponseCase{"NotFoundOtherVersion", "HTTP/2 404\r\n\r\n", eOutcome::NoValue, ""},
        cResponseCase{"ServerError", "HTTP/1.0 500 Internal Server Error\r\n\r\n<h1>oops</h1>",
                      eOutcome::Body, "<h1>oops</h1>"},
        cResponseCase{"Redirect", "HTTP/1.0 301 Moved\r\nLocation: /y\r\n\r\nmoved",
                      eOutcome::Body, "moved"},
        cResponseCase{"EmptyBody", "HTTP/1.0 200 OK\r\n\r\n", eOutcome::Body, ""},
        cResponseCase{"BodyKeptByteForByte",
                      "HTTP/1.0 200 OK\r\n\r\na\r\n\r\nb\xff\0c"s, eOutcome::Body,
                      "a\r\n\r\nb\xff\0c"s},
        cResponseCase{"NoHeaderEnd", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n",
                      eOutcome::Failure, ""},
        cResponseCase{"GarbageStatus", "SPAM 200 OK\r\n\r\nbody", eOutcome::Failure, ""},
        cResponseCase{"NothingSent", "", eOutcome::Failure, ""},
        // A Content-Length ends the body; an answer closed before it is cut
        // short, whatever the line it ended on.
        cResponseCase{"AsLongAsItsLength",
                      "HTTP/1.0 200 OK\r\nContent-Length: 14\r\n\r\nline 1\nline 2\n",
                      eOutcome::Body, "line 1\nline 2\n"},
        cResponseCase{"CutShortAtALineEnd",
                      "HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\nline 1\nline 2\n",
                      eOutcome::Failure, ""},
        cResponseCase{"CutShortNotFound",
                      "HTTP/1.0 404 Not Found\r\nContent-Length: 99\r\n\r\ngone",
                      eOutcome::Failure, ""},
        cResponseCase{"LongerThanItsLength",
                      "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello world",
                      eOutcome::Body, "hello"},
        cResponseCase{"LengthZero", "HTTP/1.0 200 OK\r\ncontent-length:0\r\n\r\nmore",
                      eOutcome::Body, ""},
        cResponseCase{"LengthNotANumber",
                      "HTTP/1.0 200 OK\r\nContent-Length: five\r\n\r\nfive!",
                      eOutcome::Failure, ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct cSplitCase {
  std::string Response;
  std::optional<long long> Status;  // no value: not a response
  std::string Body;
};

TEST(SplitResponse, ReadsTheStatusPatternAtTheStart) {
  // A code of twenty nines is expected as 1000000000, so an oversized number is capped instead of
  // overflowing. The literal after \xff is split in two because the hex escape would otherwise
  // take the following 1 as another digit.
  const cSplitCase Cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\nbody", 200, "body"},
      {"HTTP/1.0 404\r\n\r\n", 404, ""},
      {"HTTP/1.0 00404 odd\r\n\r\n", 404, ""},  // the code is read as a number
      {"HTTP/1.0\t \t302 Found\r\n\r\nx", 302, "x"},
      {"HTTP/.. 200\r\n\r\n", 200, ""},  // dots alone pass as a version
      {"HTTP/1.0 200\r\n\r\n\r\n\r\n", 200, "\r\n\r\n"},  // split at the first CR LF CR LF
      {"HTTP/1.0 99999999999999999999\r\n\r\nbig", 1000000000, "big"},
      {"HTTP/\xff"
       "1.0 200\r\n\r\n",
       200, ""},  // bytes that are not UTF-8 are dropped before matching
      {"HTTP/1.0 200\n\nbody", std::nullopt, ""},
      {"http/1.0 200\r\n\r\n", std::nullopt, ""},
      {" HTTP/1.0 200\r\n\r\n", std::nullopt, ""},
      {"HTTP/ 200\r\n\r\n", std::nullopt, ""},
      {"HTTP/1.0200\r\n\r\n", std::nullopt, ""},
      {"HTTP/1.0 OK\r\n\r\n", std::nullopt, ""},
      {"HTTP/1.0 \r\n\r\n", std::nullopt, ""},
      {"HTTP/1.1x 200\r\n\r\n", std::nullopt, ""},
      {"\r\n\r\n", std::nullopt, ""},
  };
  for (const cSplitCase& C : Cases) {
    SCOPED_TRACE(C.Response);
    std::optional<cHttpResponse> R = SplitResponse(C.Response);
    // Both sides must agree on having a value before either is dereferenced. A mismatch ends the
    // test here, so the cases after it do not run.
    ASSERT_EQ(R.has_value(), C.Status.has_value());
    if (!R) continue;
    EXPECT_EQ(R->Status, *C.Status);
    EXPECT_EQ(R->Body, C.Body);
  }
}

TEST(ContentLength, IsReadOnlyFromAFieldThatCanBeTrusted) {
  using K = cContentLength;
  // Repeated fields are accepted when their values agree (7 and 7) and malformed when they differ
  // (7 and 8), yet the single value "7, 7" is malformed although its parts agree. Leading zeros
  // and surrounding blanks are dropped, so "\t 0042 \t" reads as 42. The long run of nines is
  // expected as ten to the eighteenth power.
  const struct {
    std::string Head;  // after the status line
    K::eKind Kind;
    unsigned long long Bytes;
  } Cases[] = {
      {"", K::None, 0},
      {"\r\nContent-Type: text/plain", K::None, 0},
      {"\r\nX-Content-Length: 5\r\nContent-Lengths: 6", K::None, 0},
      {"\r\nContent-Length: 42", K::Given, 42},
      {"\r\ncontent-LENGTH:\t 0042 \t", K::Given, 42},
      {"\r\nContent-Length: 7\r\nContent-Length: 7", K::Given, 7},
      {"\r\nContent-Length: 99999999999999999999999", K::Given, 1000000000000000000ull},
      {"\r\nX-Note: folded\r\n Content-Length: 5", K::None, 0},
      {"\r\nContent-Length: 7\r\nContent-Length: 8", K::Malformed, 0},
      {"\r\nContent-Length: 7, 7", K::Malformed, 0},
      {"\r\nContent-Length:", K::Malformed, 0},
      {"\r\nContent-Length: +5", K::Malformed, 0},
      {"\r\nContent-Length: -1", K::Malformed, 0},
      {"\r\nContent-Length: 1e3", K::Malformed, 0},
      {"\r\nContent-Length: 0x10", K::Malformed, 0},
      {"\r\nContent-Length: 5 6", K::Malformed, 0},
      {"\r\nContent-Length : 5", K::Malformed, 0},
      {"\r\nContent-Length: 5\r\n 6", K::Malformed, 0},
  };
  for (const auto& C : Cases) {
    // The status line itself contains "Content-Length: 3" as a decoy. A parser that searched the
    // whole head would give 3 for the empty case, where None is expected.
    const std::string Head = "HTTP/1.0 200 Content-Length: 3" + C.Head;
    SCOPED_TRACE(Head);
    const cContentLength L = ReadContentLength(Head);
    EXPECT_EQ(L.Kind, C.Kind);
    // Bytes is expected to be 0 for None and Malformed too, so no half-read number may be left
    // behind.
    EXPECT_EQ(L.Bytes, C.Bytes);
  }
}

TEST(HttpGet, WaitsForASlowServerAndReadsALargeBody) {
  std::string Big(100000, 'x');
  for (size_t I = 0; I < Big.size(); I += 97) Big[I] = '\n';
  // The CR LF CR LF is spread over the first two pieces, so the client has to find the end of the
  // header block across separate reads. The body comes in two further pieces, of 5000 and 95000
  // bytes.
  cLoopbackServer Server(
      [&](const std::string&) {
        return std::vector<std::string>{"HTTP/1.0 200 OK\r\n", "\r\n", Big.substr(0, 5000),
                                        Big.substr(5000)};
      },
      1, 150);
  std::ostringstream Out;
  auto Body = cHTTP(Loopback(Server.Port()), Out).Get("http://www.qvra.club/big.txt");
  ASSERT_TRUE(Body);
  EXPECT_EQ(*Body, Big);
}

// Servers that are too slow or send too much, against short limits. Each
// server is built so that a limit that does not work shows as another
// outcome: the late answer would arrive, the trickle would end, the
// unread request would end in a reset.
struct cLimitCase {
  const char* Name;
  cLoopbackServer::cScript Script;
  cLoopbackServer::cOptions Server;
  std::optional<cHTTP::cLimits> Limits;  // no value: the defaults
  // 0 leaves the URL as it is.
  size_t PageBytes;                      // the length the URL is padded to
  std::optional<std::string> Body;       // no value: the exchange fails
  // Not looked at when Body has a value, so those cases leave it empty.
  const char* FatalLine;                 // {} stands for the port
};

void PrintTo(const cLimitCase& C, std::ostream* Os) { *Os << C.Name; }

// Must stay above LimitCases: both are initialised at program start in the order they are written,
// and Trickle and the table read this string while the table is built.
const std::string Ok = "HTTP/1.0 200 OK\r\n\r\n";
constexpr size_t MiB = 1024 * 1024;

// The pieces are captured by value because the script runs long after this call has returned. The
// request is ignored.
cLoopbackServer::cScript Pieces(std::vector<std::string> Pieces) {
  return [Pieces](const std::string&) { return Pieces; };
}

// The head is the first piece and each body byte a piece of its own, so the server's pause falls
// between single bytes.
std::vector<std::string> Trickle(size_t Bytes) {
  std::vector<std::string> P{Ok};
  for (size_t I = 0; I < Bytes; ++I) P.push_back("x");
  return P;
}

// Limits are written as idle seconds, total seconds, largest body. In each time case the other
// limit is out of reach: silence lasts 3 s against 0.3 s idle and 20 s total, while the trickle of
// 40 bytes takes about 4 s against 1 s total with gaps of 0.1 s under 0.5 s idle.
// LengthBeyondTheLimit announces 1001 bytes but sends one; judged by what arrived it would be a
// broken answer with a different line.
const cLimitCase LimitCases[] = {
    {"SilenceAfterTheRequest", Pieces({"", Ok + "late"}), {1, 3000, true, false},
     cHTTP::cLimits{0.3, 20, 1000}, 0, std::nullopt,
     "The server 127.0.0.1:{} did not answer in time."},
    // A byte every 100 ms never trips the idle limit, only the total one.
    {"TrickleBeyondTheTotal", Pieces(Trickle(40)), {1, 100, true, false},
     cHTTP::cLimits{0.5, 1, 1000}, 0, std::nullopt,
     "The server 127.0.0.1:{} did not answer in time."},
    // A request far larger than the socket buffers cannot all be sent.
    {"ServerThatNeverReads", Pieces({}), {1, 0, false, true}, cHTTP::cLimits{0.3, 20, 1000},
     16 * MiB, std::nullopt, "The server 127.0.0.1:{} did not answer in time."},
    {"BodyAtTheLimit", Pieces({Ok, std::string(1000, 'b')}), {}, cHTTP::cLimits{5, 20, 1000}, 0,
     std::string(1000, 'b'), ""},
    {"BodyOneByteOver", Pieces({Ok, std::string(1001, 'b')}), {}, cHTTP::cLimits{5, 20, 1000}, 0,
     std::nullopt, "The server 127.0.0.1:{} sent an answer larger than 1000 bytes."},
    {"HeaderBlockWithoutEnd", Pieces({"HTTP/1.0 200 OK\r\n" + std::string(2000, 'h')}), {},
     cHTTP::cLimits{5, 20, 1000}, 0, std::nullopt,
     "The server 127.0.0.1:{} sent an answer larger than 1000 bytes."},
    // A length beyond the limit is refused before the body is read; a
    // server that holds on after the length it gave is not waited for.
    {"LengthBeyondTheLimit", Pieces({"HTTP/1.0 200 OK\r\nContent-Length: 1001\r\n\r\n", "b"}),
     {}, cHTTP::cLimits{5, 20, 1000}, 0, std::nullopt,
     "The server 127.0.0.1:{} sent an answer larger than 1000 bytes."},
    {"HeldOpenAfterItsLength", Pieces({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}),
     {1, 0, true, true}, cHTTP::cLimits{0.3, 20, 1000}, 0, std::string("hello"), ""},
    {"DefaultLimitIs64MiB",
     [](const std::string&) {
       // One byte over the default limit, 67108865 in all. Building it inside the script keeps
       // that much memory from being held from program start, as a captured piece would be.
       return std::vector<std::string>{Ok, std::string(64 * MiB + 1, 'b')};
     },
     {}, std::nullopt, 0, std::nullopt,
     "The server 127.0.0.1:{} sent an answer larger than 64 MiB."},
};

class HttpLimits : public ::testing::TestWithParam<cLimitCase> {};

TEST_P(HttpLimits, UnderSilentAndFatal) {
  const cLimitCase& C = GetParam();
  std::string Page = "http://www.qvra.club/x.txt";
  // The question mark takes one byte, hence the extra 1. For 16 MiB the 26-byte URL gains "?" and
  // 16777189 letters, 16777216 in total. The condition also keeps the unsigned subtraction from
  // wrapping when PageBytes is 0.
  if (C.PageBytes > Page.size()) Page += "?" + std::string(C.PageBytes - Page.size() - 1, 'q');
  for (cHTTP::eErrorBehavior Behavior : {cHTTP::SILENT, cHTTP::FATAL}) {
    SCOPED_TRACE(Behavior == cHTTP::SILENT ? "SILENT" : "FATAL");
    cLoopbackServer Server(C.Script, C.Server);
    std::ostringstream Out;
    // cHTTP cannot be copied, so the optional lets either constructor build it in place. It is
    // declared after Out, which it refers to, and so is destroyed first.
    std::optional<cHTTP> Http;
    if (C.Limits)
      Http.emplace(Loopback(Server.Port()), Out, *C.Limits);
    else
      Http.emplace(Loopback(Server.Port()), Out);
    std::optional<std::string> Body;
    // Stays empty when Get returns, which separates a normal return from an exit with whatever
    // status.
    std::optional<int> Status;
    try {
      Body = Http->Get(Page, Behavior);
    } catch (const cExit& E) {
      Status = E.Status;
    }
    if (C.Body) {
      EXPECT_FALSE(Status);
      ASSERT_TRUE(Body);
      EXPECT_EQ(*Body, *C.Body);
      EXPECT_EQ(Out.str(), "");
    } else if (Behavior == cHTTP::SILENT) {
      EXPECT_FALSE(Status);
      EXPECT_FALSE(Body);
      EXPECT_EQ(Out.str(), "");
    } else {
      // An empty Status compares unequal to 16, so a Get that returned instead of exiting fails
      // here.
      EXPECT_EQ(Status, 16);
      // The format comes from the table at run time, and fmt::runtime is needed to bypass the
      // compile-time check of format strings.
      EXPECT_EQ(Out.str(), fmt::format(fmt::runtime(C.FatalLine), Server.Port()) + "\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, HttpLimits, ::testing::ValuesIn(LimitCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A web server on 127.0.0.1 for one request, answered with a 200 head and
// then a byte every 100 ms for two seconds. With Late, its listen queue is
// full when the client comes and it begins to accept only 1.5 seconds
// later: the client's connection is made when the system tries it again
// (3 seconds after the first try on Linux).
class cLateServer {
 public:
  // The thread starts last: the queue must be full before anything accepts, and Serve reads
  // Listener and Fillers without a lock.
  explicit cLateServer(bool Late) {
    Listener = net::ListenOnLoopback(PortNumber);
    if (Listener < 0) throw std::runtime_error("listen");
    if (Late) Full = FillQueue();
    Thread = std::thread([this, Late] { Serve(Late); });
  }
  // The thread is joined before the sockets are closed, because Serve still uses Listener. Its
  // loops look at Stop between waits of at most 100 ms; the opening sleep of a late server is not
  // cut short.
  ~cLateServer() {
    Stop = true;
    Thread.join();
    for (int S : Fillers) net::Close(S);
    net::Close(Listener);
  }
  int Port() const { return PortNumber; }
  // False when the system refuses connections to a full queue instead of
  // holding them back.
  bool QueueFull() const { return Full; }

 private:
  // Waits for one socket in one direction for up to Ms milliseconds; 0 just looks.
  static bool Ready(int Socket, bool Write, int Ms) {
    std::vector<net::cWatch> Watch{{Socket, !Write, Write}};
    return net::Wait(Watch, Ms) > 0;
  }

  // Connects until a connection is held back; true when one was.
  bool FillQueue() {
    const net::cAddress Address = net::Resolve("127.0.0.1", PortNumber, true).at(0);
    // A queue that takes 256 connections without holding one back counts as not fillable.
    for (int I = 0; I < 256; ++I) {
      int S = net::OpenStream(Address);
      if (S < 0) return false;
      net::eStart Start = net::StartConnect(S, Address);
      bool Made = Start == net::eStart::Connected ||
                  (Start == net::eStart::Pending && Ready(S, true, 300) &&
                   net::ConnectOutcome(S) == net::eOutcome::Connected);
      // Pending alone is not enough: a refused connection also starts as pending, but then becomes
      // ready with a failed outcome. Held back means it is still not ready after the 300 ms wait.
      bool HeldBack = Start == net::eStart::Pending && !Made && !Ready(S, true, 0);
      if (!Made) {
        net::Close(S);
        return HeldBack;
      }
      // Made connections stay open to occupy the queue, and their number tells Serve how many to
      // take off before the client. The attempt that was not made is closed above and not counted.
      Fillers.push_back(S);
    }
    return false;
  }

  void Serve(bool Late) {
    using namespace std::chrono;
    const auto Deadline = steady_clock::now() + seconds(20);
    if (Late) std::this_thread::sleep_for(milliseconds(1500));
    // The fillers were queued before the client came, so they are accepted and closed first.
    // Otherwise one of them would be taken for the client and get the answer.
    for (size_t Taken = 0; Taken < Fillers.size() && !Stop;)
      if (Ready(Listener, false, 50)) {
        int S = net::Accept(Listener);
        if (S >= 0) ++Taken;
        net::Close(S);
      }
    int Client = -1;
    while (Client < 0 && !Stop && steady_clock::now() < Deadline)
      if (Ready(Listener, false, 50)) Client = net::Accept(Listener);
    std::string Request;
    char Buffer[1024];
    while (Client >= 0 && Request.find("\r\n\r\n") == std::string::npos && !Stop &&
           steady_clock::now() < Deadline) {
      if (!Ready(Client, false, 50)) continue;
      long N = net::Receive(Client, Buffer, sizeof Buffer);
      // WouldBlock leads back to the wait; another result without bytes ends the reading.
      if (N <= 0 && N != net::WouldBlock) break;
      if (N > 0) Request.append(Buffer, static_cast<size_t>(N));
    }
    const std::string Head = "HTTP/1.0 200 OK\r\n\r\n";
    // False without a client, which skips the trickle below.
    bool There = Client >= 0 && net::Send(Client, Head.data(), Head.size()) > 0;
    // Twenty bytes 100 ms apart make the two seconds. A send that does not take its byte ends the
    // loop early.
    for (int I = 0; I < 20 && There && !Stop; ++I) {
      std::this_thread::sleep_for(milliseconds(100));
      There = net::Send(Client, "x", 1) == 1;
    }
    net::Close(Client);
  }

  int Listener = -1;
  int PortNumber = 0;
  bool Full = false;
  // Filled before the thread starts and closed after it is joined, so the thread can read its size
  // without a lock.
  std::vector<int> Fillers;
  // Atomic because the destructor sets it while Serve is running.
  std::atomic<bool> Stop{false};
  std::thread Thread;
};

// The total limit runs from the call of Get: a server that sends its answer
// well within the limit still fails it when the connection took long to
// make.
TEST(HttpGet, TheTotalLimitCountsTheTimeToConnect) {
  // Idle 5 s, total 4 s. The answer alone takes about 2 s and fits; with some 3 s of connecting
  // before it the sum is about 5 s and does not. The idle limit is longer than the total one, so
  // it cannot be what ends the exchange.
  const cHTTP::cLimits Limits{5, 4, 1000};
  {
    // The same limits and the same answer must succeed without the delay, which pins the later
    // failure on the time to connect.
    cLateServer OnTime(false);
    std::ostringstream Out;
    auto Body = cHTTP(Loopback(OnTime.Port()), Out, Limits).Get("http://www.qvra.club/x.txt");
    ASSERT_TRUE(Body);
    EXPECT_EQ(*Body, std::string(20, 'x'));
  }
  cLateServer Late(true);
  // Without a held-back connection there is no delay to measure, so the rest of the test is
  // skipped.
  if (!Late.QueueFull()) GTEST_SKIP() << "this system refuses connections to a full queue";
  std::ostringstream Out;
  try {
    cHTTP(Loopback(Late.Port()), Out, Limits).Get("http://www.qvra.club/x.txt");
    ADD_FAILURE() << "Get returned";
  } catch (const cExit& E) {
    EXPECT_EQ(E.Status, 16);
  }
  EXPECT_EQ(Out.str(),
            fmt::format("The server 127.0.0.1:{} did not answer in time.\n", Late.Port()));
}

TEST(HttpGet, UnreachableServerIsFatalOrSilent) {
  // Shared by both blocks, so SILENT and FATAL meet the same port. The failure must be reported as
  // no connection and not as a time limit.
  cDeadPort Dead;
  {
    std::ostringstream Out;
    cHTTP Http(Loopback(Dead.Port()), Out);
    EXPECT_FALSE(Http.Get("http://sked.qvra.club/get-status.php", cHTTP::SILENT));
    EXPECT_EQ(Out.str(), "");
  }
  {
    std::ostringstream Out;
    cHTTP Http(Loopback(Dead.Port()), Out);
    try {
      Http.Get("http://www.qvra.club/senator.txt");  // FATAL unless told otherwise
      ADD_FAILURE() << "Get returned";
    } catch (const cExit& E) {
      EXPECT_EQ(E.Status, 16);
    }
    EXPECT_EQ(Out.str(), "No apparent network connection.\n");
  }
}

}  // namespace
