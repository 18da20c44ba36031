/*
 * Drives a cWebServer over real loopback sockets, with a fake site behind it and a fake clock. A
 * test opens cClient connections, sends request text, then alternates turns of the loop with reads
 * of the client's socket until a condition holds; the server reads and answers only while the loop
 * turns. Time limits are reached by advancing the clock, not by waiting. The tests cover which
 * requests are answered or refused, how long connections live, who gives way when the slots are
 * taken, and how events reach the streams.
 */
#include "bandmap/server.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "events/socket_loop.h"
#include "platform/net.h"

namespace {

// Tuned keeps the bodies that got past the server's checks. SnapshotText differs from the
// greeting, so a test can tell a snapshot sent in place of an event from the one that opens a
// stream.
class cFakeSite : public cWebSite {
 public:
  cResponse Get(std::string_view Path) override {
    if (Path == "/") return {200, "text/html; charset=utf-8", "<p>page</p>"};
    return {404, "", ""};
  }
  cResponse Tune(std::string_view Body) override {
    Tuned.emplace_back(Body);
    return {202, "application/json", "{}"};
  }
  std::string StreamGreeting() override { return "event: snapshot\ndata: {}\n\n"; }
  std::string Snapshot() override { return SnapshotText; }
  std::vector<std::string> Tuned;
  std::string SnapshotText = "event: snapshot\ndata: {\"whole\":1}\n\n";
};

net::cAddress Loopback(int Port) { return net::Resolve("127.0.0.1", Port, true).at(0); }

// A browser's end of a connection, non-blocking, read as the loop turns.
struct cClient {
  explicit cClient(int Port) {
    Socket = net::OpenStream(Loopback(Port));
    net::StartConnect(Socket, Loopback(Port));
  }
  ~cClient() { net::Close(Socket); }
  // The loop does not turn in here, so the server reads nothing meanwhile and the text has to fit
  // in the socket buffers. A send that takes nothing is tried again, up to the 200 rounds. A
  // failed ASSERT leaves this method, not the test.
  void Send(const std::string& Text) {
    size_t Done = 0;
    for (int I = 0; I < 200 && Done < Text.size(); ++I) {
      std::vector<net::cWatch> Watch{{Socket, false, true, false}};
      net::Wait(Watch, 10);
      long N = net::Send(Socket, Text.data() + Done, Text.size() - Done);
      if (N > 0) Done += static_cast<size_t>(N);
    }
    ASSERT_EQ(Done, Text.size());
  }
  // Reads until the socket has nothing more for now. WouldBlock is tested before N <= 0, so that
  // an empty socket is not taken for an ended one; an end or an error sets Closed and keeps what
  // came before it.
  void Pump() {
    char Buffer[65536];
    for (;;) {
      long N = net::Receive(Socket, Buffer, sizeof Buffer);
      if (N == net::WouldBlock) return;
      if (N <= 0) {
        Closed = true;
        return;
      }
      Got.append(Buffer, static_cast<size_t>(N));
    }
  }
  // A whole answer with a Content-Length has come.
  bool HasAnswer() const {
    size_t End = Got.find("\r\n\r\n");
    if (End == std::string::npos) return false;
    size_t At = Got.find("Content-Length: ");
    // A head without a length, such as a stream's, counts as whole once the connection is closed.
    // A length found past the head belongs to what follows and is not used.
    if (At == std::string::npos || At > End) return Closed;
    // For the fake page the length is 11, so Got must reach 15 bytes past End: 4 for the line ends
    // and 11 for the body. stoul stops at the CR.
    return Got.size() >= End + 4 + std::stoul(Got.substr(At + 16));
  }
  int Socket = -1;
  std::string Got;
  bool Closed = false;
};

struct WebServer : testing::Test {
  void SetUp() override {
    // The bind leaves a free port in Port; its socket is closed so that Listen can take that same
    // port.
    int Bound = net::BindOnLoopback(Port);
    net::Close(Bound);
    std::string Why;
    int Listener = net::Listen(Loopback(Port), Why);
    ASSERT_GE(Listener, 0) << Why;
    Host = "127.0.0.1:" + std::to_string(Port);
    Server = std::make_unique<cWebServer>(Registry, Clock, Loop, Listener,
                                          std::vector<std::string>{Host, "localhost:" + std::to_string(Port)},
                                          Site, Key);
  }
  // Turns the loop until Done holds. Done is asked after each turn, so at least one turn is made;
  // after 500 the result is false, and a condition that never comes fails the test instead of
  // hanging it.
  template <class tDone>
  bool TurnUntil(tDone Done) {
    for (int I = 0; I < 500; ++I) {
      Loop.RunOne();
      if (Done()) return true;
    }
    return false;
  }
  // Sends Request on a new connection and waits for the whole answer.
  std::string Ask(const std::string& Request) {
    cClient C(Port);
    C.Send(Request);
    EXPECT_TRUE(TurnUntil([&] {
      C.Pump();
      return C.HasAnswer() || C.Closed;
    }));
    return C.Got;
  }
  std::string Tune(const std::string& Headers) {
    return Ask("POST /tune HTTP/1.1\r\nHost: " + Host + "\r\n" + Headers +
               "Content-Length: 8\r\n\r\n14050000");
  }

  cFakeClock Clock{1000};
  cStateMachineRegistry Registry;
  cSocketLoop Loop{Registry, Clock, 0.01};
  cFakeSite Site;
  std::string Key;  // none: the server of a loopback address
  int Port = 0;
  std::string Host;
  // Declared last, so destroyed first: the server refers to the site and is built on the registry,
  // clock and loop above.
  std::unique_ptr<cWebServer> Server;
};

std::string StatusLine(const std::string& Answer) { return Answer.substr(0, Answer.find("\r\n")); }

TEST_F(WebServer, AnswersOnlyRequestsNamingItsOwnAddress) {
  struct cCase {
    std::string Request;
    std::string Status;
  };
  const std::string Port_ = std::to_string(Port);
  for (const cCase& C : {
           cCase{"GET / HTTP/1.1\r\nHost: " + Host + "\r\n\r\n", "HTTP/1.1 200 OK"},
           cCase{"GET / HTTP/1.1\r\nHost: LOCALHOST:" + Port_ + "\r\n\r\n", "HTTP/1.1 200 OK"},
           // A name of another site that resolves here (DNS rebinding).
           cCase{"GET / HTTP/1.1\r\nHost: evil.example:" + Port_ + "\r\n\r\n",
                 "HTTP/1.1 421 Misdirected Request"},
           cCase{"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
           cCase{"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
           cCase{"GET /nothing HTTP/1.1\r\nHost: " + Host + "\r\n\r\n", "HTTP/1.1 404 Not Found"},
           cCase{"DELETE / HTTP/1.1\r\nHost: " + Host + "\r\n\r\n",
                 "HTTP/1.1 405 Method Not Allowed"},
           cCase{"GET / HTTP/9\r\n\r\n", "HTTP/1.1 400 Bad Request"},
           cCase{"GET / HTTP/1.1\r\nX: " + std::string(LongestHead, 'a'),
                 "HTTP/1.1 431 Request Header Fields Too Large"},
           cCase{"POST /tune HTTP/1.1\r\nHost: " + Host + "\r\nContent-Length: 5000\r\n\r\n",
                 "HTTP/1.1 413 Content Too Large"}}) {
    std::string Answer = Ask(C.Request);
    EXPECT_EQ(StatusLine(Answer), C.Status) << C.Request.substr(0, 60);
  }
}

TEST_F(WebServer, EveryAnswerKeepsThePageToItsOwnScript) {
  std::string Answer = Ask("GET / HTTP/1.1\r\nHost: " + Host + "\r\n\r\n");
  EXPECT_NE(Answer.find("\r\nContent-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_NE(Answer.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
  // Nothing of it is read by, or shares a window with, a page of another site.
  EXPECT_NE(Answer.find("\r\nCross-Origin-Resource-Policy: same-origin\r\n"), std::string::npos);
  EXPECT_NE(Answer.find("\r\nCross-Origin-Opener-Policy: same-origin\r\n"), std::string::npos);
  EXPECT_NE(Answer.find("\r\n\r\n<p>page</p>"), std::string::npos);
}

TEST_F(WebServer, OnlyThePageItselfMayTune) {
  const std::string& Token = Server->Token();
  // 16 random bytes give 32 hex digits. Without them the secret is empty and the accepted case
  // below could not pass.
  ASSERT_EQ(Token.size(), 32u);
  const std::string Origin = "Origin: http://" + Host + "\r\n";
  struct cCase {
    std::string Headers;
    std::string Status;
  };
  // Each refused case lacks one thing or has it wrong. The zeros are as long as the token, so it
  // is the bytes that fail, not the size.
  for (const cCase& C : {
           cCase{Origin, "HTTP/1.1 403 Forbidden"},  // no token
           cCase{Origin + "X-Spotwatch-Token: " + std::string(32, '0') + "\r\n",
                 "HTTP/1.1 403 Forbidden"},
           cCase{"X-Spotwatch-Token: " + Token + "\r\n", "HTTP/1.1 403 Forbidden"},  // no origin
           cCase{"Origin: http://evil.example\r\nX-Spotwatch-Token: " + Token + "\r\n",
                 "HTTP/1.1 403 Forbidden"},
           cCase{Origin + "X-Spotwatch-Token: " + Token + "\r\n", "HTTP/1.1 202 Accepted"}}) {
    EXPECT_EQ(StatusLine(Tune(C.Headers)), C.Status) << C.Headers;
  }
  // One body, though five were sent: the refused ones never reached the site.
  EXPECT_EQ(Site.Tuned, std::vector<std::string>{"14050000"});
}

TEST_F(WebServer, AKeptConnectionAnswersOneRequestAfterAnother) {
  cClient C(Port);
  // Both requests go in one send. The second may already lie in the connection's buffer when the
  // first is answered, and no new arrival would announce it, so the server looks for it on its
  // return to the reading state.
  C.Send("GET / HTTP/1.1\r\nHost: " + Host + "\r\n\r\nGET /x HTTP/1.1\r\nHost: " + Host +
         "\r\n\r\n");
  ASSERT_TRUE(TurnUntil([&] {
    C.Pump();
    return C.Got.find("404 Not Found") != std::string::npos && C.HasAnswer();
  }));
  EXPECT_EQ(C.Got.rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_FALSE(C.Closed);
}

TEST_F(WebServer, AnAnswerSaysWhetherTheConnectionStays) {
  struct cCase {
    const char* Name;
    std::string Request;
    const char* Connection;
  };
  const cCase Cases[] = {
      {"KeptByDefault", "GET / HTTP/1.1\r\nHost: " + Host + "\r\n\r\n", "keep-alive"},
      {"AskedToClose", "GET / HTTP/1.1\r\nHost: " + Host + "\r\nConnection: close\r\n\r\n",
       "close"},
      {"OldHttp", "GET / HTTP/1.0\r\nHost: " + Host + "\r\n\r\n", "close"},
      {"NotFoundAskedToClose",
       "GET /x HTTP/1.1\r\nHost: " + Host + "\r\nConnection: close\r\n\r\n", "close"},
      {"OtherHost", "GET / HTTP/1.1\r\nHost: elsewhere\r\n\r\n", "close"},
  };
  for (const cCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    cClient Client(Port);
    Client.Send(C.Request);
    ASSERT_TRUE(TurnUntil([&] {
      Client.Pump();
      return Client.HasAnswer();
    }));
    EXPECT_NE(Client.Got.find(std::string("\r\nConnection: ") + C.Connection + "\r\n"),
              std::string::npos)
        << Client.Got;
    if (std::string(C.Connection) == "close") {
      EXPECT_TRUE(TurnUntil([&] {
        Client.Pump();
        return Client.Closed;
      }));
    } else {
      // A close can be waited for, but its absence cannot: these turns give the server time to
      // close the connection if it were going to.
      for (int I = 0; I < 20; ++I) Loop.RunOne();
      Client.Pump();
      EXPECT_FALSE(Client.Closed);
    }
  }
}

TEST_F(WebServer, StreamsGetEveryEventAndABrowserThatDoesNotReadIsDropped) {
  cClient Reader(Port), Sleeper(Port);
  const std::string Events = "GET /events HTTP/1.1\r\nHost: " + Host + "\r\n\r\n";
  Reader.Send(Events);
  Sleeper.Send(Events);
  ASSERT_TRUE(TurnUntil([&] { return Server->Streams() == 2; }));
  Server->Broadcast("event: spot\ndata: {\"id\":1}\n\n");
  ASSERT_TRUE(TurnUntil([&] {
    Reader.Pump();
    return Reader.Got.find("data: {\"id\":1}") != std::string::npos;
  }));
  EXPECT_NE(Reader.Got.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(Reader.Got.find("event: snapshot"), std::string::npos);

  // The sleeper's socket buffers fill; what waits beyond the bound drops it,
  // while the reader goes on.
  const std::string Big = "event: spot\ndata: " + std::string(60000, 'x') + "\n\n";
  // Each event is 60020 bytes, below the bound of 262144, so it is not replaced by a snapshot.
  // Once the sleeper's socket is full, four events waiting are 240080 bytes and a fifth goes past
  // the bound. The reader is pumped each round, so that its own share stays low.
  for (int I = 0; I < 2000 && Server->Streams() == 2; ++I) {
    Server->Broadcast(Big);
    Reader.Pump();
    Loop.RunOne();
  }
  EXPECT_EQ(Server->Streams(), 1u);
  Reader.Pump();
  EXPECT_FALSE(Reader.Closed);
}

TEST_F(WebServer, AConnectionIdleAfterAnAnswerClosesAfterThirtySeconds) {
  cClient C(Port);
  C.Send("GET / HTTP/1.1\r\nHost: " + Host + "\r\n\r\n");
  ASSERT_TRUE(TurnUntil([&] {
    C.Pump();
    return C.HasAnswer();
  }));
  // The five seconds for a first byte are over: between requests it is 30.
  Clock.Advance(cWebServer::FirstByteSeconds + 1);
  // The 30 seconds began when the answer was sent and reading resumed; 6 of them are gone. The
  // next step makes it 36.
  for (int I = 0; I < 20; ++I) Loop.RunOne();
  C.Pump();
  EXPECT_FALSE(C.Closed);
  Clock.Advance(cWebServer::IdleSeconds);
  ASSERT_TRUE(TurnUntil([&] {
    C.Pump();
    return C.Closed;
  }));
  EXPECT_EQ(Server->Connections(), 0u);
}

TEST_F(WebServer, ANewConnectionHasFiveSecondsForItsFirstByte) {
  cClient Silent(Port), Slow(Port);
  // Both must be accepted before the clock moves, since their five seconds start then.
  ASSERT_TRUE(TurnUntil([&] { return Server->Connections() == 2; }));
  Clock.Advance(cWebServer::FirstByteSeconds - 1);
  Slow.Send("GET / HT");  // a first byte in time; the rest may take longer
  // These turns let the server see the byte at 4 seconds, which moves Slow's limit to 34. At 6
  // seconds Silent is past its 5 and Slow is not.
  for (int I = 0; I < 20; ++I) Loop.RunOne();
  Clock.Advance(2);
  ASSERT_TRUE(TurnUntil([&] {
    Silent.Pump();
    return Silent.Closed;
  }));
  Slow.Send("TP/1.1\r\nHost: " + Host + "\r\n\r\n");
  ASSERT_TRUE(TurnUntil([&] {
    Slow.Pump();
    return Slow.HasAnswer();
  }));
  EXPECT_EQ(StatusLine(Slow.Got), "HTTP/1.1 200 OK");
  EXPECT_FALSE(Slow.Closed);
}

// Sixteen connections open one after another, each left as Leave says.
struct FullServer : WebServer {
  // Leave runs after the client is added, so Clients.size() is 1 for the first. Each is accepted
  // before the next connects, so they open in the order of Clients.
  void Fill(const std::function<void(cClient&)>& Leave) {
    for (size_t I = 0; I < cWebServer::MostConnections; ++I) {
      Clients.push_back(std::make_unique<cClient>(Port));
      ASSERT_TRUE(TurnUntil([&] { return Server->Connections() == I + 1; }));
      Leave(*Clients.back());
      // Turns first, then time: what Leave sent is dealt with before the clock moves on. Steps of
      // 0.1 make 1.6 seconds for 16 clients, too short for the 5 seconds that would close a silent
      // one.
      for (int T = 0; T < 5; ++T) Loop.RunOne();
      Clock.Advance(0.1);
    }
  }
  std::vector<std::unique_ptr<cClient>> Clients;
};

TEST_F(FullServer, TheSeventeenthTakesTheSlotOfTheConnectionIdleLongest) {
  const std::string Get = "GET / HTTP/1.1\r\nHost: " + Host + "\r\n\r\n";
  // Alternately silent since they opened and idle after an answer.
  Fill([&](cClient& C) {
    if (Clients.size() % 2 == 0) C.Send(Get);
  });
  // The oldest asks again: the one idle longest is now the second.
  Clients[0]->Send(Get);
  ASSERT_TRUE(TurnUntil([&] {
    for (auto& C : Clients) C->Pump();
    return Clients[1]->HasAnswer() && Clients[0]->HasAnswer();
  }));
  // The first has now been idle since 1.6 seconds, the second since 0.1 and the third since 0.2,
  // so the second gives way. Connecting is enough for that; Late has sent nothing yet.
  cClient Late(Port);
  ASSERT_TRUE(TurnUntil([&] {
    Clients[1]->Pump();
    return Clients[1]->Closed;
  }));
  for (int I = 0; I < 20; ++I) Loop.RunOne();
  for (auto& C : Clients) C->Pump();
  for (size_t I = 0; I < Clients.size(); ++I) EXPECT_EQ(Clients[I]->Closed, I == 1) << I;
  Late.Send(Get);
  ASSERT_TRUE(TurnUntil([&] {
    Late.Pump();
    return Late.HasAnswer();
  }));
  EXPECT_EQ(StatusLine(Late.Got), "HTTP/1.1 200 OK");
  EXPECT_EQ(Server->Connections(), cWebServer::MostConnections);
}

TEST_F(FullServer, WithNoConnectionIdleTheSeventeenthIsTurnedAway) {
  // Streams and requests half sent are never closed to make room.
  Fill([&](cClient& C) {
    // Odd counts open streams. Even ones send a request line with no empty line after it: its
    // bytes stay in the buffer, so the connection does not count as idle.
    C.Send(Clients.size() % 2 ? "GET /events HTTP/1.1\r\nHost: " + Host + "\r\n\r\n"
                              : std::string("GET / HTTP/1.1\r\n"));
  });
  ASSERT_EQ(Server->Streams(), cWebServer::MostConnections / 2);
  // The system completes this connection whether or not the server has a slot; the server then
  // closes it, having no idle one to give up.
  cClient Late(Port);
  ASSERT_TRUE(TurnUntil([&] {
    Late.Pump();
    return Late.Closed;
  }));
  EXPECT_EQ(Server->Connections(), cWebServer::MostConnections);
  EXPECT_EQ(Server->Streams(), cWebServer::MostConnections / 2);
}

TEST_F(WebServer, ARequestOfAnotherSiteIsRefusedAndItsConnectionClosed) {
  struct cCase {
    const char* FetchSite;  // the Sec-Fetch-Site header, or none
    const char* Status;
  };
  // A request without the header is answered, since not every client sends it. The comparison
  // heeds case, so Same-Origin is refused.
  for (const cCase& C : {cCase{nullptr, "HTTP/1.1 200 OK"},
                         cCase{"same-origin", "HTTP/1.1 200 OK"},
                         cCase{"none", "HTTP/1.1 200 OK"},  // the address typed in
                         cCase{"same-site", "HTTP/1.1 403 Forbidden"},
                         cCase{"cross-site", "HTTP/1.1 403 Forbidden"},
                         cCase{"Same-Origin", "HTTP/1.1 403 Forbidden"}}) {
    SCOPED_TRACE(C.FetchSite ? C.FetchSite : "none given");
    cClient Client(Port);
    Client.Send("GET / HTTP/1.1\r\nHost: " + Host + "\r\n" +
                (C.FetchSite ? std::string("Sec-Fetch-Site: ") + C.FetchSite + "\r\n" : "") +
                "\r\n");
    ASSERT_TRUE(TurnUntil([&] {
      Client.Pump();
      return Client.HasAnswer();
    }));
    EXPECT_EQ(StatusLine(Client.Got), C.Status);
    const bool Refused = std::string(C.Status).find("403") != std::string::npos;
    EXPECT_EQ(Client.Got.find("<p>page</p>") == std::string::npos, Refused);
    if (Refused) {
      EXPECT_NE(Client.Got.find("\r\nConnection: close\r\n"), std::string::npos);
      EXPECT_TRUE(TurnUntil([&] {
        Client.Pump();
        return Client.Closed;
      }));
    }
  }
}

TEST_F(WebServer, ARequestEndedByAHalfCloseIsAnswered) {
  // Sizes at which the last read fills the reader's buffer exactly.
  for (size_t Size : {size_t{100}, size_t{4096}, size_t{8192}}) {
    SCOPED_TRACE(Size);
    const std::string Start = "GET / HTTP/1.1\r\nHost: " + Host + "\r\nX-Pad: ";
    // The 4 is the closing CR LF CR LF. With a five-digit port Start has 46 bytes, so size 100
    // takes 50 of padding. 8192 is the longest head still accepted.
    const std::string Request = Start + std::string(Size - Start.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(Request.size(), Size);
    cClient C(Port);
    C.Send(Request);
    net::ShutdownSending(C.Socket);
    // Waits for the close, not just the answer: the request did not ask for it, but no further one
    // can come once the client has ended its sending.
    ASSERT_TRUE(TurnUntil([&] {
      C.Pump();
      return C.Closed;
    }));
    EXPECT_EQ(StatusLine(C.Got), "HTTP/1.1 200 OK");
    EXPECT_TRUE(C.HasAnswer());
  }
  // Half a request and the end: closed, nothing answered.
  cClient Half(Port);
  Half.Send("GET / HTTP/1.1\r\nHo");
  net::ShutdownSending(Half.Socket);
  ASSERT_TRUE(TurnUntil([&] {
    Half.Pump();
    return Half.Closed;
  }));
  EXPECT_EQ(Half.Got, "");
  EXPECT_EQ(Server->Connections(), 0u);
}

TEST_F(WebServer, AnEventLargerThanTheBoundDropsNoBrowser) {
  cClient Reader(Port);
  Reader.Send("GET /events HTTP/1.1\r\nHost: " + Host + "\r\n\r\n");
  ASSERT_TRUE(TurnUntil([&] { return Server->Streams() == 1; }));
  const std::string Huge = "event: sked\ndata: " + std::string(cWebServer::MostQueued, 's') + "\n\n";
  const std::string After = "event: spot\ndata: {\"id\":2}\n\n";
  auto Receive = [&](const std::string& Text) {
    return TurnUntil([&] {
      Reader.Pump();
      return Reader.Got.find(Text) != std::string::npos || Reader.Closed;
    });
  };
  // A smaller snapshot stands in for it.
  Server->Broadcast(Huge);
  // Events arrive in order, so once this small one is in, what was sent before it is in as well.
  Server->Broadcast(After);
  ASSERT_TRUE(Receive(After));
  EXPECT_FALSE(Reader.Closed);
  EXPECT_EQ(Reader.Got.find(Huge), std::string::npos);
  EXPECT_NE(Reader.Got.find(Site.SnapshotText + After), std::string::npos);

  // A snapshot larger still: the event goes whole, once.
  Site.SnapshotText = "event: snapshot\ndata: " + std::string(2 * Huge.size(), 'w') + "\n\n";
  // Drops the greeting and the first round, so that the whole of Got can be compared.
  Reader.Got.clear();
  Server->Broadcast(Huge);
  Server->Broadcast(After);
  ASSERT_TRUE(Receive(After));
  EXPECT_FALSE(Reader.Closed);
  EXPECT_EQ(Reader.Got, Huge + After);
  EXPECT_EQ(Server->Streams(), 1u);
}

// A band map on a network address: every request needs the key.
struct KeyedServer : WebServer {
  // Set in the constructor, which runs before SetUp hands Key to the server. These characters may
  // stand in a query as they are, which matters because the value is compared undecoded.
  KeyedServer() { Key = "Ab3-._~xyz0123456789"; }
};

TEST_F(KeyedServer, AnswersNothingWithoutTheKey) {
  struct cCase {
    std::string Target;
    const char* Status;
  };
  // The wrong keys are empty, one character short, one different and one too long; then comes a
  // name that merely starts with key. /nothing gives 403, not 404, since the key is checked before
  // the path. The last case finds the key behind another parameter.
  for (const cCase& C : {cCase{"/", "HTTP/1.1 403 Forbidden"},
                         cCase{"/?key=", "HTTP/1.1 403 Forbidden"},
                         cCase{"/?key=Ab3-._~xyz012345678", "HTTP/1.1 403 Forbidden"},  // short
                         cCase{"/?key=Ab3-._~xyz0123456780", "HTTP/1.1 403 Forbidden"},
                         cCase{"/?key=Ab3-._~xyz01234567890", "HTTP/1.1 403 Forbidden"},
                         cCase{"/?keys=Ab3-._~xyz0123456789", "HTTP/1.1 403 Forbidden"},
                         cCase{"/nothing", "HTTP/1.1 403 Forbidden"},
                         cCase{"/?key=Ab3-._~xyz0123456789", "HTTP/1.1 200 OK"},
                         cCase{"/?x=1&key=Ab3-._~xyz0123456789", "HTTP/1.1 200 OK"}}) {
    SCOPED_TRACE(C.Target);
    std::string Answer = Ask("GET " + C.Target + " HTTP/1.1\r\nHost: " + Host + "\r\n\r\n");
    EXPECT_EQ(StatusLine(Answer), C.Status);
    EXPECT_EQ(Answer.find("<p>page</p>") != std::string::npos,
              std::string(C.Status) == "HTTP/1.1 200 OK");
  }
  auto Tune = [&](const std::string& Query) {
    return Ask("POST /tune" + Query + " HTTP/1.1\r\nHost: " + Host + "\r\nOrigin: http://" + Host +
               "\r\nX-Spotwatch-Token: " + Server->Token() +
               "\r\nContent-Length: 8\r\n\r\n14050000");
  };
  EXPECT_EQ(StatusLine(Tune("")), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(StatusLine(Tune("?key=" + Key)), "HTTP/1.1 202 Accepted");
  EXPECT_EQ(Site.Tuned, std::vector<std::string>{"14050000"});

  cClient Stream(Port), Keyed(Port);
  Stream.Send("GET /events HTTP/1.1\r\nHost: " + Host + "\r\n\r\n");
  Keyed.Send("GET /events?key=" + Key + " HTTP/1.1\r\nHost: " + Host + "\r\n\r\n");
  ASSERT_TRUE(TurnUntil([&] {
    Stream.Pump();
    Keyed.Pump();
    return Stream.Closed && Keyed.Got.find("event: snapshot") != std::string::npos;
  }));
  EXPECT_EQ(StatusLine(Stream.Got), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(Server->Streams(), 1u);
}

TEST(BandMapAddress, LoopbackOnlyIsThisComputer) {
  struct cCase {
    const char* Bind;
    bool Loopback;
  };
  for (const cCase& C : {cCase{"127.0.0.1", true}, cCase{"127.255.0.2", true},
                         cCase{"::1", true}, cCase{"localhost", true}, cCase{"LocalHost", true},
                         cCase{"0.0.0.0", false}, cCase{"192.168.1.20", false},
                         cCase{"128.0.0.1", false}, cCase{"1127.0.0.1", false},
                         cCase{"127.0.0", false}, cCase{"127.0.0.1.5", false},
                         cCase{"127.0.0.256", false}, cCase{"127.0..1", false},
                         cCase{"127.0.0.1 ", false}, cCase{"127.example", false},
                         cCase{"::", false}, cCase{"", false}}) {
    EXPECT_EQ(IsLoopbackAddress(C.Bind), C.Loopback) << '"' << C.Bind << '"';
  }
}

}  // namespace
