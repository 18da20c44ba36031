#include "spotserver/server.h"

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/context.h"
#include "events/socket_loop.h"
#include "platform/net.h"

namespace {

// 2027-01-03 14:23:30 UTC.
constexpr double Afternoon = 1798986210;

// Counts the readings of the monotonic clock: a machine with a deadline
// reads it at every turn of the loop.
class cCountingClock : public cFakeClock {
 public:
  using cFakeClock::cFakeClock;
  double Monotonic() const override {
    ++Readings;
    return cFakeClock::Monotonic();
  }
  mutable long Readings = 0;
};

net::cAddress Loopback(int Port) { return net::Resolve("127.0.0.1", Port, true).at(0); }

struct SpotServer : testing::Test {
  void SetUp() override {
    net::Close(net::BindOnLoopback(Port));
    std::string Why;
    const int Listener = net::Listen(Loopback(Port), Why);
    ASSERT_GE(Listener, 0) << Why;
    Server = std::make_unique<cSpotServer>(Ctx, Loop, Listener);
  }
  void TearDown() override {
    if (Client >= 0) net::Close(Client);
  }
  void Connect() {
    Client = net::OpenStream(Loopback(Port));
    net::StartConnect(Client, Loopback(Port));
  }
  // Turns the loop, reading what the client gets, until it holds Text.
  bool TurnUntilGot(const std::string& Text) {
    char Buffer[4096];
    for (int I = 0; I < 500; ++I) {
      Clock.Advance(0.001);
      Loop.RunOne();
      for (long N; (N = net::Receive(Client, Buffer, sizeof Buffer)) > 0;)
        Got.append(Buffer, static_cast<size_t>(N));
      if (Got.find(Text) != std::string::npos) return true;
    }
    return false;
  }
  // The clock readings of Count quiet turns.
  long QuietTurns(int Count) {
    const long Before = Clock.Readings;
    for (int I = 0; I < Count; ++I) Loop.RunOne();
    return Clock.Readings - Before;
  }

  cCountingClock Clock{Afternoon};
  std::ostringstream Out, Err;
  std::istringstream In;
  cContext Ctx{Out, Err, In, Clock};
  cSocketLoop Loop{Ctx.StateMachines, Clock, 0.001};
  int Port = 0;
  std::unique_ptr<cSpotServer> Server;
  int Client = -1;
  std::string Got;
};

TEST_F(SpotServer, AQuietLoggedInClientCostsATurnNothing) {
  const long Alone = QuietTurns(10);
  Connect();
  ASSERT_TRUE(TurnUntilGot("your call: "));
  ASSERT_EQ(net::Send(Client, "K1USR\r\n", 7), 7);
  ASSERT_TRUE(TurnUntilGot("K1USR de SPOTWATCH"));
  cSpotFacts Spot;
  Spot.CallSign = "W1AW";
  Spot.Spotter = "K1TTT";
  Spot.Frequency = 14052.1;
  Spot.Zulu = "1423Z";
  Server->Spotted(Spot);
  ASSERT_TRUE(TurnUntilGot("DX de K1TTT:     14052.1  W1AW "));
  EXPECT_EQ(QuietTurns(10), Alone);
}

}  // namespace
