#pragma once

#include <ostream>

class cClock;

// True in the first minute of every even UTC hour, while the club's web site
// rewrites its files.
bool InUpdateWindow(const cClock& Clock);

// Waits out the update window, if the clock is in it: a notice on Out, a dot
// on Err every 2 seconds, an empty line on Out when done.
void BlockDuringUpdateWindow(cClock& Clock, std::ostream& Out, std::ostream& Err);
