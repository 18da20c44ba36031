#pragma once

// The radio client on a socket loop of its own, for the tests of this
// folder.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/context.h"
#include "events/socket_loop.h"
#include "platform/net.h"
#include "rig/rig.h"
#include "testing/loop_turns.h"
#include "testing/loopback_server.h"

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

// A stand-in for rigctld and its dummy radio on 127.0.0.1, one connection
// at a time: "F Hz" and "M mode width" are answered "RPRT 0", "f" with the
// frequency, anything else "RPRT -1". It records every line it was sent.
class cFakeRigctld {
 public:
  explicit cFakeRigctld(long long Hz) : Hz(Hz) {
    Listener = net::ListenOnLoopback(PortNumber);
    if (Listener < 0) throw std::runtime_error("listen");
    Thread = std::thread([this] { Serve(); });
  }
  ~cFakeRigctld() {
    Stop = true;
    Thread.join();
    net::Close(Listener);
  }
  int Port() const { return PortNumber; }
  std::vector<std::string> Lines() const {
    std::lock_guard Lock(Mutex);
    return Received;
  }
  size_t Count(const std::string& Line) const {
    const std::vector<std::string> All = Lines();
    return static_cast<size_t>(std::count(All.begin(), All.end(), Line));
  }

 private:
  void Serve() {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto Going = [&] { return !Stop && std::chrono::steady_clock::now() < Deadline; };
    while (Going()) {
      if (!Readable(Listener)) continue;
      const int Client = net::Accept(Listener);
      if (Client < 0) continue;
      std::string Held;
      while (Going()) {
        if (!Readable(Client)) continue;
        char Buffer[256];
        const long Got = net::Receive(Client, Buffer, sizeof Buffer);
        if (Got == net::WouldBlock) continue;
        if (Got <= 0) break;
        Held.append(Buffer, static_cast<size_t>(Got));
        std::string Answers;
        for (size_t End; (End = Held.find('\n')) != std::string::npos; Held.erase(0, End + 1)) {
          const std::string Line = Held.substr(0, End);
          {
            std::lock_guard Lock(Mutex);
            Received.push_back(Line);
          }
          if (Line == "f") {
            Answers += std::to_string(Hz) + "\n";
          } else if (Line.rfind("F ", 0) == 0) {
            Hz = std::stoll(Line.substr(2));
            Answers += "RPRT 0\n";
          } else {
            Answers += Line.rfind("M ", 0) == 0 ? "RPRT 0\n" : "RPRT -1\n";
          }
        }
        if (!SendAllWhile(Client, Answers, Going)) break;
      }
      net::Close(Client);
    }
  }
  static bool Readable(int Socket) {
    std::vector<net::cWatch> Watch{{Socket, true, false}};
    return net::Wait(Watch, 20) > 0;
  }

  long long Hz;
  int PortNumber = 0;
  int Listener = -1;
  std::atomic<bool> Stop{false};
  mutable std::mutex Mutex;
  std::vector<std::string> Received;
  std::thread Thread;
};

}  // namespace rig_test
