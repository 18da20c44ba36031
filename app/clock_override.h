#pragma once

#include <ostream>

class cSystemClock;

// For tests only: SPOTWATCH_TEST_CLOCK, when set, names the UTC moment at
// which the program starts (seconds since the epoch, or YYYY-MM-DDThh:mm:ss);
// time then runs on from there. Returns false, after a line on Out, when the
// value cannot be read.
bool ApplyTestClock(cSystemClock& Clock, std::ostream& Out);
