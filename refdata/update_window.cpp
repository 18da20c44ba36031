/*
 * Recognises the update minute from the UTC time of day and holds the caller in a polling loop
 * until it has passed.
 */
#include "refdata/update_window.h"

#include <cmath>

#include "base/clock.h"
#include "base/console.h"

bool InUpdateWindow(const cClock& Clock) {
  long long Seconds = static_cast<long long>(std::floor(Clock.Now()));
  long long OfDay = ((Seconds % 86400) + 86400) % 86400;
  long long Hours = OfDay / 3600, Minutes = OfDay % 3600 / 60;
  // 14:00:30 gives 140000, a multiple of 20000; 13:00 gives 130000 and 14:01 gives 140100.
  return (Hours * 10000 + Minutes * 100) % 20000 == 0;
}

void BlockDuringUpdateWindow(cClock& Clock, std::ostream& Out, std::ostream& Err) {
  if (!InUpdateWindow(Clock)) return;
  Say(Out, "The QVRA website updates files every even UTC hour.");
  Say(Out, "Spotwatch will start when complete.  Please wait...");
  while (InUpdateWindow(Clock)) {
    Clock.Sleep(2);
    SayPart(Err, ".");
  }
  Say(Out);
}
