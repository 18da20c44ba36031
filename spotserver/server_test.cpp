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
  bool TurnUntilGot(const std::string& Text) { return TurnUntil(Client, Got, Text); }
  bool TurnUntil(int Socket, std::string& Into, const std::string& Text) {
    for (int I = 0; I < 500; ++I) {
      Clock.Advance(0.001);
      Turn(Socket, Into);
      if (Into.find(Text) != std::string::npos) return true;
    }
    return false;
  }
  // One turn of the loop, the clock standing, and what came to Socket.
  void Turn(int Socket, std::string& Into) {
    Loop.RunOne();
    char Buffer[4096];
    for (long N; (N = net::Receive(Socket, Buffer, sizeof Buffer)) > 0;)
      Into.append(Buffer, static_cast<size_t>(N));
  }
  // A second logger, connected and shown the prompt.
  int Another(std::string& Into) {
    const int Socket = net::OpenStream(Loopback(Port));
    net::StartConnect(Socket, Loopback(Port));
    EXPECT_TRUE(TurnUntil(Socket, Into, "your call: "));
    return Socket;
  }
  void LogIn() {
    Connect();
    ASSERT_TRUE(TurnUntilGot("your call: "));
    ASSERT_EQ(net::Send(Client, "K1USR\r\n", 7), 7);
    ASSERT_TRUE(TurnUntilGot("K1USR de SPOTWATCH"));
  }
  static cSpotFacts Spot(const std::string& Call) {
    cSpotFacts S;
    S.CallSign = Call;
    S.Spotter = "K1TTT";
    S.Frequency = 14052.1;
    S.Zulu = "1423Z";
    return S;
  }
  static size_t Count(const std::string& Text, const std::string& Of) {
    size_t N = 0;
    for (size_t At = Text.find(Of); At != std::string::npos; At = Text.find(Of, At + 1)) ++N;
    return N;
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

// A busy feed's spots wait for the server's next write: the first after a
// quiet spell goes at the next turn, the next ones WriteGap after it, or
// at once when MostHeld of them wait.
TEST_F(SpotServer, SpotsOfABusyFeedGoTogether) {
  LogIn();
  Server->Spotted(Spot("W1AW"));
  Clock.Advance(0.0001);
  Turn(Client, Got);
  EXPECT_EQ(Count(Got, "DX de "), 1u) << Got;
  Server->Spotted(Spot("W2AW"));
  for (int I = 0; I < 3; ++I) {
    Clock.Advance(cSpotServer::WriteGap / 4);
    Turn(Client, Got);
  }
  EXPECT_EQ(Count(Got, "W2AW"), 0u) << "sent within the gap";
  Clock.Advance(cSpotServer::WriteGap / 4);
  Turn(Client, Got);
  EXPECT_EQ(Count(Got, "W2AW"), 1u);

  const size_t Before = Count(Got, "DX de ");
  for (size_t I = 0; I < cSpotServer::MostHeld; ++I) Server->Spotted(Spot("W3AW"));
  for (int I = 0; I < 20 && Count(Got, "W3AW") < cSpotServer::MostHeld; ++I) Turn(Client, Got);
  EXPECT_EQ(Count(Got, "DX de ") - Before, cSpotServer::MostHeld);
}

// A client's share of the held spots begins when it logs in, and goes
// before the answer to what it sends; after "set/ve7cc" its spots are
// CC-Cluster lines.
TEST_F(SpotServer, EachClientGetsTheHeldSpotsOfItsOwnTime) {
  LogIn();
  std::string Late;
  const int Second = Another(Late);
  Server->Spotted(Spot("W1AW"));
  Clock.Advance(0.0001);
  Turn(Client, Got);
  Server->Spotted(Spot("W2AW"));  // held: W1AW went just now
  ASSERT_EQ(net::Send(Second, "K2USR\r\n", 7), 7);
  ASSERT_TRUE(TurnUntil(Second, Late, "K2USR de SPOTWATCH"));
  Server->Spotted(Spot("W3AW"));
  ASSERT_EQ(net::Send(Client, "set/ve7cc\r\n", 11), 11);
  ASSERT_TRUE(TurnUntilGot("CC-Cluster format."));
  Server->Spotted(Spot("W4AW"));
  Clock.Advance(cSpotServer::WriteGap);
  ASSERT_TRUE(TurnUntilGot("CC11^14052.1^W4AW^"));
  ASSERT_TRUE(TurnUntil(Second, Late, "W4AW"));

  const size_t W2 = Got.find("W2AW"), W3 = Got.find("W3AW"), Ack = Got.find("CC-Cluster");
  EXPECT_LT(W2, W3);
  EXPECT_LT(W3, Ack) << "the spots held go before the answer";
  EXPECT_EQ(Count(Got, "DX de "), 3u);
  EXPECT_EQ(Count(Late, "W1AW") + Count(Late, "W2AW"), 0u) << Late;
  EXPECT_EQ(Count(Late, "DX de "), 2u) << Late;
  net::Close(Second);
}

}  // namespace
