#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class cClock;

enum class eEvent {
  ENTER,
  EXIT,
  TIMEOUT,
  READY_TO_READ,
  READY_TO_WRITE,
  CONNECTED,
  REFUSED,
  PRINT,
};
constexpr size_t EventCount = 8;

// A state: a name and a table from events to handlers. A handler takes no
// argument, except for events sent with one (PRINT), whose handler takes it.
class cState {
 public:
  using Handler = std::function<void(const std::string& Arg)>;

  explicit cState(std::string Name) : Name(std::move(Name)) {}
  cState& On(eEvent Event, std::function<void()> Do);
  cState& OnArg(eEvent Event, Handler Do);
  const Handler* Find(eEvent Event) const;

  const std::string Name;

 private:
  std::array<Handler, EventCount> Handlers;
};

class cStateMachine;

// The ordered set of every machine constructed and not terminated.
// Machines handed over with Adopt are kept alive by the registry.
class cStateMachineRegistry {
 public:
  void Add(cStateMachine* Machine);
  void Remove(cStateMachine* Machine);
  void Adopt(std::unique_ptr<cStateMachine> Machine);
  // Runs every machine once, in the order of construction.
  void RunAll();
  // The earliest deadline of a machine that is not before Now: when the
  // next TIMEOUT is due. Deadlines already past are left out: a machine
  // that keeps one after its TIMEOUT would otherwise be waited for again
  // and again without a wait.
  std::optional<double> NextDeadline(double Now) const;
  const std::vector<cStateMachine*>& Machines() const { return StateMachines; }

 private:
  std::vector<cStateMachine*> StateMachines;
  std::vector<std::unique_ptr<cStateMachine>> Owned;
};

// A cooperative state machine: one current state, at most one deadline.
// Events are handled the moment they are sent; nothing is queued.
class cStateMachine {
 public:
  cStateMachine(cStateMachineRegistry& Registry, const cClock& Clock, cState* InitialState);
  virtual ~cStateMachine();
  cStateMachine(const cStateMachine&) = delete;
  cStateMachine& operator=(const cStateMachine&) = delete;

  void SendEvent(eEvent Event);
  void SendEventArg(eEvent Event, const std::string& Arg);
  void Transition(cState* To);
  void TimeoutInSeconds(double Seconds);
  // No deadline: no TIMEOUT until the next TimeoutInSeconds, and a turn of
  // the loop does not read the clock for this machine.
  void NoTimeout() { Deadline.reset(); }
  // First call enters the initial state; later calls fire TIMEOUT once the
  // clock is strictly past the deadline.
  void Run();
  void Terminate();

  const cState* State() const { return Current; }
  // The deadline, on the clock's monotonic reading.
  std::optional<double> Timeout() const { return Deadline; }

 protected:
  const cClock& Clock;

 private:
  cStateMachineRegistry& Registry;
  cState* InitialState;
  cState* Current = nullptr;
  std::optional<double> Deadline;
  bool Registered = true;
};
