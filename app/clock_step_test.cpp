// Every machine's deadlines run on the monotonic clock: with the wall
// clock stepped an hour back or forward while it waits (a machine setting
// its clock once it reaches a time server), each fires after its own
// period of real time, neither sooner nor later.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RBN/rbn_client.h"
#include "events/socket_loop.h"
#include "sked/sked.h"
#include "testing/awards_fixture.h"

namespace {

class ClockStepTest : public cAwardsTest {};

TEST_F(ClockStepTest, EveryMachineFiresAfterItsPeriodWhateverTheWallClockDoes) {
  Ctx.Settings.PROGRESS_DOTS = {true, 10, 40};
  Ctx.Settings.SKED.CHECK_SECONDS = 45;
  Load({Contact("K1ME", "20200101", "1200")});
  cSocketLoop Loop(Ctx.StateMachines, Clock);

  // Each machine brought to the wait in question, with the wait's length.
  struct cCase {
    std::string Name;
    double Period;
    std::function<cStateMachine*()> Arm;
  };
  std::vector<std::unique_ptr<cStateMachine>> Made;
  auto Client = [&](cState cRBN_Client::*State) -> cStateMachine* {
    // No cluster: every round fails at once, and nothing is dialled.
    auto C = std::make_unique<cRBN_Client>(Ctx, Loop, "K1ME", "");
    C->Transition(&((*C).*State));
    Made.push_back(std::move(C));
    return Made.back().get();
  };
  const std::vector<cCase> Cases = {
      {"progress dots", 10,
       [&] {
         Made.push_back(std::make_unique<cDisplay>(Ctx.StateMachines, Clock, Ctx.Settings, Out));
         return Made.back().get();
       }},
      {"log watcher", 3,
       [&] {
         Load({Contact("K1ME", "20200101", "1200")});
         QSO->Run();
         return QSO.get();
       }},
      {"Sked Page interval", 45,
       [&]() -> cStateMachine* {
         auto S = std::make_unique<cSked>(Ctx, [] { return std::optional<std::string>(); });
         cSked& Sked = *S;
         Made.push_back(std::move(S));
         // The first poll runs beside the loop; then the interval is armed.
         Sked.Run();
         const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         while (*Sked.Timeout() - Clock.Monotonic() < 1 &&
                std::chrono::steady_clock::now() < Until) {
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
           Clock.Advance(0.06);
           Sked.Run();
         }
         return &Sked;
       }},
      {"relay pause after failed connects", 1.5,
       [&] { return Client(&cRBN_Client::STATE_PauseAndReconnect); }},
      {"relay inactivity", 60, [&] { return Client(&cRBN_Client::STATE_ConnectedToRBN); }},
  };

  for (const cCase& C : Cases)
    for (double Step : {-3600.0, 3600.0}) {
      SCOPED_TRACE(testing::Message() << C.Name << ", wall clock stepped by " << Step << " s");
      cStateMachine* M = C.Arm();
      ASSERT_TRUE(M->Timeout().has_value());
      ASSERT_NEAR(*M->Timeout() - Clock.Monotonic(), C.Period, 1e-6);
      const std::optional<double> Armed = M->Timeout();
      const cState* Waiting = M->State();

      Clock.Advance(C.Period / 2);
      Clock.StepWall(Step);
      Clock.Advance(C.Period / 2 - 0.01);
      M->Run();
      EXPECT_EQ(M->Timeout(), Armed) << "fired early";
      EXPECT_EQ(M->State(), Waiting);

      Clock.Advance(0.02);
      M->Run();
      EXPECT_TRUE(M->Timeout() != Armed || M->State() != Waiting) << "did not fire";
    }
}

}  // namespace
