/*
 * Moves the clock's start to the moment named in the environment, trying plain seconds first and a
 * calendar date second; an unset or empty variable leaves the clock alone and counts as success.
 */
#include "app/clock_override.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/console.h"
#include "base/helpers.h"
#include "base/text.h"

bool ApplyTestClock(cSystemClock& Clock, std::ostream& Out) {
  const char* Value = std::getenv("SPOTWATCH_TEST_CLOCK");
  if (Value == nullptr || *Value == '\0') return true;
  std::string Text(Value);
  long long Seconds;
  if (ParseWholeNumber(Text, Seconds)) {
    Clock.StartAt(static_cast<double>(Seconds));
    return true;
  }
  int Y, Mo, D, H, Mi, S;
  char Tail;
  // Tail detects leftover text: "2024-01-01T00:00:00" fills six fields, while a "Z" after it makes
  // seven and is refused.
  if (std::sscanf(Value, "%4d-%2d-%2dT%2d:%2d:%2d%c", &Y, &Mo, &D, &H, &Mi, &S, &Tail) == 6) {
    using namespace std::chrono;
    year_month_day Day{year{Y}, month{static_cast<unsigned>(Mo)}, day{static_cast<unsigned>(D)}};
    if (Day.ok() && H < 24 && Mi < 60 && S < 60) {
      auto Moment = sys_days{Day} + hours{H} + minutes{Mi} + seconds{S};
      Clock.StartAt(static_cast<double>(Moment.time_since_epoch().count()));
      return true;
    }
  }
  Say(Out, fmt::format("SPOTWATCH_TEST_CLOCK must be seconds or YYYY-MM-DDThh:mm:ss, not '{}'.",
                       Text));
  return false;
}
