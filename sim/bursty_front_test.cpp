#include "sim/bursty_front.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "sim/relay.h"
#include "testing/loopback_client.h"

using namespace sim_test;

namespace {

using Clock = std::chrono::steady_clock;

// Reads give up now and then to look at the time.
constexpr timeval ShortReads{0, 200000};

// A relay and the front before it, both on loopback.
class BurstyFrontTest : public ::testing::Test {
 protected:
  void Start(cRelayOptions RelayOptions, double HoldSeconds) {
    Relay = std::make_unique<cRelay>(std::move(RelayOptions));
    std::string Error;
    ASSERT_TRUE(Relay->Listen(Error)) << Error;
    cBurstyFrontOptions F;
    F.RelayPort = Relay->Port();
    F.HoldSeconds = HoldSeconds;
    Front = std::make_unique<cBurstyFront>(F);
    ASSERT_TRUE(Front->Listen(Error)) << Error;
    Threads.emplace_back([this] { Relay->Run(); });
    Threads.emplace_back([this] { Front->Run(); });
  }
  void TearDown() override {
    if (Front) Front->Stop();
    if (Relay) Relay->Stop();
    for (std::thread& T : Threads) T.join();
  }

  // Logs in through the front and reads until the close, Enough bytes after
  // the header, or Seconds, noting the longest wait between two reads after
  // the header.
  std::string Session(int Socket, double Seconds, double& LongestGap,
                      size_t Enough = std::string::npos) {
    std::string Data;
    bool SentCall = false;
    auto End = Clock::now() + std::chrono::duration<double>(Seconds);
    auto Last = Clock::now();
    LongestGap = 0;
    while (Clock::now() < End) {
      size_t Header = RelayHeaderEnd(Data);
      if (Header != std::string::npos && Data.size() - Header >= Enough) break;
      char Buffer[8192];
      ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
      if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (Got <= 0) break;
      auto Now = Clock::now();
      if (RelayHeaderEnd(Data) != std::string::npos)
        LongestGap = std::max(LongestGap, std::chrono::duration<double>(Now - Last).count());
      Last = Now;
      Data.append(Buffer, static_cast<size_t>(Got));
      if (!SentCall && Data.find("call: ") != std::string::npos) {
        send(Socket, "W1USR\r\n", 7, MSG_NOSIGNAL);
        SentCall = true;
      }
    }
    return Data;
  }

  std::unique_ptr<cRelay> Relay;
  std::unique_ptr<cBurstyFront> Front;
  std::vector<std::thread> Threads;
};

TEST_F(BurstyFrontTest, PassesEveryLineInOrderButHoldsThemBackNowAndThen) {
  cRelayOptions R;
  for (int I = 0; I < 240; ++I)
    R.Replay.push_back(FormatSpotLine("K1TTT", 14050 + I / 10.0, fmt::format("W{}AB", I % 10), "CW",
                                      20, 25, "CQ", "1200Z"));
  R.Rate = 50;  // 4.8 seconds of lines, then quiet
  // The first hold begins 1 to 3 seconds after the header and lasts 0.3 to
  // 1 second.
  ASSERT_NO_FATAL_FAILURE(Start(R, 1));
  int Socket = ConnectLoopback(Front->Port(), ShortReads);
  ASSERT_GE(Socket, 0);
  double Gap = 0;
  std::string Expected;
  for (const std::string& Line : R.Replay) Expected += Line + "\r\n";
  std::string Data = Session(Socket, 8, Gap, Expected.size());
  close(Socket);

  size_t Header = RelayHeaderEnd(Data);
  ASSERT_NE(Header, std::string::npos) << Data.substr(0, 300);
  EXPECT_EQ(Data.rfind("Please enter your call: ", 0), 0u);
  EXPECT_TRUE(Data.substr(Header) == Expected) << "lost, changed or reordered lines";
  // The relay sends a line every 20 ms; a hold keeps the client waiting.
  EXPECT_GE(Gap, 0.25);
}

TEST_F(BurstyFrontTest, PassesTheRelaysLastHalfLineAndItsClose) {
  cRelayOptions R;
  R.Fault = eRelayFault::Drop;
  R.FaultAfter = 30;
  R.Rate = 30;  // a second of lines, flowing and held
  R.BadShare = 0;
  ASSERT_NO_FATAL_FAILURE(Start(R, 0.2));
  int Socket = ConnectLoopback(Front->Port(), ShortReads);
  ASSERT_GE(Socket, 0);
  double Gap = 0;
  auto Begun = Clock::now();
  std::string Data = Session(Socket, 8, Gap);
  close(Socket);
  // The close came through: the session did not run to its end.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - Begun).count(), 6);
  size_t Header = RelayHeaderEnd(Data);
  ASSERT_NE(Header, std::string::npos);
  std::string Lines = Data.substr(Header);
  size_t Ends = 0;
  for (size_t At = Lines.find("\r\n"); At != std::string::npos; At = Lines.find("\r\n", At + 2))
    ++Ends;
  EXPECT_EQ(Ends, 30u);
  std::string Tail = Lines.substr(Lines.rfind("\r\n") + 2);
  EXPECT_FALSE(Tail.empty());
  EXPECT_LT(Tail.size(), 75u);
}

}  // namespace
