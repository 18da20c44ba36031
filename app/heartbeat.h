#pragma once

#include <string>

#include "base/state_machine.h"

struct cContext;

// For soak runs: about ten times a second, at a turn of the socket loop,
// writes the clock's monotonic reading into a file (SPOTWATCH_HEARTBEAT).
// A watchdog that reads it sees a turn that has not ended as a value that
// stops changing, which the longest finished turn cannot show while the
// turn goes on.
class cHeartbeat : public cStateMachine {
 public:
  cHeartbeat(cContext& Ctx, std::string Path);
  static constexpr double BeatSeconds = 0.1;

 private:
  void Beat();

  std::string Path;
  cState STATE_Running{"STATE_Running"};
};
