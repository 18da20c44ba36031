/*
 * Checks when state machines enter, leave and time out, and how the registry orders, drops and
 * owns them. A recording machine appends a line to a shared journal for each handled event, and
 * the tests compare that journal with the exact sequence expected. Time comes from a fake clock
 * that the tests move by hand, so deadlines are reached without waiting. Hooks set on the recorder
 * let a test re-arm a deadline or transition from inside a handler.
 */
#include "base/state_machine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"

namespace {

// A machine with two states that writes every handler call into a journal.
// Each handler can be given extra work through the hooks below.
class cRecorder : public cStateMachine {
 public:
  // The base class receives the address of STATE_One before that member is constructed. This works
  // because the base constructor only stores the pointer; the state is first used by Run.
  cRecorder(cStateMachineRegistry& Registry, cFakeClock& Clock, std::vector<std::string>& Into,
            std::string Prefix = "")
      : cStateMachine(Registry, Clock, &STATE_One), Journal(Into), Tag(std::move(Prefix)) {
    for (cState* S : {&STATE_One, &STATE_Two}) {
      // S is captured by value, so each handler keeps the state it was registered for after the
      // loop has moved on.
      S->On(eEvent::ENTER, [this, S] { Note(S, "ENTER", OnEnter); })
          .On(eEvent::EXIT, [this, S] { Note(S, "EXIT", OnExit); })
          .On(eEvent::TIMEOUT, [this, S] { Note(S, "TIMEOUT", OnTimeout); });
    }
    STATE_One.On(eEvent::READY_TO_READ, [this] { Note(&STATE_One, "READY_TO_READ", OnRead); });
    STATE_Two.OnArg(eEvent::PRINT, [this](const std::string& Arg) {
      Journal.push_back(Tag + "STATE_Two PRINT " + Arg);
    });
  }

  using cStateMachine::Transition;

  cState STATE_One{"STATE_One"};
  cState STATE_Two{"STATE_Two"};

  std::function<void(cState*)> OnEnter, OnExit, OnTimeout, OnRead;

 private:
  // The line is written before the hook runs, so whatever the hook triggers appears after it in
  // the journal.
  void Note(cState* S, const char* Event, const std::function<void(cState*)>& Hook) {
    Journal.push_back(Tag + S->Name + " " + Event);
    if (Hook) Hook(S);
  }

  // Held by reference, so several recorders can write into one journal and show their relative
  // order; Tag tells their lines apart.
  std::vector<std::string>& Journal;
  std::string Tag;
};

using Lines = std::vector<std::string>;

class StateMachineTest : public testing::Test {
 protected:
  cStateMachineRegistry Registry;
  // Starting at 1000 makes each expected deadline 1000 plus the seconds armed, until a test moves
  // the clock.
  cFakeClock Clock{1000};
  Lines Journal;
};

TEST_F(StateMachineTest, ConstructionRegistersWithoutEntering) {
  cRecorder M(Registry, Clock, Journal);
  EXPECT_EQ(M.State(), nullptr);
  EXPECT_FALSE(M.Timeout().has_value());
  EXPECT_TRUE(Journal.empty());
  ASSERT_EQ(Registry.Machines().size(), 1u);
  EXPECT_EQ(Registry.Machines()[0], &M);
}

TEST_F(StateMachineTest, FirstRunOnlyEnters) {
  cRecorder M(Registry, Clock, Journal);
  // ENTER arms a deadline that has already passed.
  M.OnEnter = [&](cState*) { M.TimeoutInSeconds(-5); };
  // The deadline becomes 995 while the clock reads 1000, yet this call returns right after
  // entering; only the next Run compares the two.
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER"}));
  EXPECT_EQ(M.State(), &M.STATE_One);
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER", "STATE_One TIMEOUT"}));
}

TEST_F(StateMachineTest, FirstTransitionLeavesAnEarlierDeadlineAlone) {
  cRecorder M(Registry, Clock, Journal);
  // No state is current yet, so the first transition skips both the clearing of the deadline and
  // EXIT, and 1000 + 3 stays.
  M.TimeoutInSeconds(3);
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER"}));
  EXPECT_EQ(M.Timeout(), 1003.0);
}

TEST_F(StateMachineTest, DeadlineFiresOnlyOnceTheClockIsPastIt) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  M.TimeoutInSeconds(1.5);
  EXPECT_EQ(M.Timeout(), 1001.5);
  Clock.Set(1001.5);  // equal: not yet
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER"}));
  Clock.Set(1001.5001);
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER", "STATE_One TIMEOUT"}));
}

TEST_F(StateMachineTest, TimeoutRepeatsEveryRunUntilRearmed) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  M.TimeoutInSeconds(1);
  // The clock is now 1002 and the deadline 1001, so each of the three runs finds it past.
  Clock.Advance(2);
  M.Run();
  M.Run();
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER", "STATE_One TIMEOUT", "STATE_One TIMEOUT",
                            "STATE_One TIMEOUT"}));
  EXPECT_EQ(M.Timeout(), 1001.0);  // TIMEOUT does not clear it

  // A handler that re-arms gets one TIMEOUT per period.
  M.OnTimeout = [&](cState*) { M.TimeoutInSeconds(10); };
  Journal.clear();
  // The first run fires at 1002 and re-arms to 1012, which silences the second. Advancing by 10.5
  // gives 1012.5, past the new deadline.
  M.Run();
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One TIMEOUT"}));
  Clock.Advance(10.5);
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One TIMEOUT", "STATE_One TIMEOUT"}));
}

TEST_F(StateMachineTest, TimeoutInSecondsReplacesTheDeadline) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  M.TimeoutInSeconds(1);
  M.TimeoutInSeconds(100);
  // At 1050 the first deadline, 1001, would have fired; the one that replaced it, 1100, has not
  // been reached.
  Clock.Advance(50);
  M.Run();
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER"}));
  EXPECT_EQ(M.Timeout(), 1100.0);
}

TEST_F(StateMachineTest, TransitionClearsTheDeadlineBeforeExit) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  M.TimeoutInSeconds(1);
  // Starts as true so that the test also fails if the EXIT hook is never called.
  bool HadDeadlineInExit = true;
  M.OnExit = [&](cState*) { HadDeadlineInExit = M.Timeout().has_value(); };
  M.Transition(&M.STATE_Two);
  EXPECT_FALSE(HadDeadlineInExit);
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER", "STATE_One EXIT", "STATE_Two ENTER"}));
  EXPECT_EQ(M.State(), &M.STATE_Two);
  // The old deadline does not carry over: no TIMEOUT in the new state.
  Clock.Advance(100);
  M.Run();
  EXPECT_EQ(Journal.size(), 3u);
}

TEST_F(StateMachineTest, DeadlineSetInExitCarriesOver) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  // The old deadline is cleared before EXIT is sent and nothing clears it afterwards, so the 1001
  // set here is still there in STATE_Two.
  M.OnExit = [&](cState*) { M.TimeoutInSeconds(1); };
  M.Transition(&M.STATE_Two);
  EXPECT_EQ(M.Timeout(), 1001.0);
}

TEST_F(StateMachineTest, TransitionToTheSameStateExitsAndEnters) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  M.TimeoutInSeconds(5);
  // No shortcut is taken for an unchanged state: the deadline of 1005 is dropped and both handlers
  // run.
  M.Transition(&M.STATE_One);
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER", "STATE_One EXIT", "STATE_One ENTER"}));
  EXPECT_FALSE(M.Timeout().has_value());
}

TEST_F(StateMachineTest, NestedTransitionInsideEnter) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  // Entering STATE_Two moves straight back on to STATE_One, once.
  bool Bounced = false;
  M.OnEnter = [&](cState* S) {
    if (S == &M.STATE_Two && !Bounced) {
      Bounced = true;
      // Armed in STATE_Two, this deadline of 1007 is cleared by the nested transition on the next
      // line, so none is left at the end.
      M.TimeoutInSeconds(7);
      M.Transition(&M.STATE_One);
    }
  };
  // ENTER is the last step of a transition, so once the nested one returns the outer one has
  // nothing left that could overwrite STATE_One.
  M.Transition(&M.STATE_Two);
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER", "STATE_One EXIT", "STATE_Two ENTER",
                            "STATE_Two EXIT", "STATE_One ENTER"}));
  EXPECT_EQ(M.State(), &M.STATE_One);
  EXPECT_FALSE(M.Timeout().has_value());
}

TEST_F(StateMachineTest, LaterEventsReachTheNewState) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  // A handler in STATE_One moves to STATE_Two; the next event is handled
  // there (STATE_Two has no READY_TO_READ, but it has PRINT).
  M.OnRead = [&](cState*) { M.Transition(&M.STATE_Two); };
  M.SendEvent(eEvent::READY_TO_READ);
  // By now STATE_Two is current and has no handler for this event, so it adds no line to the
  // journal.
  M.SendEvent(eEvent::READY_TO_READ);
  M.SendEventArg(eEvent::PRINT, "hello");
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER", "STATE_One READY_TO_READ", "STATE_One EXIT",
                            "STATE_Two ENTER", "STATE_Two PRINT hello"}));
}

TEST_F(StateMachineTest, EventWithoutHandlerChangesNothing) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  M.TimeoutInSeconds(4);
  // STATE_One handles none of these four. PRINT is sent both without and with an argument, since
  // its only handler belongs to STATE_Two.
  for (eEvent E : {eEvent::READY_TO_WRITE, eEvent::CONNECTED, eEvent::REFUSED, eEvent::PRINT})
    M.SendEvent(E);
  M.SendEventArg(eEvent::PRINT, "ignored");
  EXPECT_EQ(Journal, (Lines{"STATE_One ENTER"}));
  EXPECT_EQ(M.State(), &M.STATE_One);
  EXPECT_EQ(M.Timeout(), 1004.0);
}

TEST_F(StateMachineTest, SendEventArgPassesTheArgument) {
  cRecorder M(Registry, Clock, Journal);
  M.Run();
  M.Transition(&M.STATE_Two);
  Journal.clear();
  M.SendEventArg(eEvent::PRINT, "K1ABC needs you");
  M.SendEventArg(eEvent::PRINT, "");
  // SendEvent passes an empty string on to the handler, which therefore writes the same line as
  // for an explicit empty argument.
  M.SendEvent(eEvent::PRINT);
  EXPECT_EQ(Journal, (Lines{"STATE_Two PRINT K1ABC needs you", "STATE_Two PRINT ",
                            "STATE_Two PRINT "}));
}

TEST_F(StateMachineTest, RunAllRunsInConstructionOrder) {
  cRecorder A(Registry, Clock, Journal, "A:");
  cRecorder B(Registry, Clock, Journal, "B:");
  cRecorder C(Registry, Clock, Journal, "C:");
  for (cRecorder* M : {&A, &B, &C}) M->OnTimeout = [M](cState*) { M->TimeoutInSeconds(1); };
  Registry.RunAll();
  EXPECT_EQ(Journal, (Lines{"A:STATE_One ENTER", "B:STATE_One ENTER", "C:STATE_One ENTER"}));
  // Deadlines armed out of order still fire in registration order.
  C.TimeoutInSeconds(0.1);
  A.TimeoutInSeconds(0.3);
  B.TimeoutInSeconds(0.2);
  Journal.clear();
  // The clock reads 1001, past all three deadlines (1000.1, 1000.3 and 1000.2), so only the
  // registry's order decides who goes first.
  Clock.Advance(1);
  Registry.RunAll();
  EXPECT_EQ(Journal, (Lines{"A:STATE_One TIMEOUT", "B:STATE_One TIMEOUT", "C:STATE_One TIMEOUT"}));
}

TEST_F(StateMachineTest, TerminateRemovesFromRunAll) {
  cRecorder A(Registry, Clock, Journal, "A:");
  cRecorder B(Registry, Clock, Journal, "B:");
  // Terminated before its first run, so B has no current state yet and RunAll never enters it.
  B.Terminate();
  B.Terminate();  // a second time is harmless
  EXPECT_EQ(Registry.Machines(), (std::vector<cStateMachine*>{&A}));
  Registry.RunAll();
  EXPECT_EQ(Journal, (Lines{"A:STATE_One ENTER"}));
  // The machine itself still works when driven directly.
  B.Run();
  EXPECT_EQ(Journal, (Lines{"A:STATE_One ENTER", "B:STATE_One ENTER"}));
}

TEST_F(StateMachineTest, DestroyedMachineLeavesTheRegistry) {
  auto A = std::make_unique<cRecorder>(Registry, Clock, Journal, "A:");
  cRecorder B(Registry, Clock, Journal, "B:");
  // The destructor takes A off the list, so the registry is left with no pointer to the destroyed
  // machine.
  A.reset();
  EXPECT_EQ(Registry.Machines(), (std::vector<cStateMachine*>{&B}));
}

TEST_F(StateMachineTest, AdoptedMachineKeepsRunning) {
  auto Owned = std::make_unique<cRecorder>(Registry, Clock, Journal, "S:");
  // The fixture destroys Journal before Registry, and the adopted recorder goes with Registry.
  // Destroying a machine sends no EXIT, so nothing is written to the journal by then.
  Registry.Adopt(std::move(Owned));
  Registry.RunAll();
  EXPECT_EQ(Journal, (Lines{"S:STATE_One ENTER"}));
}

}  // namespace

// Deadlines run on the monotonic reading: a step of the wall clock by an
// hour either way, at any point of the wait, neither fires one early nor
// holds it back.
TEST_F(StateMachineTest, AStepOfTheWallClockMovesNoDeadline) {
  struct cCase {
    double Period;
    double Step;
    double StepAfter;  // seconds into the wait
  };
  // The steps fall at the start, in the middle and near the end of the wait, and each is far
  // longer than the longest period, 300 seconds.
  const cCase Cases[] = {{0.25, -3600, 0}, {0.25, 3600, 0.1}, {3, -3600, 1}, {3, 3600, 2.9},
                         {60, 3600, 30},   {60, -3600, 59},  {300, -3600, 0}, {300, 3600, 150}};
  for (const cCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Period << " s, wall stepped by " << C.Step << " s after "
                                    << C.StepAfter << " s");
    // Each case has its own registry, clock and journal, so a wall clock step does not carry over
    // into the next case.
    cStateMachineRegistry Machines;
    cFakeClock Time{1000};
    Lines Seen;
    cRecorder M(Machines, Time, Seen);
    M.Run();
    M.TimeoutInSeconds(C.Period);
    Time.Advance(C.StepAfter);
    Time.StepWall(C.Step);
    // Stops 0.01 s short of the deadline. For a period of 0.25 stepped after 0.1, this advances
    // 0.14 to 0.24 elapsed; the 0.02 below then brings it to 0.26, just past.
    Time.Advance(C.Period - C.StepAfter - 0.01);
    M.Run();
    EXPECT_EQ(Seen, Lines{"STATE_One ENTER"});
    Time.Advance(0.02);
    M.Run();
    EXPECT_EQ(Seen, (Lines{"STATE_One ENTER", "STATE_One TIMEOUT"}));
    // Confirms that the step did reach the wall reading and not the monotonic one; otherwise the
    // checks above would prove nothing. The tolerance allows for rounding in the floating-point
    // sums.
    EXPECT_NEAR(Time.Now() - Time.Monotonic(), C.Step, 1e-6);
  }
}
