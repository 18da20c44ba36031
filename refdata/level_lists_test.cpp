/*
 * Checks the award parsers of cQVRA on literal text, with no context, network or clock. XFactor is
 * tested alone first because both list formats rely on it: ParseLevelList maps member numbers to
 * its result, and ParseRoster maps callsigns to it. The level list tests share a fixture that
 * fixes today's date and collects notices and malformed lines, while the roster tests pass their
 * own cMalformedLines. In both formats a bad entry is skipped and counted, and reading goes on.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "refdata/qvra.h"

namespace {

TEST(XFactor, ReadsTheNumberAfterTheFirstLetterOfTheSecondPart) {
  // A text without a space gives 1 at once, even when empty or holding a tab. Otherwise it must
  // split into exactly two parts, and the second loses its first character, whatever it is, before
  // being read as a number: "1234 X6" gives 6, "1234 xx" leaves "x" and fails. So " 1234" fails,
  // having a space but one part. Numbers outside 32 bits give no value.
  const std::pair<const char*, std::optional<int>> Cases[] = {
      {"1234", 1},        {"1234 x2", 2},      {"1234 x10", 10},  {"1234   x3", 3},
      {"1234\tx3", 1},  // no space, so no X part
      {"1234 \tx4", 4},   {" 1234 x5 ", 5},    {"1234 X6", 6},    {"1234 x0", 0},
      {"", 1},            {"1234 x", std::nullopt},   {"1234 xx", std::nullopt},
      {"1234 x3 x4", std::nullopt},             {" 1234", std::nullopt},
      {"1234 ", std::nullopt},                  {"1234 x3.5", std::nullopt},
      {"1234 x99999999999", std::nullopt},
  };
  for (const auto& [Cert, Expected] : Cases) {
    SCOPED_TRACE(Cert);
    EXPECT_EQ(cQVRA::XFactor(Cert), Expected);
  }
}

// ---------------------------------------------------------------- level lists

class LevelList : public ::testing::Test {
 protected:
  // Dates are compared as text of year, month, day and time, so 16 Mar 2024, "20240316000000",
  // sorts after this and counts as future.
  static constexpr const char* Today = "20240315000000";
  std::ostringstream Out;
  // Out and Bad gather over all Parse calls in one test; a test that parses twice must clear what
  // it wants to compare afresh.
  cMalformedLines Bad;

  cLevelMap Parse(const std::string& Type, const std::string& Lines) {
    return cQVRA::ParseLevelList("Cert|Call|Number|Name|City|SPC|Effective|Endorsements\n" + Lines,
                                 Type, Today, Out, Bad);
  }
};

TEST_F(LevelList, StoresTheXFactorUnderTheMemberNumber) {
  // Lines may end in LF, CR LF or a lone CR. An empty effective date counts as in force, so
  // K4JKL's line replaces the level of member 1 with 2. The number is stored untrimmed, as " 5 ",
  // and the white space after the last line is cut before splitting.
  cLevelMap Levels = Parse("Centurion",
                           "100|K1ABC|1|Alice|Boston|MA|1 Feb 2016|\n"
                           "200 x3|N2DEF|2|Bob|Albany|NY|1 Jan 2020|Cx2: 1 Jun 2019\r\n"
                           "300 x10|W3GHI|3|Carl|Erie|PA|15 Mar 2024|\r"
                           "400 x2|K4JKL|1|Dana|Macon|GA||\n"  // a later line wins
                           "500|K5MNO| 5 |Eve|Waco|TX||   \n\n \t");
  EXPECT_EQ(Levels, (cLevelMap{{"1", 2}, {"2", 3}, {"3", 10}, {" 5 ", 1}}));
  EXPECT_EQ(Out.str(), "");  // in force from the start of today: no notice
  EXPECT_EQ(Bad.Count, 0);
}

// A future award is stored with its level right away as well as announced. The *Tx8 mark on the
// second line has no effect on this list.
TEST_F(LevelList, AnnouncesAwardsThatTakeEffectLater) {
  cLevelMap Levels = Parse("Centurion",
                           "100|K1ABC|1|Alice|Boston|MA|16 Mar 2024|\n"
                           "200 x2|N2DEF|2|Bob|Albany|NY|1 Jan 2025|*Tx8: 16 Mar 2024\n");
  EXPECT_EQ(Levels, (cLevelMap{{"1", 1}, {"2", 2}}));
  EXPECT_EQ(Out.str(),
            "  FYI: Brand new Centurion, K1ABC, will be effective 00:00Z 16 Mar 2024\n"
            "  FYI: Brand new Centurion, N2DEF, will be effective 00:00Z 1 Jan 2025\n");
}

TEST_F(LevelList, TheTx8EndorsementIsAnnouncedOnlyOnTheTribuneList) {
  // With today at 15 Mar, the first line's Tx8 date is a day ahead and is announced, while the
  // third line's is today and is not. The mark is matched by exact case, so "*tx8: " is ignored.
  // Lines with a future effective date give the award notice and their endorsements stay unread.
  const std::string Lines =
      "10 x8|K1ABC|1|Alice|Boston|MA|1 Jan 2020|Tx5: 1 Jan 2023 *Tx8: 16 Mar 2024\n"
      "11 x2|N2DEF|2|Bob|Albany|NY|16 Mar 2024|*Tx8: 17 Mar 2024\n"
      "12 x8|W3GHI|3|Carl|Erie|PA|1 Jan 2020|*Tx8: 15 Mar 2024\n"
      "13 x8|K4JKL|4|Dana|Macon|GA|1 Jan 2020|*tx8: 16 Mar 2024\n"
      // Not yet in force: announced whatever its endorsements hold.
      "14 x3|K5MNO|5|Eve|Waco|TX|17 Mar 2024|*Tx8: some day\n";
  cLevelMap Levels = Parse("Tribune", Lines);
  EXPECT_EQ(Levels, (cLevelMap{{"1", 8}, {"2", 2}, {"3", 8}, {"4", 8}, {"5", 3}}));
  EXPECT_EQ(Out.str(),
            "  FYI: Brand new Tx8, K1ABC, will be effective 00:00Z 16 Mar 2024\n"
            "  FYI: Brand new Tribune, N2DEF, will be effective 00:00Z 16 Mar 2024\n"
            "  FYI: Brand new Tribune, K5MNO, will be effective 00:00Z 17 Mar 2024\n");
  EXPECT_EQ(Bad.Count, 0);
  Out.str("");
  Parse("Senator", Lines);
  EXPECT_EQ(Out.str(),
            "  FYI: Brand new Senator, N2DEF, will be effective 00:00Z 16 Mar 2024\n"
            "  FYI: Brand new Senator, K5MNO, will be effective 00:00Z 17 Mar 2024\n");
}

TEST_F(LevelList, MalformedLinesAreSkippedAndCounted) {
  cLevelMap Levels = Parse("Tribune",
                           "1|K1ABC|1|Alice|Boston|MA|1 Feb 2016|\n"          // 2: good
                           "2|N2DEF|2|Bob|Albany|NY|1 Feb 2016\n"             // 3: 7 fields
                           "3|W3GHI|3|Carl|Erie|PA|1 Feb 2016||\n"            // 4: 9 fields
                           "4 y|K4JKL|4|Dana|Macon|GA|1 Feb 2016|\n"          // 5: X part
                           "5 x2 x3|K5MNO|5|Eve|Waco|TX|1 Feb 2016|\n"        // 6: three parts
                           "6|K6PQR|6|Jos\xc3\xa9|Napa|CA|1 Feb 2016|\n"      // 7: not ASCII
                           "7|K7STU|7|Gil|Bend|OR|1 Febr 2016|\n"             // 8: month
                           "8|K8VWX|8|Hal|Kent|OH|1 Feb 2016|*Tx8: soon\n"    // 9: Tx8 date
                           "9 x4|K9YZA|9|Ian|Flint|MI|16 Mar 2024|\n");       // 10: good
  EXPECT_EQ(Levels, (cLevelMap{{"1", 1}, {"9", 4}}));
  EXPECT_EQ(Bad.Count, 7);
  EXPECT_EQ(Bad.FirstLine, 3);
  EXPECT_EQ(Out.str(), "  FYI: Brand new Tribune, K9YZA, will be effective 00:00Z 16 Mar 2024\n");
}

// -------------------------------------------------------------------- rosters

TEST(Roster, ReadsRowsAfterTheHeadingWithTagsInAnyCase) {
  cMalformedLines Bad;
  // Cells are kept as found, with spaces and inner tags, and a third cell is not looked at. "2\n
  // x3" splits at any white space and gives 3. K1ABC appears twice and its later row wins with 7.
  cLevelMap Levels = cQVRA::ParseRoster(
      "<html><body><TABLE>\n"
      "<tr><td>9 x9</td><td>HEADING</td></tr>\n"  // the first row never counts
      "<tr class=\"odd\"><td>1</td><td>K1ABC</td><td>Alice</td></tr>\n"
      "<TR\n  class=\"even\"><TD align=\"left\">2\n x3</td><Td>N2DEF</tD></Tr>\n"
      "<tr><td>3 x2</td><td> W3GHI </td></tr>\n"
      "<tr><td>4</td><td><b>K4JKL</b></td></tr>\n"
      "<tr><td>5 x7</td>\n<td>K1ABC</td>\n</tr>\n"
      "</TABLE></body></html>\n",
      Bad);
  EXPECT_EQ(Levels,
            (cLevelMap{{"K1ABC", 7}, {"N2DEF", 3}, {" W3GHI ", 2}, {"<b>K4JKL</b>", 1}}));
  EXPECT_EQ(Bad.Count, 0);
}

TEST(Roster, RowsWithoutTwoCellsOrWithABadXPartAreCounted) {
  cMalformedLines Bad;
  cLevelMap Levels = cQVRA::ParseRoster(
      "<table>\n"
      "<tr><th>Cert</th><th>Call</th></tr>\n"
      "<tr><td>1</td><td>K1ABC</td></tr>\n"
      "<tr><td>2</td></tr>\n"                 // line 4
      "<tr><td>3 y</td><td>W3GHI</td></tr>\n"  // line 5
      "<tr>\r\n<td>4 x2</td><td>K4JKL</td></tr>\r\n"
      "<tr><td>5 x2 x3</td><td>K5MNO</td></tr>\r"  // line 8
      "<tr><td>6</td><td>K6PQR</td>\n"           // no </tr> left: the end
      "</table>",
      Bad);
  EXPECT_EQ(Levels, (cLevelMap{{"K1ABC", 1}, {"K4JKL", 2}}));
  EXPECT_EQ(Bad.Count, 3);
  EXPECT_EQ(Bad.FirstLine, 4);
}

TEST(Roster, AnEmptyOrTaglessPageGivesNothing) {
  cMalformedLines Bad;
  EXPECT_TRUE(cQVRA::ParseRoster("", Bad).empty());
  EXPECT_TRUE(cQVRA::ParseRoster("<html>no table today</html>", Bad).empty());
  // A single complete row is taken as the heading, so it gives no entry and no malformed line.
  EXPECT_TRUE(cQVRA::ParseRoster("<tr><td>1</td><td>K1ABC</td></tr>", Bad).empty());
  EXPECT_EQ(Bad.Count, 0);
}

}  // namespace
