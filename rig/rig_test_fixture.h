#pragma once

// The radio client on a socket loop of its own, for the tests of this
// folder.

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "events/socket_loop.h"
#include "testing/loop_turns.h"
#include "rig/rig.h"
#include "base/context.h"

namespace rig_test {

// A fake clock whose Sleep takes real time too: the loop's idle turns
// (nothing to watch) move it as the real clock would, so that a look-up on
// its thread has the time it would have. While the loop waits for sockets
// it stands, so that a deadline on a connection waits for the test.
class cPacedClock : public cFakeClock {
 public:
  using cFakeClock::cFakeClock;
  void Sleep(double Seconds) override {
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    Advance(Seconds);
  }
};

// What WhenChanged found each time it was heard: the status and the
// frequency.
using cHeard = std::vector<std::pair<std::string, long long>>;

class RigTest : public ::testing::Test {
 protected:
  std::ostringstream Out, Err;
  std::istringstream In;
  cPacedClock Clock{1'700'000'000};
  cContext Ctx{Out, Err, In, Clock};
  cSocketLoop Loop{Ctx.StateMachines, Clock};
  std::unique_ptr<cRig> Rig;
  cHeard Heard;

  // A new client for the daemon at Host and Port.
  void Start(int Port, const std::string& Host = "127.0.0.1") {
    Rig.reset();
    Heard.clear();
    Rig = std::make_unique<cRig>(Ctx, Loop, Host, Port);
    Rig->WhenChanged = [this] { Heard.emplace_back(Rig->StatusText(), Rig->TunedHz()); };
  }
  std::string State() const { return Rig->State() ? Rig->State()->Name : "(none)"; }
  // Runs turns of the loop until Done holds; false when it never did. A
  // turn lasts at most a tenth of a second.
  bool RunUntil(const std::function<bool()>& Done, int Turns = 200) {
    return RunLoopUntil(Loop, Done, Turns);
  }

  // The radio client never prints: the page shows how the radio is.
  void TearDown() override {
    EXPECT_EQ(Out.str(), "");
    EXPECT_EQ(Err.str(), "");
  }
};

}  // namespace rig_test
