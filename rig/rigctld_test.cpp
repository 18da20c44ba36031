#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net.h"
#include "rig/rig.h"
#include "rig/rig_test_fixture.h"
#include "testing/loopback_client.h"
#include "testing/process.h"
#include "testing/scripted_relay.h"

using namespace rig_test;

namespace {

const char* const Rigctld = "/usr/bin/rigctld";

// A connection that never completes is given up at its deadline.
TEST_F(RigTest, AConnectionThatDoesNotCompleteIsGivenUpAfterThreeSeconds) {
  rbn_test::cSilentPort Silent;
  Start(Silent.Port);
  ASSERT_TRUE(RunUntil([&] { return State() == "STATE_Connecting"; }));
  Clock.Advance(cRig::ConnectSeconds - 0.01);
  Loop.RunCount(3);
  EXPECT_EQ(State(), "STATE_Connecting");
  Clock.Advance(0.02);
  Loop.RunOne();
  EXPECT_EQ(State(), "STATE_Pause");
  EXPECT_FALSE(Rig->Reachable());
  EXPECT_EQ(Rig->StatusText(), "radio not reachable");
}

// The first line rigctld gives for a command sent on a new connection.
// The daemon now and then resets a connection as it opens, or closes it
// unanswered, more often on a busy machine (rigctld 4.5, one in ten of
// short connections): that says nothing of the radio, so the question is
// asked again, up to five times.
std::string AskRigctld(int Port, const std::string& Command) {
  std::string Line;
  for (int Try = 0; Try < 5 && Line.empty(); ++Try) {
    if (Try > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int Socket = sim_test::ConnectLoopback(Port, {5, 0});
    if (Socket < 0) continue;
    send(Socket, Command.data(), Command.size(), MSG_NOSIGNAL);
    char C;
    while (recv(Socket, &C, 1, 0) == 1 && C != '\n') Line.push_back(C);
    close(Socket);
  }
  return Line.empty() ? "(no answer)" : Line;
}

// rigctld with its dummy radio listening on a free loopback port (Port),
// or not running. A port found free may be taken by another program
// before the daemon binds it: then another is tried.
std::unique_ptr<cProcess> StartRigctld(int& Port) {
  for (int Attempt = 0; Attempt < 5; ++Attempt) {
    net::Close(net::ListenOnLoopback(Port));
    cProcessOptions Options;
    Options.Program = Rigctld;
    Options.Arguments = {"-m", "1", "-T", "127.0.0.1", "-t", std::to_string(Port)};
    auto Daemon = std::make_unique<cProcess>(Options);
    // It listens once it has opened its radio.
    for (int Try = 0; Try < 100 && Daemon->Running(); ++Try) {
      const int Probe = sim_test::ConnectLoopback(Port);
      if (Probe >= 0) {
        close(Probe);
        return Daemon;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return nullptr;
}

// The real daemon with its dummy radio, on a free loopback port.
TEST_F(RigTest, TunesTheDummyRadioOfTheRealDaemon) {
  if (!std::filesystem::exists(Rigctld))
    GTEST_SKIP() << Rigctld << " is not installed (Debian package libhamlib-utils)";
  int Port = 0;
  const std::unique_ptr<cProcess> Daemon = StartRigctld(Port);
  ASSERT_TRUE(Daemon) << "rigctld did not listen on a loopback port";

  Start(Port);
  Rig->Tune(14'025'000);
  ASSERT_TRUE(RunUntil([&] { return Rig->TunedHz() == 14'025'000; }));
  EXPECT_EQ(Rig->StatusText(), "radio connected");
  EXPECT_EQ(AskRigctld(Port, "f\n"), "14025000");
  EXPECT_EQ(AskRigctld(Port, "m\n"), "CW");
  // And reads back where the radio is.
  Rig->KeepReading(true);
  ASSERT_TRUE(RunUntil([&] { return Rig->ReadHz() == 14'025'000; }));
  EXPECT_EQ(Rig->StatusText(), "radio connected");
}

}  // namespace
