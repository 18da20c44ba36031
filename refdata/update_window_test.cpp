/*
 * Runs the update window check and the wait on a fake clock set to chosen UTC times, and compares
 * both output streams and the time reached.
 */
#include "refdata/update_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "base/clock.h"

namespace {

// Seconds since the epoch of a UTC moment on 15 March 2024.
double OnTheDay(int Hour, int Minute, int Second) {
  using namespace std::chrono;
  // sys_days counts from the 1970 epoch, and adding seconds makes the sum a count of seconds.
  auto Day = sys_days{year{2024} / March / 15};
  return static_cast<double>(
      (Day + hours{Hour} + minutes{Minute} + seconds{Second}).time_since_epoch().count());
}

TEST(UpdateWindow, WaitsOutTheFirstMinuteOfAnEvenHour) {
  cFakeClock Clock(OnTheDay(14, 0, 30));
  std::ostringstream Out, Err;
  BlockDuringUpdateWindow(Clock, Out, Err);
  EXPECT_EQ(Out.str(),
            "The QVRA website updates files every even UTC hour.\n"
            "Spotwatch will start when complete.  Please wait...\n"
            "\n");
  // A dot after every 2-second sleep, from 14:00:30 until the clock reads 14:01.
  EXPECT_EQ(Err.str(), std::string(15, '.'));
  // Fifteen sleeps of 2 seconds from 14:00:30 end at 14:01:00; the upper bound leaves room for one
  // sleep more.
  EXPECT_GE(Clock.Now(), OnTheDay(14, 1, 0));
  EXPECT_LE(Clock.Now(), OnTheDay(14, 1, 2));
}

TEST(UpdateWindow, OutsideTheWindowReturnsAtOnceAndSilently) {
  // These starts include an odd hour's first minute, the second before a window opens and the
  // first second after one closes.
  for (double Start : {OnTheDay(13, 0, 30), OnTheDay(14, 1, 0), OnTheDay(13, 59, 59),
                       OnTheDay(14, 30, 0), OnTheDay(22, 1, 0)}) {
    cFakeClock Clock(Start);
    std::ostringstream Out, Err;
    BlockDuringUpdateWindow(Clock, Out, Err);
    EXPECT_EQ(Out.str(), "") << Start;
    EXPECT_EQ(Err.str(), "") << Start;
    EXPECT_EQ(Clock.Now(), Start);
  }
}

TEST(UpdateWindow, EveryEvenHourAndOnlyItsFirstMinute) {
  for (int Hour = 0; Hour < 24; ++Hour) {
    SCOPED_TRACE(Hour);
    const bool Even = Hour % 2 == 0;
    // Second 0 and second 59 are the two edges of the window.
    EXPECT_EQ(InUpdateWindow(cFakeClock(OnTheDay(Hour, 0, 0))), Even);
    EXPECT_EQ(InUpdateWindow(cFakeClock(OnTheDay(Hour, 0, 59))), Even);
    EXPECT_FALSE(InUpdateWindow(cFakeClock(OnTheDay(Hour, 1, 0))));
    EXPECT_FALSE(InUpdateWindow(cFakeClock(OnTheDay(Hour, 59, 59))));
  }
}

}  // namespace
