/*
 * Runs a real cWebServer on a loopback port and talks to it through non-blocking client sockets,
 * all on one thread. The server moves only while a test turns the loop, so the tests alternate
 * Loop.RunOne() with reading their clients until a condition holds or the turns run out. Time
 * comes from a fake clock, so a timeout is reached by advancing it, not by waiting. Answers come
 * from a fake site that records the tune bodies it was handed, which shows whether a refused
 * request was really held back.
 */
#include "bandmap/server.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/socket_loop.h"
#include "platform/net.h"
#include "base/clock.h"

namespace {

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
  std::vector<std::string> Tuned;
};

net::cAddress Loopback(int Port) { return net::Resolve("127.0.0.1", Port, true).at(0); }

// A browser's end of a connection, non-blocking, read as the loop turns.
struct cClient {
  // The connect may still be under way when this returns; Send waits for the socket to become
  // writable before it writes.
  explicit cClient(int Port) {
    Socket = net::OpenStream(Loopback(Port));
    net::StartConnect(Socket, Loopback(Port));
  }
  ~cClient() { net::Close(Socket); }
  // A non-blocking send may take only part of Text, so each attempt goes on from Done. The loop
  // does not turn in here, so the server reads nothing meanwhile and Text has to fit into the
  // socket buffers.
  void Send(const std::string& Text) {
    size_t Done = 0;
    for (int I = 0; I < 200 && Done < Text.size(); ++I) {
      std::vector<net::cWatch> Watch{{Socket, false, true, false}};
      net::Wait(Watch, 10);
      long N = net::Send(Socket, Text.data() + Done, Text.size() - Done);
      if (N > 0) Done += static_cast<size_t>(N);
    }
    // A failed ASSERT returns from the function it stands in, so Send must return void, and the
    // calling test goes on after it.
    ASSERT_EQ(Done, Text.size());
  }
  // Takes in everything that has arrived and returns as soon as the socket has no more. It must
  // not block, because the server that would send the rest runs on this same thread.
  void Pump() {
    char Buffer[65536];
    for (;;) {
      long N = net::Receive(Socket, Buffer, sizeof Buffer);
      if (N == net::WouldBlock) return;
      // The end of the stream and a read error both count as closed.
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
    // Without a length in the head, only the close of the connection marks the end of the answer.
    if (At == std::string::npos || At > End) return Closed;
    // 4 is the length of the blank line and 16 that of "Content-Length: ". With End at 100 and a
    // length of 11, the answer is whole from 115 bytes on. Only the first answer in Got is
    // measured.
    return Got.size() >= End + 4 + std::stoul(Got.substr(At + 16));
  }
  int Socket = -1;
  std::string Got;
  bool Closed = false;
};

struct WebServer : testing::Test {
  void SetUp() override {
    // The allowed Host values contain the port, so it must be known before the server is made.
    // This socket only finds a port and is closed so that Listen can take it.
    int Bound = net::BindOnLoopback(Port);
    net::Close(Bound);
    std::string Why;
    int Listener = net::Listen(Loopback(Port), Why);
    ASSERT_GE(Listener, 0) << Why;
    Host = "127.0.0.1:" + std::to_string(Port);
    Server = std::make_unique<cWebServer>(Registry, Clock, Loop, Listener,
                                          std::vector<std::string>{Host, "localhost:" + std::to_string(Port)},
                                          Site);
  }
  // Asks Done after each turn, so Done may also pump the clients. The bound of 500 turns makes a
  // condition that never comes true a failed test instead of a hang.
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
  // Headers must be whole lines, each with its own line end, as they go straight into the head.
  // The body is the 8 bytes that Content-Length announces.
  std::string Tune(const std::string& Headers) {
    return Ask("POST /tune HTTP/1.1\r\nHost: " + Host + "\r\n" + Headers +
               "Content-Length: 8\r\n\r\n14050000");
  }

  // Members are destroyed in reverse order, so Server goes first, while the registry, loop and
  // site it refers to still exist. Keep it last.
  cFakeClock Clock{1000};
  cStateMachineRegistry Registry;
  cSocketLoop Loop{Registry, Clock, 0.01};
  cFakeSite Site;
  int Port = 0;
  std::string Host;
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
           // The capital LOCALHOST passes because host names are compared without regard to case.
           // The 431 case never ends its head and the 413 case sends no body, so both must be
           // answered from what has come so far, not after waiting for the rest.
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
  // The leading line break ties the match to the start of a header line. The value is left open at
  // its end, so further directives may follow.
  EXPECT_NE(Answer.find("\r\nContent-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_NE(Answer.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
  EXPECT_NE(Answer.find("\r\n\r\n<p>page</p>"), std::string::npos);
}

TEST_F(WebServer, OnlyThePageItselfMayTune) {
  const std::string& Token = Server->Token();
  // The token is empty when the system gave no random bytes; the test then stops here, as no tune
  // could pass.
  ASSERT_EQ(Token.size(), 32u);
  const std::string Origin = "Origin: http://" + Host + "\r\n";
  struct cCase {
    std::string Headers;
    std::string Status;
  };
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
  // Exactly one body shows that the four refused requests never reached the site.
  EXPECT_EQ(Site.Tuned, std::vector<std::string>{"14050000"});
}

TEST_F(WebServer, AKeptConnectionAnswersOneRequestAfterAnother) {
  cClient C(Port);
  // Both requests go out in one write, so the second may already be waiting while the first is
  // answered; it must be neither lost nor answered first.
  C.Send("GET / HTTP/1.1\r\nHost: " + Host + "\r\n\r\nGET /x HTTP/1.1\r\nHost: " + Host +
         "\r\n\r\n");
  ASSERT_TRUE(TurnUntil([&] {
    C.Pump();
    // HasAnswer measures only the first answer, so the second is recognised by its status text.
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
      // That nothing happens cannot be waited for, so the loop gets 20 turns in which a close
      // would show.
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
  // Broadcast reaches only streams already open, so both must be counted before the first event
  // goes out.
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
  // Each event is 60,020 bytes. Once the sleeper's socket takes no more, four waiting events
  // (240,080) stay within MostQueued (262,144) and a fifth (300,100) exceeds it. The round limit
  // ends the loop if no stream is ever dropped.
  for (int I = 0; I < 2000 && Server->Streams() == 2; ++I) {
    Server->Broadcast(Big);
    // Without this the reader would fall behind in the same way and be dropped too.
    Reader.Pump();
    Loop.RunOne();
  }
  EXPECT_EQ(Server->Streams(), 1u);
  Reader.Pump();
  EXPECT_FALSE(Reader.Closed);
}

TEST_F(WebServer, IdleConnectionsCloseAndNoMoreThanSixteenStayOpen) {
  std::vector<std::unique_ptr<cClient>> Clients;
  for (size_t I = 0; I < cWebServer::MostConnections; ++I)
    Clients.push_back(std::make_unique<cClient>(Port));
  // All sixteen must be accepted before Late connects, so that Late is surely the one too many.
  ASSERT_TRUE(TurnUntil([&] { return Server->Connections() == cWebServer::MostConnections; }));
  cClient Late(Port);
  ASSERT_TRUE(TurnUntil([&] {
    Late.Pump();
    return Late.Closed;
  }));
  EXPECT_EQ(Server->Connections(), cWebServer::MostConnections);

  // 31 seconds pass at once, just beyond the idle limit of 30; the loop still has to turn for the
  // server to act on it.
  Clock.Advance(cWebServer::IdleSeconds + 1);
  ASSERT_TRUE(TurnUntil([&] { return Server->Connections() == 0; }));
  for (auto& C : Clients) {
    ASSERT_TRUE(TurnUntil([&] {
      C->Pump();
      return C->Closed;
    }));
  }
}

}  // namespace
