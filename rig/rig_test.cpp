#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net.h"
#include "rig/rig.h"
#include "rig/rig_test_fixture.h"
#include "testing/loopback_server.h"

using namespace rig_test;

namespace {

struct cStep {
  enum eKind {
    ReadLine,     // read up to a line end and record the line
    Send,         // write Bytes
    Pause,        // wait Ms
    WaitForGo,    // wait until the test calls Go
    Close,        // read what waits, then close
    CloseUnread,  // close with what the client sent still unread: a reset
    Flood,        // write Bytes again and again until the client closes
  };
  eKind Kind;
  std::string Bytes;
  int Ms = 0;
};

cStep ReadLine() { return {cStep::ReadLine, {}}; }
cStep Send(std::string Bytes) { return {cStep::Send, std::move(Bytes)}; }
cStep Pause(int Ms) { return {cStep::Pause, {}, Ms}; }
cStep WaitForGo() { return {cStep::WaitForGo, {}}; }
cStep Close() { return {cStep::Close, {}}; }
cStep CloseUnread() { return {cStep::CloseUnread, {}}; }
cStep Flood(std::string Bytes) { return {cStep::Flood, std::move(Bytes)}; }

using cLines = std::vector<std::vector<std::string>>;

// A stand-in for the daemon on 127.0.0.1: accepts one connection per
// script, in order, and plays it. After its last step a connection stays
// open, its lines still recorded, until the client closes it. Lines are
// read a byte at a time, so that what follows a line read stays unread.
// Every wait ends at the test's end or after 20 seconds.
class cFakeDaemon {
 public:
  explicit cFakeDaemon(std::vector<std::vector<cStep>> Scripts, int Port = 0)
      : Scripts(std::move(Scripts)), PortNumber(Port) {
    Listener = net::ListenOnLoopback(PortNumber);
    if (Listener < 0) throw std::runtime_error("listen");
    Thread = std::thread([this] { Serve(); });
  }
  ~cFakeDaemon() {
    Stop = true;
    Thread.join();
    net::Close(Listener);
  }

  int Port() const { return PortNumber; }
  int Accepted() const { return AcceptedCount; }
  // The lines each connection received, line ends and all.
  cLines Lines() const {
    std::lock_guard Lock(Mutex);
    return Received;
  }
  void Go() { Gate = true; }

 private:
  void Serve() {
    Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (size_t I = 0; I < Scripts.size() && Going();) {
      if (!Readable(Listener, 20)) continue;
      int Client = net::Accept(Listener);
      if (Client < 0) continue;
      {
        std::lock_guard Lock(Mutex);
        Received.emplace_back();
      }
      ++AcceptedCount;
      if (Play(Client, Scripts[I++]))
        while (TakeLine(Client)) {
        }
      net::Close(Client);
    }
  }

  bool Going() const { return !Stop && std::chrono::steady_clock::now() < Deadline; }

  // False once the connection is closed.
  bool Play(int Client, const std::vector<cStep>& Script) {
    for (const cStep& Step : Script) {
      switch (Step.Kind) {
        case cStep::ReadLine:
          if (!TakeLine(Client)) return false;
          break;
        case cStep::Send:
          if (!SendAll(Client, Step.Bytes)) return false;
          break;
        case cStep::Pause: {
          const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Step.Ms);
          while (Going() && std::chrono::steady_clock::now() < Until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          break;
        }
        case cStep::WaitForGo:
          while (Going() && !Gate) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          break;
        case cStep::Close: {
          char Buffer[1024];
          while (net::Receive(Client, Buffer, sizeof Buffer) > 0) {
          }
          net::Shutdown(Client);
          return false;
        }
        case cStep::CloseUnread:
          return false;
        case cStep::Flood: {
          std::string Many;
          for (int I = 0; I < 100; ++I) Many += Step.Bytes;
          while (SendAll(Client, Many)) {
          }
          return false;
        }
      }
    }
    return true;
  }

  // Reads one line and records it; false when the client closed first.
  bool TakeLine(int Client) {
    std::string Line;
    while (Going() && (Line.empty() || Line.back() != '\n')) {
      if (!Readable(Client, 20)) continue;
      char C;
      const long Got = net::Receive(Client, &C, 1);
      if (Got == net::WouldBlock) continue;
      if (Got <= 0) return false;
      Line.push_back(C);
    }
    if (!Going()) return false;
    std::lock_guard Lock(Mutex);
    Received.back().push_back(Line);
    return true;
  }

  bool SendAll(int Client, const std::string& Bytes) {
    return SendAllWhile(Client, Bytes, [this] { return Going(); });
  }

  static bool Readable(int Socket, int Ms) {
    std::vector<net::cWatch> Watch{{Socket, true, false}};
    return net::Wait(Watch, Ms) > 0;
  }

  std::vector<std::vector<cStep>> Scripts;
  int PortNumber;
  int Listener = -1;
  std::chrono::steady_clock::time_point Deadline;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Gate{false};
  std::atomic<int> AcceptedCount{0};
  mutable std::mutex Mutex;
  cLines Received;
  std::thread Thread;
};

const std::string Tune14025 = "F 14025000\n";
const std::string ModeCW = "M CW 0\n";
const std::string BothAnswered = "RPRT 0\nRPRT 0\n";
const std::string NotReachable = "radio not reachable";
const std::string Connected = "radio connected";

// Answers the tune of 14,025,000 Hz, then lets the connection be.
std::vector<cStep> Answered() { return {ReadLine(), ReadLine(), Send(BothAnswered)}; }

class RigClientTest : public RigTest {
 protected:
  // How many lines connection Index of Daemon has received so far.
  static size_t LinesOf(const cFakeDaemon& Daemon, size_t Index) {
    const cLines Lines = Daemon.Lines();
    return Index < Lines.size() ? Lines[Index].size() : 0;
  }

  // After a fault on the daemon's first connection: the radio is not
  // reachable, nothing is tried for a pause, and then a new connection sends
  // the tune of 14,025,000 Hz that was not confirmed, which the daemon's
  // second script answers.
  void ExpectTheTuneSentAgainAfterAPause(const cFakeDaemon& Daemon) {
    ASSERT_EQ(State(), "STATE_Pause");
    EXPECT_FALSE(Rig->Reachable());
    EXPECT_EQ(Rig->StatusText(), NotReachable);
    ASSERT_FALSE(Heard.empty());
    EXPECT_EQ(Heard.back(), std::make_pair(NotReachable, Rig->TunedHz()));
    // A turn of the loop with nothing to watch may have passed since.
    const double PauseEnds = *Rig->Timeout();
    EXPECT_NEAR(PauseEnds - Clock.Monotonic(), cRig::RetrySeconds, 0.11);
    Loop.RunCount(3);
    EXPECT_EQ(State(), "STATE_Pause");
    EXPECT_EQ(*Rig->Timeout(), PauseEnds);

    Clock.Advance(cRig::RetrySeconds + 0.01);
    ASSERT_TRUE(RunUntil([&] { return LinesOf(Daemon, 1) == 2 && State() == "STATE_Ready"; }));
    EXPECT_EQ(Daemon.Lines()[1], (std::vector<std::string>{Tune14025, ModeCW}));
    EXPECT_TRUE(Rig->Reachable());
    EXPECT_EQ(Rig->StatusText(), Connected);
    EXPECT_EQ(Rig->TunedHz(), 14'025'000);
    EXPECT_EQ(Heard.back(), std::make_pair(Connected, 14'025'000LL));
  }
};

TEST_F(RigClientTest, TunesAndReportsWhatTheRadioConfirmedHoweverTheAnswersArrive) {
  struct {
    const char* Name;
    std::vector<cStep> Answers;
  } Cases[] = {
      {"each answer in a read of its own", {Send("RPRT 0\n"), Pause(30), Send("RPRT 0\n")}},
      {"both answers in one read", {Send(BothAnswered)}},
      {"lines cut anywhere", {Send("RP"), Pause(30), Send("RT 0\nRPRT"), Pause(30), Send(" 0\n")}},
      {"CR LF line ends", {Send("RPRT 0\r\nRPRT 0\r\n")}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<cStep> Script{ReadLine(), ReadLine()};
    Script.insert(Script.end(), C.Answers.begin(), C.Answers.end());
    cFakeDaemon Daemon({Script});
    Start(Daemon.Port());
    // The client connects by itself, before any tune.
    ASSERT_TRUE(RunUntil([&] { return Rig->Reachable(); }));
    EXPECT_EQ(Rig->StatusText(), Connected);
    EXPECT_EQ(Rig->TunedHz(), 0);

    Rig->Tune(14'025'000);
    ASSERT_TRUE(RunUntil([&] { return State() == "STATE_Ready" && LinesOf(Daemon, 0) == 2; }));
    EXPECT_EQ(Rig->TunedHz(), 14'025'000);
    EXPECT_EQ(Rig->StatusText(), Connected);
    EXPECT_EQ(Daemon.Lines(), (cLines{{Tune14025, ModeCW}}));
    EXPECT_EQ(Heard, (cHeard{{Connected, 0}, {Connected, 14'025'000}}));
  }
}

// A refusal is shown until the next tune; the frequency shown stays the
// last one the radio took, and the connection serves the next tune.
TEST_F(RigClientTest, ARefusalIsShownAndTheConnectionServesTheNextTune) {
  struct {
    std::string Answers;
    long long Tuned;
    std::string Status;
  } Cases[] = {
      {"RPRT -1\nRPRT 0\n", 0, "radio refused the frequency (RPRT -1)"},
      {"RPRT 0\nRPRT -11\n", 14'025'000, "radio refused CW (RPRT -11)"},
      {"RPRT -1\nRPRT -11\n", 0, "radio refused the frequency (RPRT -1)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Status);
    cFakeDaemon Daemon({{ReadLine(), ReadLine(), Send(C.Answers), ReadLine(), ReadLine(),
                         Send(BothAnswered)}});
    Start(Daemon.Port());
    // Asked before the connection is made, the tune is sent once it is.
    Rig->Tune(14'025'000);
    ASSERT_TRUE(RunUntil([&] { return Rig->StatusText() == C.Status; }));
    EXPECT_TRUE(Rig->Reachable());
    EXPECT_EQ(Rig->TunedHz(), C.Tuned);
    EXPECT_EQ(Heard.back(), std::make_pair(C.Status, C.Tuned));

    Rig->Tune(7'030'000);
    ASSERT_TRUE(RunUntil([&] { return Rig->TunedHz() == 7'030'000 && LinesOf(Daemon, 0) == 4; }));
    EXPECT_EQ(Rig->StatusText(), Connected);
    EXPECT_EQ(Daemon.Lines(), (cLines{{Tune14025, ModeCW, "F 7030000\n", ModeCW}}));
  }
}

// A daemon that goes wrong in the middle of a tune loses the connection; a
// frequency it confirmed before stays confirmed.
TEST_F(RigClientTest, ADaemonThatFailsInTheMiddleIsLeftAndTriedAgainAfterAPause) {
  struct {
    const char* Name;
    std::vector<cStep> Script;
    long long Tuned;
  } Cases[] = {
      {"closes after the first answer", {ReadLine(), ReadLine(), Send("RPRT 0\n"), Close()},
       14'025'000},
      {"resets the connection", {ReadLine(), CloseUnread()}, 0},
      {"answers with a line that is no answer", {ReadLine(), ReadLine(), Send("Hello\n")}, 0},
      {"sends over 4 KiB without a line end",
       {ReadLine(), ReadLine(), Send(std::string(cRig::LongestLine + 100, 'x'))}, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    cFakeDaemon Daemon({C.Script, Answered()});
    Start(Daemon.Port());
    Rig->Tune(14'025'000);
    ASSERT_TRUE(RunUntil([&] { return State() == "STATE_Pause"; }));
    EXPECT_EQ(Rig->TunedHz(), C.Tuned);
    ExpectTheTuneSentAgainAfterAPause(Daemon);
  }
}

// Each answer has two seconds: a first answer late but in time restarts the
// wait for the second.
TEST_F(RigClientTest, ADaemonSilentForTwoSecondsIsLeftAndTriedAgainAfterAPause) {
  struct {
    const char* Name;
    std::vector<cStep> Script;
    double Late;  // seconds before the first answer, if any
    long long Tuned;
  } Cases[] = {
      {"no answer at all", {ReadLine(), ReadLine()}, 0, 0},
      {"no second answer", {ReadLine(), ReadLine(), WaitForGo(), Send("RPRT 0\n")}, 1.5,
       14'025'000},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    cFakeDaemon Daemon({C.Script, Answered()});
    Start(Daemon.Port());
    Rig->Tune(14'025'000);
    ASSERT_TRUE(RunUntil([&] { return LinesOf(Daemon, 0) == 2; }));
    if (C.Late > 0) {
      Clock.Advance(C.Late);
      Daemon.Go();
      ASSERT_TRUE(RunUntil([&] { return Rig->TunedHz() == C.Tuned; }));
    }
    Clock.Advance(cRig::AnswerSeconds - 0.01);
    Loop.RunCount(3);
    EXPECT_EQ(State(), "STATE_Tuning");
    EXPECT_TRUE(Rig->Reachable());
    Clock.Advance(0.02);
    Loop.RunOne();
    EXPECT_EQ(Rig->TunedHz(), C.Tuned);
    ExpectTheTuneSentAgainAfterAPause(Daemon);
  }
}

// A daemon that says what it was not asked (a line while no tune is under
// way, or more lines than the tune's two answers) is left, and connected to
// again only after each pause: however much it sends, the client never
// spins on it. Two answers that came before the extra line still count.
TEST_F(RigClientTest, ADaemonThatSpeaksUnaskedIsLeftAndTriedAgainAfterEachPause) {
  struct {
    const char* Name;
    std::vector<cStep> Script;
    bool Tune;
    long long Tuned;
  } Cases[] = {
      {"endless lines while nothing is asked", {Flood("RPRT 0\n")}, false, 0},
      {"a line more than the answers", {ReadLine(), ReadLine(), Send("RPRT 0\nRPRT 0\nRPRT 0\n")},
       true, 14'025'000},
      {"endless answers to a tune", {ReadLine(), ReadLine(), Flood("RPRT 0\n")}, true,
       14'025'000},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const int Rounds = 3;
    std::vector<std::vector<cStep>> Scripts{C.Script};
    for (int I = 0; I < Rounds; ++I) Scripts.push_back({Flood("RPRT 0\n")});
    cFakeDaemon Daemon(Scripts);
    Start(Daemon.Port());
    if (C.Tune) Rig->Tune(14'025'000);
    ASSERT_TRUE(RunUntil([&] { return State() == "STATE_Pause"; }));
    EXPECT_EQ(Daemon.Accepted(), 1);
    EXPECT_FALSE(Rig->Reachable());
    EXPECT_EQ(Rig->StatusText(), NotReachable);
    EXPECT_EQ(Rig->TunedHz(), C.Tuned);
    // Each pause passes without a connection; each ends in one, which the
    // flood ends again at once.
    for (int Round = 1; Round <= Rounds; ++Round) {
      SCOPED_TRACE(Round);
      const double PauseEnds = *Rig->Timeout();
      EXPECT_NEAR(PauseEnds - Clock.Monotonic(), cRig::RetrySeconds, 0.11);
      Loop.RunCount(3);
      EXPECT_EQ(State(), "STATE_Pause");
      EXPECT_EQ(Daemon.Accepted(), Round);
      Clock.Advance(PauseEnds - Clock.Monotonic() + 0.01);
      ASSERT_TRUE(RunUntil(
          [&] { return Daemon.Accepted() == Round + 1 && State() == "STATE_Pause"; }));
    }
    // The tune answered before the extra line is not sent again.
    const cLines Lines = Daemon.Lines();
    for (size_t I = 1; I < Lines.size(); ++I) EXPECT_EQ(Lines[I], std::vector<std::string>{}) << I;
    Loop.RunCount(3);
    EXPECT_EQ(Daemon.Accepted(), Rounds + 1);
  }
}

TEST_F(RigClientTest, AnIdleConnectionLostIsMadeAgainAfterAPause) {
  cFakeDaemon Daemon({{Close()}, {}});
  Start(Daemon.Port());
  ASSERT_TRUE(RunUntil([&] { return State() == "STATE_Pause"; }));
  EXPECT_EQ(Heard, (cHeard{{Connected, 0}, {NotReachable, 0}}));
  Clock.Advance(cRig::RetrySeconds + 0.01);
  ASSERT_TRUE(RunUntil([&] { return Rig->Reachable() && Daemon.Accepted() == 2; }));
  EXPECT_EQ(Heard, (cHeard{{Connected, 0}, {NotReachable, 0}, {Connected, 0}}));
}

// While nobody listens the radio is not reachable and the client tries again
// after each pause only; the latest tune asked for meanwhile is the one sent
// once the daemon is there.
TEST_F(RigClientTest, ARefusedConnectionIsTriedAgainUntilTheDaemonIsThere) {
  auto Dead = std::make_unique<cDeadPort>();
  const int Port = Dead->Port();
  Start(Port);
  ASSERT_TRUE(RunUntil([&] { return State() == "STATE_Pause"; }));
  EXPECT_FALSE(Rig->Reachable());
  EXPECT_EQ(Rig->StatusText(), NotReachable);
  EXPECT_EQ(Heard, cHeard{});
  Rig->Tune(7'030'000);
  Rig->Tune(7'025'000);
  const double PauseEnds = *Rig->Timeout();
  Loop.RunCount(3);
  EXPECT_EQ(State(), "STATE_Pause");
  EXPECT_EQ(*Rig->Timeout(), PauseEnds);

  // A second refusal ends in the same pause.
  Clock.Advance(cRig::RetrySeconds + 0.01);
  ASSERT_TRUE(
      RunUntil([&] { return State() == "STATE_Pause" && *Rig->Timeout() > PauseEnds; }));
  EXPECT_DOUBLE_EQ(*Rig->Timeout(), Clock.Monotonic() + cRig::RetrySeconds);

  Dead.reset();
  cFakeDaemon Daemon({{ReadLine(), ReadLine(), Send(BothAnswered)}}, Port);
  Clock.Advance(cRig::RetrySeconds + 0.01);
  ASSERT_TRUE(RunUntil([&] { return Rig->TunedHz() == 7'025'000; }));
  EXPECT_EQ(Daemon.Lines(), (cLines{{"F 7025000\n", ModeCW}}));
  EXPECT_EQ(Heard, (cHeard{{Connected, 0}, {Connected, 7'025'000}}));
}

// Tunes asked for while one is under way wait for its answers; only the
// latest of them is sent.
TEST_F(RigClientTest, TunesAskedForDuringAnExchangeWaitAndTheLatestWins) {
  cFakeDaemon Daemon({{ReadLine(), ReadLine(), WaitForGo(), Send(BothAnswered), ReadLine(),
                       ReadLine(), Send(BothAnswered)}});
  Start(Daemon.Port());
  ASSERT_TRUE(RunUntil([&] { return Rig->Reachable(); }));
  Rig->Tune(14'025'000);
  ASSERT_TRUE(RunUntil([&] { return LinesOf(Daemon, 0) == 2; }));
  Rig->Tune(14'030'000);
  Rig->Tune(14'035'000);
  Loop.RunCount(3);
  EXPECT_EQ(LinesOf(Daemon, 0), 2u);
  Daemon.Go();
  ASSERT_TRUE(RunUntil([&] { return Rig->TunedHz() == 14'035'000; }));
  EXPECT_EQ(Daemon.Lines(), (cLines{{Tune14025, ModeCW, "F 14035000\n", ModeCW}}));
  EXPECT_EQ(Heard,
            (cHeard{{Connected, 0}, {Connected, 14'025'000}, {Connected, 14'035'000}}));
}

TEST_F(RigClientTest, AHostGivenByNameIsLookedUp) {
  cFakeDaemon Daemon({Answered()});
  Start(Daemon.Port(), "localhost");
  Rig->Tune(14'025'000);
  ASSERT_TRUE(RunUntil([&] { return Rig->TunedHz() == 14'025'000; }));
  EXPECT_EQ(Daemon.Lines(), (cLines{{Tune14025, ModeCW}}));
}

// The frequency is asked only while reading is on, about once a second of
// the program's clock, and what the radio says is the frequency read.
TEST_F(RigTest, ReadsTheFrequencyOnceASecondOnlyWhileAsked) {
  cFakeRigctld Daemon(7'030'000);
  Start(Daemon.Port());
  ASSERT_TRUE(RunUntil([&] { return Rig->Reachable(); }));
  Clock.Advance(3);
  Loop.RunCount(5);
  EXPECT_EQ(Daemon.Count("f"), 0u);
  EXPECT_EQ(Rig->ReadHz(), std::nullopt);

  Rig->KeepReading(true);
  ASSERT_TRUE(RunUntil([&] { return Rig->ReadHz() == 7'030'000 && State() == "STATE_Ready"; }));
  EXPECT_EQ(Daemon.Count("f"), 1u);
  Clock.Advance(cRig::ReadEverySeconds - 0.1);
  Loop.RunCount(5);
  EXPECT_EQ(Daemon.Count("f"), 1u);
  for (size_t Reads = 2; Reads <= 4; ++Reads) {
    Clock.Advance(cRig::ReadEverySeconds + 0.01);
    ASSERT_TRUE(RunUntil([&] { return Daemon.Count("f") == Reads && State() == "STATE_Ready"; }));
  }
  // A change of the frequency read is told.
  int Told = 0;
  Rig->WhenChanged = [&] { ++Told; };
  Rig->KeepReading(false);
  Clock.Advance(5);
  Loop.RunCount(5);
  EXPECT_EQ(Daemon.Count("f"), 4u);
  EXPECT_EQ(Told, 0);
  EXPECT_EQ(Rig->ReadHz(), 7'030'000);
}

// A tune waiting when a reading is due goes first, and the frequency is
// read back at once after it.
TEST_F(RigTest, ATuneGoesBeforeAReadingAndIsReadBack) {
  cFakeRigctld Daemon(7'030'000);
  Start(Daemon.Port());
  std::vector<std::optional<long long>> Told;
  Rig->WhenChanged = [&] { Told.push_back(Rig->ReadHz()); };
  // Both wait for the connection.
  Rig->KeepReading(true);
  Rig->Tune(14'025'000);
  ASSERT_TRUE(RunUntil([&] { return Rig->ReadHz() == 14'025'000; }));
  EXPECT_EQ(Daemon.Lines(), (std::vector<std::string>{"F 14025000", "M CW 0", "f"}));
  EXPECT_EQ(Told.back(), 14'025'000);
  // A tune asked while a reading is under way waits for its answer.
  Clock.Advance(cRig::ReadEverySeconds + 0.01);
  ASSERT_TRUE(RunUntil([&] { return State() == "STATE_Reading"; }));
  Rig->Tune(7'055'000);
  ASSERT_TRUE(RunUntil([&] { return Rig->ReadHz() == 7'055'000; }));
  EXPECT_EQ(Daemon.Lines(), (std::vector<std::string>{"F 14025000", "M CW 0", "f", "f",
                                                      "F 7055000", "M CW 0", "f"}));
  EXPECT_EQ(Rig->TunedHz(), 7'055'000);
}

// What the daemon answers to a reading: Hz (with decimals or not), a
// refusal (the frequency is then unknown, the connection kept), or what is
// no answer or more than one, which drops the connection.
TEST_F(RigClientTest, TakesTheAnswerToAReadingOrLeavesADaemonThatSaysMore) {
  struct {
    const char* Answer;
    std::optional<long long> Hz;
    bool Kept;
  } Cases[] = {
      {"14025000\n", 14'025'000, true},
      {"14025000.000000\r\n", 14'025'000, true},
      {"RPRT -11\n", std::nullopt, true},
      {"14025000\nRPRT 0\n", std::nullopt, false},
      {"VFOA\n", std::nullopt, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Answer);
    cFakeDaemon Daemon({{ReadLine(), Send(C.Answer)}});
    Start(Daemon.Port());
    ASSERT_TRUE(RunUntil([&] { return Rig->Reachable(); }));
    Rig->KeepReading(true);
    ASSERT_TRUE(RunUntil([&] { return LinesOf(Daemon, 0) == 1 && State() != "STATE_Reading"; }));
    EXPECT_EQ(Daemon.Lines()[0], std::vector<std::string>{"f\n"});
    EXPECT_EQ(State(), C.Kept ? "STATE_Ready" : "STATE_Pause");
    EXPECT_EQ(Rig->ReadHz(), C.Hz);
  }
}

}  // namespace
