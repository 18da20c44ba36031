#include "base/clock.h"

#include <gtest/gtest.h>

namespace {

// The local year at midsummer (UTC), far from New Year in any time zone,
// before and after the 32-bit seconds of time_t run out in January 2038.
TEST(LocalYearTest, IsTheCalendarYearBeforeAndAfter2038) {
  const struct {
    double Moment;
    int Year;
  } Cases[] = {{1782864000, 2026}, {2161555200, 2038}, {2224713600, 2040}, {4118083200, 2100}};
  for (const auto& Case : Cases) {
    cFakeClock Clock(Case.Moment);
    EXPECT_EQ(LocalYear(Clock), Case.Year) << Case.Moment;
  }
}

}  // namespace
