/*
 * Checks the conversions around leap days, a year's end and day zero, and which texts ParseIsoDate
 * accepts.
 */
#include "sim/calendar.h"

#include <gtest/gtest.h>

TEST(SimCalendar, ConvertsDaysAndDates) {
  EXPECT_EQ(ClubDate(DayFromDate({2007, 3, 1})), "1 Mar 2007");
  EXPECT_EQ(ClubDate(DayFromDate({2016, 2, 29})), "29 Feb 2016");
  EXPECT_EQ(AdifDate(DayFromDate({1999, 12, 31})), "19991231");
  EXPECT_EQ(DayFromDate({1970, 1, 1}), 0);
  EXPECT_EQ(DateFromDay(DayFromDate({2024, 2, 29}) + 1).Month, 3);

  // 2024-1-01 fails on length, 2024-13-01 on range, and 2023-02-29 only on the round trip.
  struct {
    const char* Text;
    bool Valid;
  } Cases[] = {{"2024-02-29", true}, {"2023-02-29", false}, {"2024-13-01", false},
               {"2024-1-01", false}, {"2024-01-0x", false}, {"", false}};
  for (const auto& C : Cases) EXPECT_EQ(ParseIsoDate(C.Text).has_value(), C.Valid) << C.Text;
}
