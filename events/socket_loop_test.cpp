#include "events/socket_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"

namespace {

// A machine that writes every socket event it receives into a shared journal.
class cRecorder : public cStateMachine {
 public:
  cRecorder(cStateMachineRegistry& Registry, const cClock& Clock, std::string Name,
            std::vector<std::string>& Journal)
      : cStateMachine(Registry, Clock, &Listening), Name(std::move(Name)), Journal(Journal) {
    for (auto [Event, Word] : {std::pair{eEvent::READY_TO_READ, "read"},
                               std::pair{eEvent::READY_TO_WRITE, "write"},
                               std::pair{eEvent::CONNECTED, "connected"},
                               std::pair{eEvent::REFUSED, "refused"}})
      Listening.On(Event, [this, Word = std::string(Word)] {
        this->Journal.push_back(this->Name + ":" + Word);
        if (OnEvent) OnEvent(Word);
      });
  }
  std::function<void(const std::string&)> OnEvent;

 private:
  cState Listening{"STATE_Listening"};
  std::string Name;
  std::vector<std::string>& Journal;
};

struct cPair {
  int A = -1, B = -1;
  cPair() {
    int Fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
    A = Fds[0];
    B = Fds[1];
  }
  ~cPair() {
    close(A);
    close(B);
  }
};

// A loopback listener on an ephemeral port.
struct cListener {
  int Fd = -1;
  int Port = 0;
  cListener() {
    Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr), 0);
    EXPECT_EQ(listen(Fd, 4), 0);
    socklen_t Len = sizeof Addr;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len);
    Port = ntohs(Addr.sin_port);
  }
  ~cListener() { close(Fd); }
};

// A port on loopback with nobody listening: bound once, then released.
int ClosedPort() {
  cListener L;
  return L.Port;
}

int StartConnect(int Port, const char* Host = "127.0.0.1") {
  int Fd = socket(AF_INET, SOCK_STREAM, 0);
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_port = htons(static_cast<uint16_t>(Port));
  inet_pton(AF_INET, Host, &Addr.sin_addr);
  connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr);
  return Fd;
}

class SocketLoopTest : public ::testing::Test {
 protected:
  cFakeClock Clock{1000};
  cStateMachineRegistry Registry;
  std::vector<std::string> Journal;
  cSocketLoop Loop{Registry, Clock};
  cRecorder A{Registry, Clock, "A", Journal};
  cRecorder B{Registry, Clock, "B", Journal};

  // Runs cycles until the journal holds at least Count entries (or gives up).
  void RunUntil(size_t Count) {
    for (int I = 0; I < 50 && Journal.size() < Count; ++I) Loop.RunOne();
  }
};

TEST_F(SocketLoopTest, NothingRegisteredSleepsOneTimeoutPerCycleAndStillRunsMachines) {
  Loop.RunCount(3);
  EXPECT_DOUBLE_EQ(Clock.Now(), 1000.3);
  // The machines were entered by the first cycle.
  EXPECT_NE(A.State(), nullptr);
  EXPECT_NE(B.State(), nullptr);
}

// A machine that asks for its TIMEOUT some time after each, and counts them.
class cTicker : public cStateMachine {
 public:
  cTicker(cStateMachineRegistry& Registry, const cClock& Clock, double Every, bool Rearm)
      : cStateMachine(Registry, Clock, &Ticking) {
    Ticking.On(eEvent::ENTER, [this, Every] { TimeoutInSeconds(Every); })
        .On(eEvent::TIMEOUT, [this, Every, Rearm] {
          ++Ticks;
          if (Rearm) TimeoutInSeconds(Every);
        });
  }
  int Ticks = 0;

 private:
  cState Ticking{"STATE_Ticking"};
};

// The wait for the sockets ends at the next deadline, not at the end of
// the Timeout: a machine that asks to go on in 30 ms does; one whose
// deadline is past (kept after its TIMEOUT) does not make the loop spin.
TEST(SocketLoopWait, EndsAtTheNextDeadline) {
  struct cCase {
    double Every;
    bool Rearm;
    int Ticks;  // at least, in the 0.5 s run below
  };
  for (const cCase& C : {cCase{0.03, true, 5}, cCase{0.03, false, 1}}) {
    cSystemClock Clock;
    cStateMachineRegistry Registry;
    // A Timeout of 0.2 s, and a socket that never becomes ready.
    cSocketLoop Loop{Registry, Clock, 0.2};
    cPair Quiet;
    cTicker Ticker{Registry, Clock, C.Every, C.Rearm};
    std::vector<std::string> Journal;
    cRecorder Reader{Registry, Clock, "R", Journal};
    Loop.AddReader(Quiet.A, &Reader);
    const double Start = Clock.Monotonic();
    long Turns = 0;
    while (Clock.Monotonic() - Start < 0.5) {
      Loop.RunOne();
      ++Turns;
    }
    // Every 30 ms: up to 16 times in 0.5 s; waiting out the Timeout, 2.
    EXPECT_GE(Ticker.Ticks, C.Ticks) << C.Rearm;
    // A wait of at least a millisecond each turn, or Timeout: no spin. (A
    // deadline kept after its TIMEOUT fires again at every turn.)
    EXPECT_LT(Turns, C.Rearm ? 60 : 10) << C.Rearm;
  }
}

// A handler that blocks makes a long turn; each new longest one is heard.
TEST_F(SocketLoopTest, TheLongestTurnIsKept) {
  std::vector<double> Heard;
  Loop.WhenLonger = [&](double Seconds) { Heard.push_back(Seconds); };
  Loop.RunCount(3);  // 0.1 each
  Clock.Advance(15);  // as if a handler had blocked
  Loop.RunCount(2);
  EXPECT_NEAR(Loop.LongestTurn, 15.1, 1e-9);
  ASSERT_EQ(Heard.size(), 2u);
  EXPECT_NEAR(Heard[0], 0.1, 1e-9);
  EXPECT_NEAR(Heard[1], 15.1, 1e-9);
}

TEST_F(SocketLoopTest, ReadableSocketsAreDispatchedBeforeWritableOnes) {
  cPair P;
  ASSERT_EQ(write(P.B, "x", 1), 1);  // P.A is now readable and (as always) writable
  Loop.AddWriter(P.A, &B);
  Loop.AddReader(P.A, &A);
  Loop.RunOne();
  EXPECT_EQ(Journal, (std::vector<std::string>{"A:read", "B:write"}));
}

TEST_F(SocketLoopTest, ReaderRemovedByAnEarlierHandlerIsSkipped) {
  cPair First, Second;
  ASSERT_EQ(write(First.B, "x", 1), 1);
  ASSERT_EQ(write(Second.B, "x", 1), 1);
  Loop.AddReader(First.A, &A);
  Loop.AddReader(Second.A, &B);
  A.OnEvent = [&](const std::string&) { Loop.RemoveReader(Second.A); };
  Loop.RunOne();
  EXPECT_EQ(Journal, (std::vector<std::string>{"A:read"}));
}

TEST_F(SocketLoopTest, SocketBothWriterAndConnectorCountsAsWriterOnly) {
  cPair P;
  Loop.AddConnector(P.A, &A);
  Loop.AddWriter(P.A, &B);
  Loop.RunOne();
  EXPECT_EQ(Journal, (std::vector<std::string>{"B:write"}));
}

TEST_F(SocketLoopTest, RegisteringAgainInTheSameRoleReplacesTheMachine) {
  cPair P;
  Loop.AddWriter(P.A, &A);
  Loop.AddWriter(P.A, &B);
  Loop.RunOne();
  EXPECT_EQ(Journal, (std::vector<std::string>{"B:write"}));
}

TEST_F(SocketLoopTest, ConnectorToAListenerGetsConnected) {
  cListener L;
  int Fd = StartConnect(L.Port);
  Loop.AddConnector(Fd, &A);
  A.OnEvent = [&](const std::string&) { Loop.RemoveConnector(Fd); };
  RunUntil(1);
  EXPECT_EQ(Journal, (std::vector<std::string>{"A:connected"}));
  close(Fd);
}

// An attempt that ended without a connection is reported once, as refused,
// and then no longer watched: a failed socket is always ready, and
// watching it would make the loop spin until its machine lets it go. With
// nothing watched, each cycle sleeps its tenth of a second on the clock.
TEST_F(SocketLoopTest, AFailedConnectorIsReportedOnceAndNoLongerWatched) {
  struct {
    const char* Name;
    const char* Host;
    int Port;
  } const Cases[] = {
      {"refused", "127.0.0.1", ClosedPort()},
      // Loopback's broadcast address: connect fails at once (no route),
      // before anything is sent.
      {"unreachable", "127.255.255.255", 7000},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Journal.clear();
    int Fd = StartConnect(C.Port, C.Host);
    Loop.AddConnector(Fd, &A);
    RunUntil(1);
    ASSERT_EQ(Journal, (std::vector<std::string>{"A:refused"}));
    // Left registered on purpose: the pending error has been read and
    // cleared, and the socket keeps polling writable.
    const double Before = Clock.Now();
    Loop.RunCount(5);
    EXPECT_EQ(Journal, (std::vector<std::string>{"A:refused"}));
    EXPECT_NEAR(Clock.Now() - Before, 0.5, 1e-9);
    // Registered again, it is watched again.
    Loop.AddConnector(Fd, &A);
    Loop.RunOne();
    EXPECT_NEAR(Clock.Now() - Before, 0.5, 1e-9);
    EXPECT_EQ(Journal, (std::vector<std::string>{"A:refused", "A:refused"}));
    Loop.RemoveConnector(Fd);
    close(Fd);
  }
}

}  // namespace
