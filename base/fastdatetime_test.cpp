/*
 * Checks that moments held as digit text are built, cut up, compared and moved along the UTC
 * calendar, with the expected values written out by hand. Tests that need the present take a fake
 * clock set in seconds since 1970, so the outcome does not depend on the day of the run. Month
 * bounds and weekday searches run as parameterised suites, one test per row, while smaller tables
 * loop inside a single test. The cached start of day is tested with one object kept across clock
 * changes, since a new object would have nothing cached.
 */
#include "base/fastdatetime.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"

namespace {

// 2026-12-15 13:30:00 UTC, a Tuesday.
constexpr double MidDecember = 1797341400;

TEST(FastDateTimeTest, BuildsFourteenDigitsFromNumbers) {
  EXPECT_EQ(cFastDateTime(2024, 3, 5).Text(), "20240305000000");
  EXPECT_EQ(cFastDateTime(2024, 3, 5, 7, 8, 9).Text(), "20240305070809");
  // Padding fills on the left and never cuts a wider number.
  EXPECT_EQ(cFastDateTime(999, 1, 2).Text(), "09990102000000");
  // A five-digit year gives 15 characters, and text order then no longer follows time: this text
  // sorts before "20240305000000".
  EXPECT_EQ(cFastDateTime(12345, 1, 2).Text(), "123450102000000");
  EXPECT_EQ(cFastDateTime(std::chrono::sys_seconds{}).Text(), "19700101000000");
  std::tm Utc{};
  // std::tm counts years from 1900 and months from 0, so 124 and 11 stand for December 2024, while
  // the day of the month counts from 1.
  Utc.tm_year = 124;
  Utc.tm_mon = 11;
  Utc.tm_mday = 31;
  Utc.tm_hour = 23;
  Utc.tm_min = 59;
  Utc.tm_sec = 58;
  EXPECT_EQ(cFastDateTime(Utc).Text(), "20241231235958");
}

TEST(FastDateTimeTest, TextIsKeptUnchanged) {
  // Twelve digits stay twelve: no seconds are added, and the comparison rules tested in
  // ComparesAsText rest on that.
  EXPECT_EQ(cFastDateTime(std::string("202401151230")).Text(), "202401151230");
  EXPECT_EQ(cFastDateTime(std::string("")).Text(), "");
}

TEST(FastDateTimeTest, ReadsFieldsByPosition) {
  cFastDateTime T(std::string("20240229134507"));
  auto Parts = T.SplitDateTime();
  // The extra parentheses keep the macro from taking the commas inside the braces as argument
  // separators.
  EXPECT_EQ(Parts, (std::array<int, 6>{2024, 2, 29, 13, 45, 7}));
  EXPECT_EQ(T.Year(), 2024);
  EXPECT_EQ(T.Month(), 2);
  // The names are indexed from 0 but Month() counts from 1, so the name of month M is at M - 1.
  EXPECT_STREQ(cFastDateTime::MonthNames[0], "January");
  EXPECT_STREQ(cFastDateTime::MonthNames[11], "December");
}

// One row: a moment, then the first and the last second of its month.
struct cMonthCase {
  const char* Moment;
  const char* Start;
  const char* End;
};

class MonthBoundsTest : public testing::TestWithParam<cMonthCase> {};

TEST_P(MonthBoundsTest, StartAndEndOfMonth) {
  cFastDateTime T{std::string(GetParam().Moment)};
  EXPECT_EQ(T.StartOfMonth().Text(), GetParam().Start);
  EXPECT_EQ(T.EndOfMonth().Text(), GetParam().End);
}

// Two rows start on a bound: 20241201000000 is its own start of month and 20240430235959 its own
// end, so both bounds belong to the month.
INSTANTIATE_TEST_SUITE_P(
    Calendar, MonthBoundsTest,
    testing::Values(
        // February: divisible by 100 but not 400, by 400, by 4, by none.
        cMonthCase{"19000210120000", "19000201000000", "19000228235959"},
        cMonthCase{"20000210120000", "20000201000000", "20000229235959"},
        cMonthCase{"20240210120000", "20240201000000", "20240229235959"},
        cMonthCase{"20230210120000", "20230201000000", "20230228235959"},
        cMonthCase{"20240115093000", "20240101000000", "20240131235959"},
        cMonthCase{"20240430235959", "20240401000000", "20240430235959"},
        cMonthCase{"20241201000000", "20241201000000", "20241231235959"},
        // Days a month does not have are read by position all the same.
        cMonthCase{"20230231000000", "20230201000000", "20230228235959"},
        cMonthCase{"20240231000000", "20240201000000", "20240229235959"},
        cMonthCase{"20240431000000", "20240401000000", "20240430235959"}));

// The bounds must come from the year and month digits alone. Turning 2023-02-31 into a real day
// first would carry it over to 3 March and give the bounds of the wrong month.
TEST(FastDateTimeTest, ImpossibleDateFromNumbersKeepsItsText) {
  cFastDateTime T(2023, 2, 31);
  EXPECT_EQ(T.Text(), "20230231000000");
  EXPECT_EQ(T.SplitDateTime()[2], 31);
  EXPECT_EQ(T.StartOfMonth().Text(), "20230201000000");
  EXPECT_EQ(T.EndOfMonth().Text(), "20230228235959");
}

// One row of the weekday search. Name becomes part of the test's name, so it must be unique in the
// table and hold only letters, digits or underscores.
struct cWeekdayCase {
  const char* Name;
  const char* From;
  const char* Weekday;
  const char* Expected;
};

class WeekdayTest : public testing::TestWithParam<cWeekdayCase> {};

// The starting day itself never counts, so the result lies one to seven days ahead. From Tuesday
// 2024-12-31, "Wed" is one day on, "Mon" six and "Tue" seven.
TEST_P(WeekdayTest, FirstWeekdayStrictlyAfter) {
  cFastDateTime From{std::string(GetParam().From)};
  EXPECT_EQ(From.FirstWeekdayAfterDate(GetParam().Weekday).Text(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, WeekdayTest,
    testing::Values(
        // 2024-06-15 is a Saturday, 2024-06-14 the Friday before it.
        cWeekdayCase{"SameWeekdayGivesAWeekLater", "20240615183000", "Sat", "20240622183000"},
        cWeekdayCase{"FridayToSaturday", "20240614000000", "Sat", "20240615000000"},
        cWeekdayCase{"FridayToFriday", "20240614120000", "Fri", "20240621120000"},
        cWeekdayCase{"LowerCase", "20240614000000", "sat", "20240615000000"},
        cWeekdayCase{"UpperCase", "20240614000000", "SAT", "20240615000000"},
        cWeekdayCase{"MixedCase", "20240614000000", "sUn", "20240616000000"},
        cWeekdayCase{"KeepsTimeOfDay", "20240614235959", "Mon", "20240617235959"},
        // Wednesday 2024-01-31 to the Thursday in February.
        cWeekdayCase{"CrossesMonthEnd", "20240131020304", "Thu", "20240201020304"},
        // Wednesday 2024-02-28 to the leap day.
        cWeekdayCase{"LeapDay", "20240228000000", "Thu", "20240229000000"},
        // Tuesday 2024-12-31 to the first Monday of 2025.
        cWeekdayCase{"CrossesYearEnd", "20241231120000", "Mon", "20250106120000"},
        cWeekdayCase{"Wednesday", "20241231120000", "Wed", "20250101120000"},
        cWeekdayCase{"TuesdayAWeekLater", "20241231120000", "Tue", "20250107120000"}),
    [](const testing::TestParamInfo<cWeekdayCase>& Info) { return Info.param.Name; });

TEST(FastDateTimeTest, ComparesAsText) {
  const cFastDateTime Short{std::string("202401151230")};
  // Short and SameStart name the same minute, yet they are not equal: when one text begins with
  // the whole of the other, the shorter one sorts first.
  const cFastDateTime SameStart{std::string("20240115123000")};
  // Against Short this is settled at the eleventh character, 2 against 3, before the lengths
  // matter.
  const cFastDateTime SmallerStart{std::string("20240115122959")};
  const cFastDateTime LaterSecond{std::string("20240115123001")};
  // A 12-digit time sorts before every 14-digit time that begins with it...
  EXPECT_TRUE(Short < SameStart);
  EXPECT_TRUE(Short <= SameStart);
  EXPECT_FALSE(Short > SameStart);
  EXPECT_FALSE(Short >= SameStart);
  EXPECT_TRUE(Short < LaterSecond);
  // ...and after every one whose first 12 digits are smaller.
  EXPECT_TRUE(Short > SmallerStart);
  EXPECT_TRUE(Short >= SmallerStart);
  EXPECT_FALSE(Short <= SmallerStart);
  // Equal texts.
  EXPECT_TRUE(SameStart <= cFastDateTime(std::string("20240115123000")));
  EXPECT_TRUE(SameStart >= cFastDateTime(std::string("20240115123000")));
  EXPECT_FALSE(SameStart < cFastDateTime(std::string("20240115123000")));
  // A moment built from numbers equals one built from text, because both hold the same fourteen
  // digits.
  EXPECT_TRUE(SameStart == cFastDateTime(2024, 1, 15, 12, 30, 0));
  // An empty date sorts before every date.
  EXPECT_TRUE(cFastDateTime(std::string()) < Short);
}

TEST(FastDateTimeTest, PlusWorksOnTheCalendar) {
  // Amounts may be negative or larger than their unit: 86400 seconds carry into one day. In the
  // leap year 2024, 30 days from 31 January take one day to reach 1 February and 29 more to reach
  // 1 March.
  struct {
    const char* From;
    int Days, Hours, Minutes, Seconds;
    const char* Expected;
  } Cases[] = {
      {"20241231235959", 0, 0, 0, 1, "20250101000000"},
      {"20241231120000", 1, 0, 0, 0, "20250101120000"},
      {"20241231230000", 0, 1, 0, 0, "20250101000000"},
      {"20241231235900", 0, 0, 1, 0, "20250101000000"},
      {"20240228120000", 1, 0, 0, 0, "20240229120000"},
      {"20230228120000", 1, 0, 0, 0, "20230301120000"},
      {"20240131000000", 30, 0, 0, 0, "20240301000000"},
      {"20240101000000", 1, 2, 3, 4, "20240102020304"},
      {"20240101000000", 0, 0, 0, 86400, "20240102000000"},
      {"20250101000000", -1, 0, 0, 0, "20241231000000"},
  };
  for (auto& C : Cases)
    EXPECT_EQ(cFastDateTime(std::string(C.From)).Plus(C.Days, C.Hours, C.Minutes, C.Seconds).Text(),
              C.Expected)
        << C.From;
}

TEST(FastDateTimeTest, ToDateTimeRoundTrips) {
  cFastDateTime T{std::string("20261215133000")};
  // MidDecember is a double because the fake clock takes fractions. Whole seconds of this size are
  // exact in a double, so comparing for equality is sound.
  EXPECT_EQ(static_cast<double>(T.ToDateTime().time_since_epoch().count()), MidDecember);
  EXPECT_EQ(cFastDateTime(T.ToDateTime()), T);
}

TEST(FastDateTimeTest, NowGMTDropsTheFraction) {
  // The fraction is cut, not rounded: rounding would give 13:30:01 here, and 13:30:00 for the
  // moment a millisecond before the half hour.
  cFakeClock Clock(MidDecember + 0.999);
  EXPECT_EQ(cFastDateTime::NowGMT(Clock).Text(), "20261215133000");
  Clock.Set(MidDecember - 0.001);
  EXPECT_EQ(cFastDateTime::NowGMT(Clock).Text(), "20261215132959");
  Clock.Set(0);
  EXPECT_EQ(cFastDateTime::NowGMT(Clock).Text(), "19700101000000");
}

// The limit is the start of the day, not the present moment. With the clock at 13:30, a date one
// second after midnight is still hidden although that second has passed.
TEST(EffectiveTest, HidesDatesAfterTheStartOfToday) {
  cFakeClock Clock(MidDecember);
  struct {
    const char* Date;
    const char* Expected;
  } Cases[] = {
      {"", ""},
      {"20261215000000", "20261215000000"},  // today, start of day: in force
      {"20261214235959", "20261214235959"},  // yesterday
      {"19990101000000", "19990101000000"},
      {"20261215000001", ""},                // later today
      {"20261215133000", ""},                // this very moment
      {"20261216000000", ""},                // tomorrow
      {"20270101000000", ""},
  };
  for (auto& C : Cases) {
    EXPECT_EQ(Effective(C.Date, Clock), C.Expected) << "'" << C.Date << "'";
    // Both overloads must agree, so that a caller with many dates can work out the start of today
    // once and get the same answers.
    EXPECT_EQ(Effective(C.Date, StartOfTodayGMT(Clock)), C.Expected) << "'" << C.Date << "'";
  }
}

// The same date goes from hidden to in force by one second of clock time, with no other change.
// The first clock value is MidDecember plus 37799 seconds, which is 10:29:59 later.
TEST(EffectiveTest, DayTurnsOverAtMidnightUtc) {
  cFakeClock Clock(1797379199);  // 2026-12-15 23:59:59
  EXPECT_EQ(StartOfTodayGMT(Clock), "20261215000000");
  EXPECT_EQ(Effective("20261216000000", Clock), "");
  Clock.Advance(1);  // 2026-12-16 00:00:00
  EXPECT_EQ(StartOfTodayGMT(Clock), "20261216000000");
  EXPECT_EQ(Effective("20261216000000", Clock), "20261216000000");
}

TEST(DaysInMonthTest, GregorianLengths) {
  // Lengths for a year without a leap day, indexed from 0, hence M - 1 below.
  const int Common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int M = 1; M <= 12; ++M) EXPECT_EQ(DaysInMonth(2023, M), Common[M - 1]) << M;
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
}

}  // namespace

TEST(StartOfTodayCache, FollowsTheClockAcrossMidnight) {
  cFakeClock Clock(1734307199);  // 2024-12-15 23:59:59 UTC
  cStartOfToday Today;
  EXPECT_EQ(Today.Get(Clock), "20241215000000");
  Clock.Advance(1);
  EXPECT_EQ(Today.Get(Clock), "20241216000000");
  // The clock now jumps back by decades. The cache must rebuild whenever the day differs, not just
  // when it grows: two whole days after 1 January 1970 is 3 January, and the 5 seconds are
  // dropped.
  Clock.Set(86400 * 2 + 5);
  EXPECT_EQ(Today.Get(Clock), "19700103000000");
}
