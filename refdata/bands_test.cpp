/*
 * Checks the frequency rules and the sprint calendar against tables of cases, most of them placed
 * on an edge or just beyond it. A loop feeds each row to the function under test, and SCOPED_TRACE
 * adds the row to a failure message, since the line number alone would not tell which row failed.
 * The expected limits are written out again here because the tables in the code are private to
 * their own source file. A change to a range, a calling frequency or a sprint rule therefore has
 * to be made in both places.
 */
#include <gtest/gtest.h>

#include "refdata/qvra.h"

namespace {

// Small enough that a limit plus Step stays inside the narrowest range, 10100 to 10150, and large
// enough not to be lost in rounding at 54000.
constexpr double Step = 0.01;  // just beyond an edge

// Where two calling frequencies share a band, the rows also probe the gap between them: 14050
// reaches up to 14060 and 14114 down to 14104, so 14064 is off. The 60 m rows show that a
// tolerance of 10 does not widen that range.
TEST(IsOnQvraFrequency, WithinTheToleranceOfACallingFrequencyOrOn60m) {
  const struct {
    double Frequency, Tolerance;
    bool Expected;
  } Cases[] = {
      {1803, 10, true},          {1803 - Step, 10, false}, {1823, 10, true},
      {1823 + Step, 10, false},  {3520, 10, true},         {3520 - Step, 10, false},
      {3540, 10, true},          {3540 + Step, 10, true},  // the 3550 range begins there
      {3560, 10, true},          {3560 + Step, 10, false}, {5330.5, 10, true},
      {5330.5 - Step, 10, false}, {5406.5, 10, true},      {5406.5 + Step, 10, false},
      {5405.5, 0, true},         {7045, 10, true},         {7065 + Step, 10, false},
      {7110 - Step, 10, false},  {7130, 10, true},         {10110, 10, true},
      {10130 + Step, 10, false}, {14040, 10, true},        {14060, 10, true},
      {14064, 10, false},        {14104, 10, true},        {14124 + Step, 10, false},
      {18070, 10, true},         {18090 + Step, 10, false}, {21040, 10, true},
      {21124, 10, true},         {21087, 10, false},       {24900, 10, true},
      {24920 + Step, 10, false}, {28040 - Step, 10, false}, {28124, 10, true},
      {50080, 10, true},         {50100, 10, true},        {50100 + Step, 10, false},
      {14050, 0, true},          {14050 + Step, 0, false}, {14045, 5, true},
      {14044, 5, false},         {0, 10, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Frequency << " +/- " << C.Tolerance);
    EXPECT_EQ(cQVRA::IsOnQvraFrequency(C.Frequency, C.Tolerance), C.Expected);
  }
  // 7125 is 5 above the calling frequency 7120 and 7135 is 15 above it, so the default must lie
  // between those distances.
  EXPECT_TRUE(cQVRA::IsOnQvraFrequency(7125));  // default tolerance 10
  EXPECT_FALSE(cQVRA::IsOnQvraFrequency(7135));
}

// The two widest rows check the order of the table. 5000 at 5000 covers 0 to 10000 and so takes in
// 1813, giving 160; 8000 at 5000 starts at 3000, which leaves 1813 out and makes 80 the first
// match.
TEST(WhichBand, FirstBandWithACallingFrequencyInReach) {
  const struct {
    double Frequency, Tolerance;
    std::optional<int> Band;
  } Cases[] = {
      {1813, 10, 160},       {1823 + Step, 10, std::nullopt},
      {3540, 10, 80},        {3520 - Step, 10, std::nullopt},
      {5350, 10, std::nullopt},  // 60 m has no calling frequency
      {5406, 10, std::nullopt},  {7045, 10, 40},  {7130, 10, 40},
      {10110, 10, 30},       {14064, 10, std::nullopt},  // between 14050 and 14114
      {14124, 10, 20},       {18090, 10, 17},  {21040, 10, 15},  {21124 + Step, 10, std::nullopt},
      {24910, 10, 12},       {28040, 10, 10},  {28124, 10, 10},  {50100, 10, 6},
      {50100 + Step, 10, std::nullopt},
      {14060, 0, std::nullopt},  {14114, 0, 20},
      {5000, 5000, 160},  // the bands are tried in table order
      {8000, 5000, 80},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Frequency << " +/- " << C.Tolerance);
    EXPECT_EQ(cQVRA::WhichBand(C.Frequency, C.Tolerance), C.Band);
  }
  // 3540 is exactly 10 from both 3530 and 3550, and the next line goes 10.01 beyond 3550. Together
  // they hold the default tolerance to 10 more tightly than 7125 and 7135 do.
  EXPECT_EQ(cQVRA::WhichBand(3540), 80);
  EXPECT_EQ(cQVRA::WhichBand(3560 + Step), std::nullopt);
}

// The band limits of the two range tables: (band, lower, upper).
struct cLimits {
  // Whether Lower and Upper themselves belong to the band is up to the test: WhichArrlBand leaves
  // them out, IsInBANDS takes them in.
  int Band;
  double Lower, Upper;
};

TEST(WhichArrlBand, OpenRangesWithoutSixtyMetres) {
  const cLimits Limits[] = {
      {160, 1800, 2000},  {80, 3500, 3600},   {40, 7000, 7125},   {30, 10100, 10150},
      {20, 14000, 14150}, {17, 18068, 18168}, {15, 21000, 21450}, {12, 24890, 24990},
      {10, 28000, 29700}, {6, 50000, 54000},
  };
  for (const cLimits& L : Limits) {
    SCOPED_TRACE(L.Band);
    // The limit itself must fail and the next step inward must pass: 1800 gives no band, 1800.01
    // gives 160.
    EXPECT_EQ(cQVRA::WhichArrlBand(L.Lower), std::nullopt);
    EXPECT_EQ(cQVRA::WhichArrlBand(L.Lower + Step), L.Band);
    EXPECT_EQ(cQVRA::WhichArrlBand((L.Lower + L.Upper) / 2), L.Band);
    EXPECT_EQ(cQVRA::WhichArrlBand(L.Upper - Step), L.Band);
    EXPECT_EQ(cQVRA::WhichArrlBand(L.Upper), std::nullopt);
  }
  // Inside the user's 60 m range, but the special-event table has no row for that band.
  EXPECT_EQ(cQVRA::WhichArrlBand(5360), std::nullopt);
  EXPECT_EQ(cQVRA::WhichArrlBand(7200), std::nullopt);  // 40 m, but above 7125
  // Accepted here because this table runs to 54000; the user's 6 m band ends at 50100.
  EXPECT_EQ(cQVRA::WhichArrlBand(52000), 6);
  EXPECT_EQ(cQVRA::WhichArrlBand(std::nullopt), std::nullopt);
}

// Each range is tried with its own band listed, with all the others listed and with none, so both
// the limits and the filter by BANDS are covered.
TEST(IsInBANDS, ClosedRangesOfTheUsersBands) {
  const cLimits Limits[] = {
      {160, 1800, 2000},  {80, 3500, 4000},   {60, 5329.0, 5405.0}, {40, 7000, 7300},
      {30, 10100, 10150}, {20, 14000, 14350}, {17, 18068, 18168},   {15, 21000, 21450},
      {12, 24890, 24990}, {10, 28000, 29700}, {6, 50000, 50100},
  };
  for (const cLimits& L : Limits) {
    SCOPED_TRACE(L.Band);
    // With a single band listed, a true answer can come from no other row.
    const std::vector<int> Only{L.Band};
    EXPECT_FALSE(IsInBANDS(L.Lower - Step, Only));
    EXPECT_TRUE(IsInBANDS(L.Lower, Only));
    EXPECT_TRUE(IsInBANDS(L.Upper, Only));
    EXPECT_FALSE(IsInBANDS(L.Upper + Step, Only));
    // Every other band leaves it out.
    std::vector<int> Others;
    // The list now holds every band but the one under test, so 7000 must fail although it lies in
    // the 40 m range.
    for (const cLimits& O : Limits)
      if (O.Band != L.Band) Others.push_back(O.Band);
    EXPECT_FALSE(IsInBANDS(L.Lower, Others));
    EXPECT_FALSE(IsInBANDS(L.Upper, {}));
  }
  // Listing every band of the user's table leaves the range as the only reason for a false answer.
  const std::vector<int> All{160, 80, 60, 40, 30, 20, 17, 15, 12, 10, 6};
  EXPECT_FALSE(IsInBANDS(5406, All));  // a club frequency on 60 m, but outside the band
  EXPECT_TRUE(cQVRA::IsOnQvraFrequency(5406));
  EXPECT_FALSE(IsInBANDS(52000, All));
  // 7100 lies in the 40 m range, but neither number names a band in the table, so they match
  // nothing and raise no error.
  EXPECT_FALSE(IsInBANDS(7100, {99, 41}));
}

// 14050 and 7055 are calling frequencies themselves, so their rows fail because of the band and
// not the distance.
TEST(IsOnWarcFrequency, OnlyThirtySeventeenAndTwelveMetres) {
  const struct {
    double Frequency, Tolerance;
    bool Expected;
  } Cases[] = {
      {10110, 10, true},         {10130, 10, true},   {10130 + Step, 10, false},
      {10110 - Step, 10, false}, {18070, 10, true},   {18090, 10, true},
      {18090 + Step, 10, false}, {24900, 10, true},   {24920, 10, true},
      {24900 - Step, 10, false}, {14050, 10, false},  {7055, 10, false},
      {10120, 0, true},          {10120 + Step, 0, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Frequency << " +/- " << C.Tolerance);
    EXPECT_EQ(cQVRA::IsOnWarcFrequency(C.Frequency, C.Tolerance), C.Expected);
  }
}

// ------------------------------------------------------------- sprint calendar

struct cMonthCase {
  const char* FirstDay;  // weekday of day 1
  int Year, Month;
  // Fourteen digits each: year, month, day, hour, minute, second. 20240113120000 is noon on 13
  // January 2024.
  const char *WesStart, *WesEnd, *QvsStart, *QvsEnd, *QvseStart, *QvseEnd;
};

// The weekday of day 1 decides where the sprint days fall, so seven months cover the cases,
// extremes included. A Monday start puts the weekend sprint latest, on the 13th, and a Sunday
// start earliest, on the 7th; a Wednesday start puts the midweek sprint on the 29th, a Tuesday
// start on the 23rd.
TEST(SprintCalendar, WindowsForMonthsStartingOnEachWeekday) {
  const cMonthCase Cases[] = {
      {"Mon", 2024, 1, "20240113120000", "20240114235959", "20240124000000", "20240124020000",
       "20240104200000", "20240104220000"},
      {"Tue", 2024, 10, "20241012120000", "20241013235959", "20241023000000", "20241023020000",
       "20241003200000", "20241003220000"},
      {"Wed", 2024, 5, "20240511120000", "20240512235959", "20240529000000", "20240529020000",
       "20240502200000", "20240502220000"},
      {"Thu", 2024, 2, "20240210120000", "20240211235959", "20240228000000", "20240228020000",
       "20240208200000", "20240208220000"},
      {"Fri", 2024, 3, "20240309120000", "20240310235959", "20240327000000", "20240327020000",
       "20240307200000", "20240307220000"},
      {"Sat", 2024, 6, "20240608120000", "20240609235959", "20240626000000", "20240626020000",
       "20240606200000", "20240606220000"},
      {"Sun", 2024, 9, "20240907120000", "20240908235959", "20240925000000", "20240925020000",
       "20240905200000", "20240905220000"},
  };
  for (const cMonthCase& C : Cases) {
    // A failure then names the weekday the month starts on, which is what sets the rows apart.
    SCOPED_TRACE(C.FirstDay);
    auto Wes = cQVRA::WES(C.Year, C.Month);
    auto Qvs = cQVRA::QVS(C.Year, C.Month);
    auto Qvse = cQVRA::QVSE(C.Year, C.Month);
    EXPECT_EQ(Wes.first.Text(), C.WesStart);
    EXPECT_EQ(Wes.second.Text(), C.WesEnd);
    EXPECT_EQ(Qvs.first.Text(), C.QvsStart);
    EXPECT_EQ(Qvs.second.Text(), C.QvsEnd);
    EXPECT_EQ(Qvse.first.Text(), C.QvseStart);
    EXPECT_EQ(Qvse.second.Text(), C.QvseEnd);
  }
}

// The 12-digit rows depend on comparing as text. 202406081200 is a prefix of the start
// 20240608120000 and so sorts before it, outside the window; 202406092359 is a prefix of the end
// and sorts before that, inside it.
TEST(DuringSprint, BothEndsIncludedAndComparedAsText) {
  const std::pair<const char*, bool> Cases[] = {
      // The weekend sprint of June 2024: Saturday 8th 12:00 to Sunday 9th 23:59:59.
      {"20240608115959", false},
      {"20240608120000", true},
      {"20240609235959", true},
      {"20240610000000", false},
      {"202406081200", false},  // a 12-digit time sorts before the 14-digit start
      {"202406081201", true},
      {"202406092359", true},
      // The midweek sprint: Wednesday 26th, 00:00 to 02:00.
      {"20240625235959", false},
      {"20240626000000", true},
      {"20240626020000", true},
      {"20240626020001", false},
      // The European sprint: Thursday 6th, 20:00 to 22:00.
      {"20240606195959", false},
      {"20240606200000", true},
      {"20240606220000", true},
      {"20240606220001", false},
      {"20240615120000", false},
      // The same days in another month are not sprints there.
      {"20240708130000", false},
  };
  for (const auto& [Moment, Expected] : Cases) {
    SCOPED_TRACE(Moment);
    // The month inside the moment selects the windows: 20240708130000 is held against those of
    // July 2024, whose weekend sprint starts on the 13th.
    EXPECT_EQ(cQVRA::DuringSprint(cFastDateTime(Moment)), Expected);
  }
}

}  // namespace
