/*
 * Drives cooperative state machines whose states map events to handlers. A registry runs its
 * machines in turn; a machine's first run enters its initial state, and later runs compare the
 * clock with its one deadline. Events go straight to the handler of the current state, so a
 * handler may itself send events or transition before the outer call returns.
 */
#include "base/state_machine.h"

#include <algorithm>

#include "base/clock.h"

namespace {
const std::string NoArg;
}

cState& cState::On(eEvent Event, std::function<void()> Do) {
  Handlers[static_cast<size_t>(Event)] = [Do = std::move(Do)](const std::string&) { Do(); };
  return *this;
}

cState& cState::OnArg(eEvent Event, Handler Do) {
  Handlers[static_cast<size_t>(Event)] = std::move(Do);
  return *this;
}

const cState::Handler* cState::Find(eEvent Event) const {
  const Handler& H = Handlers[static_cast<size_t>(Event)];
  return H ? &H : nullptr;
}

void cStateMachineRegistry::Add(cStateMachine* Machine) { StateMachines.push_back(Machine); }

void cStateMachineRegistry::Remove(cStateMachine* Machine) {
  StateMachines.erase(std::remove(StateMachines.begin(), StateMachines.end(), Machine),
                      StateMachines.end());
}

// Owned is declared after StateMachines and so is destroyed first: an adopted machine's destructor
// can still take itself off the list.
void cStateMachineRegistry::Adopt(std::unique_ptr<cStateMachine> Machine) {
  Owned.push_back(std::move(Machine));
}

void cStateMachineRegistry::RunAll() {
  // Indexing keeps this safe should a handler register a new machine.
  for (size_t I = 0; I < StateMachines.size(); ++I) StateMachines[I]->Run();
}

std::optional<double> cStateMachineRegistry::NextDeadline(double Now) const {
  std::optional<double> Next;
  // With Now at 10 and deadlines 8, 12 and 11, the 8 is skipped and 11 returned; with none left
  // the result is empty.
  for (const cStateMachine* M : StateMachines)
    if (std::optional<double> D = M->Timeout(); D && *D >= Now && (!Next || *D < *Next)) Next = D;
  return Next;
}

cStateMachine::cStateMachine(cStateMachineRegistry& Registry, const cClock& Clock,
                             cState* InitialState)
    : Clock(Clock), Registry(Registry), InitialState(InitialState) {
  Registry.Add(this);
}

cStateMachine::~cStateMachine() {
  if (Registered) Registry.Remove(this);
}

void cStateMachine::SendEvent(eEvent Event) { SendEventArg(Event, NoArg); }

void cStateMachine::SendEventArg(eEvent Event, const std::string& Arg) {
  // The table is looked up in the state current at this very moment.
  if (Current == nullptr) return;
  if (const cState::Handler* H = Current->Find(Event)) (*H)(Arg);
}

void cStateMachine::Transition(cState* To) {
  if (Current != nullptr) {
    // Cleared before EXIT is sent, so a deadline set by the EXIT handler survives into the new
    // state.
    Deadline.reset();
    SendEvent(eEvent::EXIT);
  }
  Current = To;
  SendEvent(eEvent::ENTER);
}

void cStateMachine::TimeoutInSeconds(double Seconds) { Deadline = Clock.Monotonic() + Seconds; }

void cStateMachine::Run() {
  if (Current == nullptr) {
    Transition(InitialState);
    return;
  }
  if (Deadline && Clock.Monotonic() > *Deadline) SendEvent(eEvent::TIMEOUT);
}

void cStateMachine::Terminate() {
  if (Registered) Registry.Remove(this);
  Registered = false;
}
