#include <chrono>
#include <filesystem>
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
std::string AskRigctld(int Port, const std::string& Command) {
  int Socket = sim_test::ConnectLoopback(Port, {5, 0});
  if (Socket < 0) return "(no connection)";
  send(Socket, Command.data(), Command.size(), MSG_NOSIGNAL);
  std::string Line;
  char C;
  while (recv(Socket, &C, 1, 0) == 1 && C != '\n') Line.push_back(C);
  close(Socket);
  return Line;
}

// The real daemon with its dummy radio, on a free loopback port.
TEST_F(RigTest, TunesTheDummyRadioOfTheRealDaemon) {
  if (!std::filesystem::exists(Rigctld))
    GTEST_SKIP() << Rigctld << " is not installed (Debian package libhamlib-utils)";
  int Port = 0;
  net::Close(net::ListenOnLoopback(Port));
  cProcessOptions Options;
  Options.Program = Rigctld;
  Options.Arguments = {"-m", "1", "-T", "127.0.0.1", "-t", std::to_string(Port)};
  cProcess Daemon(Options);
  // It listens once it has opened its radio.
  int Probe = -1;
  for (int Try = 0; Try < 100 && Probe < 0 && Daemon.Running(); ++Try) {
    Probe = sim_test::ConnectLoopback(Port);
    if (Probe < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(Probe, 0) << "rigctld did not listen on port " << Port << ": " << Daemon.Err();
  close(Probe);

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
