/*
 * Reads the system and steady clocks; Offset shifts only the wall reading, so StartAt leaves
 * deadlines alone.
 */
#include "base/clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>

double cSystemClock::Now() const {
  using namespace std::chrono;
  auto Since = system_clock::now().time_since_epoch();
  return duration<double>(Since).count() + Offset;
}

double cSystemClock::Monotonic() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void cSystemClock::Sleep(double Seconds) {
  if (Seconds <= 0) return;
  timespec Want;
  Want.tv_sec = static_cast<time_t>(Seconds);
  Want.tv_nsec = static_cast<long>((Seconds - static_cast<double>(Want.tv_sec)) * 1e9);
  // nanosleep writes the time left into Want, so after a signal only the remainder is waited.
  while (nanosleep(&Want, &Want) != 0 && errno == EINTR) {
  }
}

void cSystemClock::StartAt(double Start) {
  // Cleared first, because Now() would otherwise include the old offset.
  Offset = 0;
  Offset = Start - Now();
}

int LocalYear(const cClock& Clock) {
  time_t T = static_cast<time_t>(Clock.Now());
  tm Local{};
  localtime_r(&T, &Local);
  return Local.tm_year + 1900;
}
