#pragma once

#include <functional>

#include "events/socket_loop.h"

// Runs turns of Loop until Done holds; false when it never did. A turn
// lasts at most the loop's time-out.
inline bool RunLoopUntil(cSocketLoop& Loop, const std::function<bool()>& Done, int Turns = 200) {
  for (int I = 0; I < Turns; ++I) {
    if (Done()) return true;
    Loop.RunOne();
  }
  return Done();
}
