#include "bandmap/band_map.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/context.h"
#include "base/settings.h"
#include "events/socket_loop.h"
#include "platform/net.h"

namespace {

TEST(BandMapAddress, CarriesTheKeyOnANetworkAddressOnly) {
  struct cCase {
    const char* Bind;
    const char* Key;
    const char* Address;
  };
  for (const cCase& C :
       {cCase{"127.0.0.1", "", "http://127.0.0.1:7300/"},
        cCase{"127.0.0.1", "k3y-of-16-chars_", "http://127.0.0.1:7300/"},
        cCase{"192.168.1.20", "k3y-of-16-chars_", "http://192.168.1.20:7300/?key=k3y-of-16-chars_"},
        cCase{"0.0.0.0", "k3y-of-16-chars_", "http://0.0.0.0:7300/?key=k3y-of-16-chars_"}}) {
    cSettings S;
    S.BAND_MAP.BIND = C.Bind;
    S.BAND_MAP.KEY = C.Key;
    EXPECT_EQ(cBandMap::Address(S), C.Address) << C.Bind;
  }
}

// A listening socket on a free loopback port (Port), and the settings of
// a user on 20 m; -1 when there is none.
int ListenOnLoopback(cSettings& Settings, int& Port) {
  net::Close(net::BindOnLoopback(Port));
  std::string Why;
  const int Listener = net::Listen(net::Resolve("127.0.0.1", Port, true).at(0), Why);
  EXPECT_GE(Listener, 0) << Why;
  Settings.MY_CALLSIGN = "K1ABC";
  Settings.BANDS = {20};
  return Listener;
}

// A band map's world: a fake clock, a loop and the port it listens on.
struct cMapOnLoopback : testing::Test {
  std::ostringstream Out, Err;
  std::istringstream In;
  cFakeClock Clock{1000};
  cContext Ctx{Out, Err, In, Clock};
  cSocketLoop Loop{Ctx.StateMachines, Clock, 0.01};
  int Port = 0;
  std::unique_ptr<cBandMap> Map;
};

// The map as if it listened on a network address (its settings say so;
// the test reaches it on loopback, naming that address as the Host).
struct KeyedBandMap : cMapOnLoopback {
  void SetUp() override {
    const int Listener = ListenOnLoopback(Ctx.Settings, Port);
    ASSERT_GE(Listener, 0);
    Ctx.Settings.BAND_MAP.BIND = "192.168.1.20";
    Ctx.Settings.BAND_MAP.PORT = Port;
    Ctx.Settings.BAND_MAP.KEY = Key;
    Map = std::make_unique<cBandMap>(Ctx, Loop, Listener, nullptr);
  }
  // The whole answer to a GET of Target.
  std::string Get(const std::string& Target) {
    int Socket = net::OpenStream(net::Resolve("127.0.0.1", Port, true).at(0));
    net::StartConnect(Socket, net::Resolve("127.0.0.1", Port, true).at(0));
    const std::string Request = "GET " + Target + " HTTP/1.1\r\nHost: 192.168.1.20:" +
                                std::to_string(Port) + "\r\nConnection: close\r\n\r\n";
    std::string Got;
    size_t Sent = 0;
    bool Closed = false;
    for (int I = 0; I < 500 && !Closed; ++I) {
      Loop.RunOne();
      if (Sent < Request.size()) {
        long N = net::Send(Socket, Request.data() + Sent, Request.size() - Sent);
        if (N > 0) Sent += static_cast<size_t>(N);
      }
      char Buffer[65536];
      for (long N; (N = net::Receive(Socket, Buffer, sizeof Buffer)) != net::WouldBlock;) {
        if (N <= 0) {
          Closed = true;
          break;
        }
        Got.append(Buffer, static_cast<size_t>(N));
      }
    }
    net::Close(Socket);
    return Got;
  }

  const std::string Key = "k3y-of-16-chars_";
};

TEST_F(KeyedBandMap, ThePageCarriesTheKeyInEveryLink) {
  const std::string Page = Get("/?key=" + Key);
  ASSERT_EQ(Page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << Page.substr(0, 200);
  for (const char* File : {"/app.js", "/style.css", "/icon.svg"}) {
    const std::string Link = std::string("\"") + File + "?key=" + Key + "\"";
    EXPECT_NE(Page.find(Link), std::string::npos) << Link;
    EXPECT_EQ(Get(std::string(File) + "?key=" + Key).rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << File;
    EXPECT_EQ(Get(File).rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << File;
  }
  const std::string Refused = Get("/");
  EXPECT_EQ(Refused.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  EXPECT_EQ(Refused.find(Map->Server().Token()), std::string::npos);
}


// A radio that remembers only what it was last told of reading.
class cFakeRadio : public cRadio {
 public:
  void Tune(long long) override {}
  bool Reachable() const override { return true; }
  std::string StatusText() const override { return "connected"; }
  long long TunedHz() const override { return 0; }
  void KeepReading(bool On) override { Reading = On; }
  std::optional<long long> ReadHz() const override { return std::nullopt; }
  std::optional<bool> Reading;
};

// A band map on loopback with a radio, and pages whose event streams open
// and close.
struct RadioBandMap : cMapOnLoopback {
  void SetUp() override {
    const int Listener = ListenOnLoopback(Ctx.Settings, Port);
    ASSERT_GE(Listener, 0);
    Ctx.Settings.BAND_MAP.PORT = Port;
    auto Fake = std::make_unique<cFakeRadio>();
    Radio = Fake.get();
    Map = std::make_unique<cBandMap>(Ctx, Loop, Listener, std::move(Fake));
  }
  // A page's event stream, open once the map counts it.
  int OpenStream() {
    const size_t Before = Map->Server().Streams();
    int Socket = net::OpenStream(net::Resolve("127.0.0.1", Port, true).at(0));
    net::StartConnect(Socket, net::Resolve("127.0.0.1", Port, true).at(0));
    const std::string Request =
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) + "\r\n\r\n";
    size_t Sent = 0;
    for (int I = 0; I < 500 && Map->Server().Streams() == Before; ++I) {
      Loop.RunOne();
      if (Sent < Request.size()) {
        long N = net::Send(Socket, Request.data() + Sent, Request.size() - Sent);
        if (N > 0) Sent += static_cast<size_t>(N);
      }
    }
    EXPECT_EQ(Map->Server().Streams(), Before + 1);
    return Socket;
  }
  void CloseStream(int Socket) {
    const size_t Before = Map->Server().Streams();
    net::Close(Socket);
    for (int I = 0; I < 500 && Map->Server().Streams() == Before; ++I) Loop.RunOne();
    EXPECT_EQ(Map->Server().Streams(), Before - 1);
  }
  // Seconds' worth of the map's turns (a tenth of a second each; a hair
  // more, so that each turn's deadline has passed).
  void Run(int Seconds) {
    for (int I = 0; I < Seconds * 10; ++I) {
      Clock.Advance(0.101);
      Loop.RunOne();
    }
  }

  cFakeRadio* Radio = nullptr;
};

// The radio is read from the moment the first page's stream opens until the
// last one closes, and not while no page is open.
TEST_F(RadioBandMap, TheRadioIsReadWhileAPageIsOpen) {
  Run(2);
  EXPECT_EQ(Radio->Reading, false) << "no page open";
  const int First = OpenStream();
  EXPECT_EQ(Radio->Reading, true) << "the first page opened";
  Run(2);
  EXPECT_EQ(Radio->Reading, true) << "a page open";
  const int Second = OpenStream();
  CloseStream(First);
  Run(2);
  EXPECT_EQ(Radio->Reading, true) << "one page of two closed";
  CloseStream(Second);
  Run(2);
  EXPECT_EQ(Radio->Reading, false) << "the last page closed";
  const int Again = OpenStream();
  EXPECT_EQ(Radio->Reading, true) << "a page opened again";
  CloseStream(Again);
}

}  // namespace
