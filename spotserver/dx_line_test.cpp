/*
 * Compares the lines and comments made from hand-built spots with exact texts. Spot gives a full
 * set of facts and With changes single fields of it, so a case states just what matters to it. The
 * table checks whole DX cluster lines and their columns; the tests after it take frequency
 * rounding, the time column, comment shortening, the CC-Cluster line and the choice of day one by
 * one.
 */
#include "spotserver/dx_line.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// 2027-01-03 14:23:30 UTC.
constexpr double Afternoon = 1798986210;

// The default facts make the comment "CW 17dB 23WPM YOU:C,WAS THEY:T", exactly the 30 characters
// of its field: a case that lengthens it or takes room from it makes it shorten.
cSpotFacts Spot(std::string Spotter, double Frequency, std::string Call,
                std::vector<std::string> Goals = {"C", "WAS"},
                std::vector<std::string> Targets = {"T"}) {
  cSpotFacts S;
  S.Spotter = std::move(Spotter);
  S.Frequency = Frequency;
  S.CallSign = std::move(Call);
  S.Zulu = "1423Z";
  S.dB = 17;
  S.WPM = 23;
  S.Goals = std::move(Goals);
  S.Targets = std::move(Targets);
  return S;
}

// Works on its own copy, so a case can set fields Spot has no parameter for within one expression.
template <typename tChange>
cSpotFacts With(cSpotFacts S, tChange Change) {
  Change(S);
  return S;
}

struct cLineCase {
  const char* Name;
  cSpotFacts Facts;
  std::string Line;
};

class DxLineLayout : public testing::TestWithParam<cLineCase> {};

TEST_P(DxLineLayout, KeepsTheColumnsParsersReadFrom) {
  const std::string Line = DxLine(GetParam().Facts);
  EXPECT_EQ(Line, GetParam().Line);
  // 16 columns before the frequency, 8 for it, 2 blanks, 12 for the call, a blank, 30 for the
  // comment, a blank and 5 for the time make 75. It is an ASSERT because the indexing below needs
  // a line of that length.
  ASSERT_EQ(Line.size(), 75u);
  // The frequency ends in column 24, the call starts in column 27, the time
  // is the last five.
  EXPECT_NE(Line[23], ' ');
  EXPECT_EQ(Line.substr(24, 2), "  ");
  EXPECT_NE(Line[26], ' ');
  EXPECT_EQ(Line.back(), 'Z');
}

// A call of 13 characters leaves the comment 29, so its 30 lose the mode; the call of 45 is cut to
// 42, which leaves the comment none. 999999.94 is still written in tenths, while 999999.95 would
// round up into a ninth column and so goes to whole kHz.
INSTANTIATE_TEST_SUITE_P(
    Cases, DxLineLayout,
    testing::Values(
        cLineCase{"Example", Spot("K1TTT", 14052.1, "W1AW"),
                  "DX de K1TTT:     14052.1  W1AW         CW 17dB 23WPM YOU:C,WAS THEY:T 1423Z"},
        cLineCase{"SpotterSuffixesGo", Spot("KM3T-2", 1812.5, "K3LR", {"C"}, {}),
                  "DX de KM3T:       1812.5  K3LR         CW 17dB 23WPM YOU:C            1423Z"},
        cLineCase{"LongSpotterIsCut", Spot("EA8/DF4UE", 3554.0, "VE3/W1ABCD/P", {}, {"T", "S"}),
                  "DX de EA8/DF4U:   3554.0  VE3/W1ABCD/P CW 17dB 23WPM THEY:T,S         1423Z"},
        cLineCase{"CallOverTwelveTakesFromTheComment", Spot("K1TTT", 14052.1, "VE3/W1ABCDE/P"),
                  "DX de K1TTT:     14052.1  VE3/W1ABCDE/P 17dB 23WPM YOU:C,WAS THEY:T   1423Z"},
        cLineCase{"SixDigits", Spot("DK9IP", 144050.0, "OH0M", {}, {}),
                  "DX de DK9IP:    144050.0  OH0M         CW 17dB 23WPM                  1423Z"},
        cLineCase{"SevenDigitsInWholeKilohertz", Spot("DK9IP", 1296100.3, "OH0M", {}, {}),
                  "DX de DK9IP:     1296100  OH0M         CW 17dB 23WPM                  1423Z"},
        cLineCase{"TenGigahertz", Spot("DK9IP", 10368100.7, "OH0M", {}, {}),
                  "DX de DK9IP:    10368101  OH0M         CW 17dB 23WPM                  1423Z"},
        cLineCase{"JustBelowOneGigahertz",
                  With(Spot("DK9IP", 999999.94, "OH0M", {}, {}), [](cSpotFacts& S) { S.dB = -3; }),
                  "DX de DK9IP:    999999.9  OH0M         CW -3dB 23WPM                  1423Z"},
        cLineCase{"RoundedUpToOneGigahertz", Spot("DK9IP", 999999.95, "OH0M", {}, {}),
                  "DX de DK9IP:     1000000  OH0M         CW 17dB 23WPM                  1423Z"},
        cLineCase{"CallOfFortyTwoLeavesNoComment", Spot("DK9IP", 14052.1, std::string(45, 'A')),
                  "DX de DK9IP:     14052.1  AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA  1423Z"},
        cLineCase{"ShortenedComment",
                  With(Spot("K1TTT", 7030.5, "W1AW", {"C", "T", "S", "WAS", "WAS-C", "WAS-T"},
                            {"C", "T", "Tx8", "S"}),
                       [](cSpotFacts& S) {
                         // A fast sender's speed stays, so after the mode and the signal the
                         // awards go: 47 characters with them all, 29 once three goals and two
                         // targets are left.
                         S.WPM = 35;
                         S.Fast = true;
                       }),
                  "DX de K1TTT:      7030.5  W1AW         35WPM! YOU:C,T,S.. THEY:C,T..  1423Z"},
        cLineCase{"FriendAndWarning",
                  With(Spot("K1TTT", 7045.0, "W1AW", {"C"}, {}),
                       [](cSpotFacts& S) {
                         // With both words the report is 35 characters; without the mode it is 32,
                         // and without the signal too it is 27.
                         S.Friend = true;
                         S.OffFrequency = true;
                       }),
                  "DX de K1TTT:      7045.0  W1AW         23WPM YOU:C friend OFF-QRG!    1423Z"},
        cLineCase{"NoSpeedKnown",
                  With(Spot("K1TTT", 7030.5, "Q5Z/9", {"Q5Z/9 (40m)"}, {}),
                       [](cSpotFacts& S) { S.WPM = 0; }),
                  "DX de K1TTT:      7030.5  Q5Z/9        CW 17dB YOU:Q5Z/9(40m)         1423Z"},
        cLineCase{"NothingOutsideAscii",
                  With(Spot("K1T\xc3\xa9TT", 14052.1, "W1\xc3\xa9" "AW", {"C\xe2\x80\xae"}, {}),
                       [](cSpotFacts& S) { S.Zulu = "14\xc3\xa9" "23Z"; }),
                  "DX de K1TTT:     14052.1  W1AW         CW 17dB 23WPM YOU:C            1423Z"}),
    [](const testing::TestParamInfo<cLineCase>& Info) { return Info.param.Name; });

TEST(DxLine, RoundsTheFrequencyAsItIsHeld) {
  // Tenths of the value held, which for "7030.45" is a little below the
  // half; an exact half (3500.25) goes to the even tenth.
  const std::pair<double, const char*> Cases[] = {
      {7030.45, "  7030.4"}, {14052.05, " 14052.0"}, {3500.25, "  3500.2"}, {0.25, "     0.2"},
      {0.04, "     0.0"},    {28074.96, " 28075.0"}, {7000, "  7000.0"},    {1812.55, "  1812.5"}};
  // 28074.96 is 280749.6 tenths, so rounding up carries into the whole kHz.
  for (const auto& [Frequency, Columns] : Cases)
    EXPECT_EQ(DxLine(Spot("K1TTT", Frequency, "W1AW")).substr(16, 8), Columns) << Frequency;
}

TEST(DxLine, TimeTakesFiveColumns) {
  EXPECT_EQ(DxLine(With(Spot("K1TTT", 14052.1, "W1AW", {}, {}), [](cSpotFacts& S) { S.Zulu = "9Z"; })),
            "DX de K1TTT:     14052.1  W1AW         CW 17dB 23WPM                  9Z   ");
  EXPECT_EQ(
      DxLine(With(Spot("K1TTT", 14052.1, "W1AW", {}, {}), [](cSpotFacts& S) { S.Zulu = "142359Z"; })),
      "DX de K1TTT:     14052.1  W1AW         CW 17dB 23WPM                  14235");
}

TEST(SpotComment, FitsTheWidthItIsGiven) {
  const cSpotFacts S = Spot("K1TTT", 14052.1, "W1AW");
  EXPECT_EQ(SpotComment(S), "CW 17dB 23WPM YOU:C,WAS THEY:T");
  // With the speed it would be 22 characters; without it, 16.
  EXPECT_EQ(SpotComment(S, 20), "YOU:C,WAS THEY:T");
  // The marks of awards left out go before anything is cut.
  EXPECT_EQ(SpotComment(S, 14), "YOU:C.. THEY:T");
  // The two dots made it 14; without them it is just 12.
  EXPECT_EQ(SpotComment(S, 12), "YOU:C THEY:T");
  const cSpotFacts Long = Spot("K1TTT", 7045.0, "W1AW", {"P(new +1234)"}, {"T"});
  // The blank inside the award is not counted: this is 28 characters, and the signal would make it
  // 33.
  EXPECT_EQ(SpotComment(Long), "23WPM YOU:P(new+1234) THEY:T");
  // What even one award of each cannot fit is cut.
  EXPECT_EQ(SpotComment(S, 5), "YOU:C");
}

// The frequency keeps its tenth from 1 GHz up too, unlike in the DX cluster line, as no column
// bounds it here.
TEST(CcLine, CarriesTheFieldsBetweenCarets) {
  EXPECT_EQ(CcLine(Spot("K1TTT", 14052.1, "W1AW"), Afternoon),
            "CC11^14052.1^W1AW^3-Jan-2027^1423Z^CW 17dB 23WPM YOU:C,WAS THEY:T^K1TTT-#^^^"
            "SPOTWATCH^^^^^^^^^^^");
  // A caret in a text would move every field after it.
  EXPECT_EQ(CcLine(Spot("K1^TTT", 1296100.3, "W1^AW", {}, {}), Afternoon),
            "CC11^1296100.3^W1AW^3-Jan-2027^1423Z^CW 17dB 23WPM^K1TTT-#^^^SPOTWATCH^^^^^^^^^^^");
}

TEST(SpotDate, IsTheDayNearestToTheMoment) {
  EXPECT_EQ(SpotDate("1423Z", Afternoon), "3-Jan-2027");
  EXPECT_EQ(SpotDate("1423Z", Afternoon, true), "03-Jan-2027");
  // 2027-01-04 00:01 UTC: a spot of 2359Z was of the day before.
  EXPECT_EQ(SpotDate("2359Z", 1799020860), "3-Jan-2027");
  // The same minute as the moment, so the day stays; 2359Z above is 1438 minutes ahead of it, over
  // the 720 that move the day back.
  EXPECT_EQ(SpotDate("0001Z", 1799020860), "4-Jan-2027");
  // 2027-01-01 00:00:30 UTC, across the year.
  EXPECT_EQ(SpotDate("2358Z", 1798761630), "31-Dec-2026");
  // Without a time to read, the day is the moment's own.
  EXPECT_EQ(SpotDate("", 1798761630), "1-Jan-2027");
}

}  // namespace
