/*
 * Checks the spotter code from the inside out: first the grid square arithmetic, then the page
 * scanner and the directory built from it, then the printed listing. The helpers build nested
 * HTML, cells inside a row inside a page, so a case spells out only the part it is about. The
 * early tests call the functions on plain strings. The fixture at the end runs the whole path,
 * from an HTTP reply of a local server to the exact console text.
 */
#include "refdata/spotters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "base/clock.h"
#include "base/context.h"
#include "base/exit.h"
#include "testing/loopback_server.h"

namespace {

using cPairs = std::vector<std::pair<std::string, std::string>>;

// One spotter row of the status page.
std::string Row(const std::string& Call, const std::string& Grid) {
  // The class attribute ends in the marker text the scanner looks for, closing quote and bracket
  // included. The band cell has to end in a link, as the scanner needs "</a></td>" before the grid
  // cell.
  return "<tr class=\"online24h online7d total\">"
         "<td class=\"call\"><a href=\"/dxsd1.php?f=0&c=" +
         Call + "&t=dx\" target=\"_blank\">" + Call +
         "</a></td>\n"
         "  <td><a href=\"/x?b=20\">20m</a>, <a href=\"/x?b=40\">40m</a></td>\n"
         "  <td>" +
         Grid + "</td><td>online</td></tr>\n";
}

// The heading row stands before the marker, so it is scanned like the others, but it has no "<td"
// and yields nothing.
std::string Page(const std::string& Rows) {
  return "<html><table>\n<tr><th>Callsign</th><th>Bands</th><th>Grid</th></tr>\n" + Rows +
         "</table></html>\n\n";
}

// A marked row around the given cells.
std::string Marked(const std::string& Cells) {
  return "<tr class=\"online24h online7d total\">" + Cells + "</tr>\n";
}

// FN42 traced: F is 5 and 4 is the column digit, so the longitude is 5 * 20 - 180 + 4 * 2 + 1 =
// -71; N is 13 and 2 the row digit, so the latitude is 13 * 10 - 90 + 2 + 0.5 = 42.5.
TEST(Locator, CentreOfTheSquareOrSubsquare) {
  const struct {
    const char* Locator;
    double Latitude, Longitude;
  } Valid[] = {
      {"JJ00", 0.5, 1},
      {"AA00", -89.5, -179},
      {"JJ00AA", 1.0 / 48, 1.0 / 24},
      {"jj00aa", 1.0 / 48, 1.0 / 24},
      {"FN42", 42.5, -71},
      {"RR99XX", 89 + 23.0 / 24 + 1.0 / 48, 178 + 23.0 / 12 + 1.0 / 24},
      {"JJ00AAX", 0.5, 1},  // seven or more: the four-character square
      {"JJ00zz99", 0.5, 1},
  };
  for (const auto& C : Valid) {
    SCOPED_TRACE(C.Locator);
    auto LatLong = cSpotters::locator_to_latlong(C.Locator);
    // Fatal for this test, as the next lines dereference the result.
    ASSERT_TRUE(LatLong);
    EXPECT_DOUBLE_EQ(LatLong->first, C.Latitude);
    EXPECT_DOUBLE_EQ(LatLong->second, C.Longitude);
  }
  // Length counts characters, not bytes. Five are refused, while seven or more fall back to the
  // square. The two locators with an accented letter have four and six characters but more bytes,
  // and no byte of that letter passes a range check. " JJ00 " counts as six characters and fails
  // on its leading space.
  for (const char* Invalid : {"", "JJ0", "JJ00A", "SJ00", "JS00", "JJA0", "JJ0A", "JJ00AY",
                              "JJ00YA", "JJ00A1", " JJ00 ", "JJ00 ", "J\xc3\xa9"
                                                                   "00",
                              "JJ00a\xc3\xa9"}) {
    SCOPED_TRACE(Invalid);
    EXPECT_FALSE(cSpotters::locator_to_latlong(Invalid));
  }
}

TEST(Locator, GreatCircleDistances) {
  // One degree of latitude is 6371 * pi / 180 = 111.19 km; the next line spans ten degrees,
  // 1111.95 km or 690.93 miles.
  EXPECT_NEAR(*cSpotters::calculate_distance("JJ00", "JJ01"), 111.19, 0.01);
  EXPECT_NEAR(*cSpotters::calculate_distance("JJ00", "JK00") * 0.62137, 690.93, 0.01);
  EXPECT_DOUBLE_EQ(*cSpotters::calculate_distance("FN42", "FN42"), 0);
  // Squares 180 degrees of longitude apart at 0.5 degrees north: over the pole.
  EXPECT_NEAR(*cSpotters::calculate_distance("AJ00", "JJ00"), 6371 * 179 * std::numbers::pi / 180,
              0.01);
  EXPECT_FALSE(cSpotters::calculate_distance("JJ00", "JJ0"));
  // X lies past R, the last letter allowed in the first pair.
  EXPECT_FALSE(cSpotters::calculate_distance("XX88LL", "JJ00"));
}

// All 32400 squares are tried because rounding differs from pair to pair: only some of them may
// push the haversine term past 1, where an unclamped root would give NaN.
TEST(Locator, OppositeSquaresAreHalfTheEarthApart) {
  // Square (column, row) counted from AA00: the centre of square (C, R)
  // lies opposite the centre of (C + 90 mod 180, 179 - R).
  auto Square = [](int Column, int Row) {
    // Letters take the tens and digits the units, column before row: column 38, row 5 is "DA85".
    return std::string{static_cast<char>('A' + Column / 10), static_cast<char>('A' + Row / 10),
                       static_cast<char>('0' + Column % 10), static_cast<char>('0' + Row % 10)};
  };
  const double HalfWay = 6371 * std::numbers::pi;
  int Wrong = 0;
  for (int Column = 0; Column < 180; ++Column)
    for (int Row = 0; Row < 180; ++Row) {
      const std::string From = Square(Column, Row), To = Square((Column + 90) % 180, 179 - Row);
      std::optional<double> Km = cSpotters::calculate_distance(From, To);
      // The isfinite test is needed, as NaN compares false with both limits and would otherwise
      // pass.
      if (!Km || !std::isfinite(*Km) || *Km < 0 || std::abs(*Km - HalfWay) > 0.001) {
        // Names the first five bad pairs only; the count still covers them all.
        if (++Wrong <= 5) ADD_FAILURE() << From << " to " << To << ": " << Km.value_or(-1);
      }
    }
  EXPECT_EQ(Wrong, 0);

  // A spotter on the far side of the earth is far away, not nearby.
  cSpotters Spotters;
  // OJ05 is centred on 5.5 N 101 E and FI04 on 5.5 S 79 W, exactly opposite, so the distance is
  // half the circumference, 12436 whole miles.
  Spotters.ReadStatusPage(Page(Row("JA1AAA", "OJ05") + Row("W1AW", "FI04")), "FI04");
  EXPECT_EQ(Spotters.GetDistance("JA1AAA"), static_cast<long long>(HalfWay * 0.62137));
  EXPECT_EQ(Spotters.GetNearbySpotters(100),
            (std::vector<std::pair<std::string, long long>>{{"W1AW", 0}}));
}

// ------------------------------------------------------------ the status page

TEST(StatusPage, FindsCallsignAndGridInEachRow) {
  // The lower-case "qm" comes back as written: the scanner does not normalise grids, the locator
  // code ignores case later.
  EXPECT_EQ(ScanStatusPage(Page(Row("K1ABC", "FN42") + Row("DL1XYZ", "JO62qm"))),
            (cPairs{{"K1ABC", "FN42"}, {"DL1XYZ", "JO62qm"}}));
}

TEST(StatusPage, TheRunsBetweenTheFixedTextsAreAsShortAsTheWholeMatchAllows) {
  // The cases pin which closing text each run stops at. For K1N the first "</td>" is followed by
  // "</span>" and not by a cell, so the run goes on to the second. For K1T the tag run stops at
  // the ">" inside the title, which leaves the rest of the title in the callsign. For K1Y the
  // first "</a></td>" with a cell behind it belongs to K1Z, whose band cell is then taken as the
  // grid; K1Z itself is used up and not reported.
  const struct {
    const char* Name;
    std::string Cells;
    cPairs Expected;
  } Cases[] = {
      {"tags in any case over several lines",
       "<TD\nclass=x><A HREF=\"/DXSD1.PHP?F=1\">\n  k9xyz \n</A></Td>\n<td>\n<A>20</A></TD>\n"
       "<TD>EN52</td>",
       {{"k9xyz", "EN52"}}},
      {"a tag between the cell and the link",
       "<td><b><a href=\"/dxsd1.php?f=1\">K1B</a></b></td><td>20</a></td><td>FN42</td>",
       {{"K1B", "FN42"}}},
      {"a cell inside the callsign cell",
       "<td><a href=\"/dxsd1.php?f=1\">K1N</a><span><td>note</td></span></td> <td>20</a></td>"
       "<td>FN43</td>",
       {{"K1N", "FN43"}}},
      {"a '>' inside the link tag ends it",
       "<td><a href=\"/dxsd1.php?f=1\" title=\"a>b\">K1T</a></td><td>20</a></td><td>FN44</td>",
       {{"b\">K1T", "FN44"}}},
      {"the grid cell is not trimmed",
       "<td><a href=\"/dxsd1.php?f=1\">K1G</a></td><td>20</a></td><td> FN45 </td>",
       {{"K1G", " FN45 "}}},
      {"any one character before php, a multi-byte one too",
       "<td><a href=\"/dxsd1_php?f=1\">K1U</a></td><td>20</a></td><td>FN46</td>"
       "<td><a href=\"/dxsd1\xc2\xb7php?f=1\">K1V</a></td><td>20</a></td><td>FN47</td>",
       {{"K1U", "FN46"}, {"K1V", "FN47"}}},
      {"no character before php",
       "<td><a href=\"/dxsd1php?f=1\">K1W</a></td><td>20</a></td><td>FN48</td>", {}},
      {"a band cell that does not end in a link",
       "<td><a href=\"/dxsd1.php?f=1\">K1X</a></td><td></td><td>FN49</td>", {}},
      {"a band cell without a link takes the next one's end",
       "<td><a href=\"/dxsd1.php?f=1\">K1Y</a></td><td></td><td>FN50</td>"
       "<td><a href=\"/dxsd1.php?f=2\">K1Z</a></td><td>20</a></td><td>FN51</td>",
       {{"K1Y", "20</a>"}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ScanStatusPage(Page(Marked(C.Cells))), C.Expected);
  }
}

TEST(StatusPage, RowsAreCutOnlyWhileTheMarkerLiesAhead) {
  const std::string Unmarked =
      "<tr><td><a href=\"/dxsd1.php?f=1\">K1OLD</a></td><td>20</a></td><td>FN42</td></tr>\n";
  // An unmarked row before a marked one is read; one after the last is not.
  EXPECT_EQ(ScanStatusPage(Page(Unmarked + Row("K1ABC", "FN42"))),
            (cPairs{{"K1OLD", "FN42"}, {"K1ABC", "FN42"}}));
  // After the marked row the position is past the last marker, which ends the loop before the next
  // row is cut.
  EXPECT_EQ(ScanStatusPage(Page(Row("K1ABC", "FN42") + Unmarked)), (cPairs{{"K1ABC", "FN42"}}));
  EXPECT_EQ(ScanStatusPage(Page(Unmarked)), cPairs{});
  EXPECT_EQ(ScanStatusPage("online24h online7d total\"><td><a href=\"/dxsd1.php?f=1\">K1A</a>"
                           "</td><td>20</a></td><td>FN42</td>"),
            cPairs{});  // no </tr> left
  EXPECT_EQ(ScanStatusPage(""), cPairs{});
}

TEST(StatusPage, TheDirectoryKeepsPageOrderAndSkipsUnknownSquares) {
  cSpotters Spotters;
  // From JJ00, JJ01 is 69.09 miles and JK00 690.93, stored as 69 and 690 because the fraction is
  // cut, not rounded. D1 is the page's unknown square, while E1, with its untrimmed spaces, and F1
  // are no valid locators.
  Spotters.ReadStatusPage(Page(Row("A1", "JJ00") + Row("B1", "JJ01") + Row("C1", "JK00") +
                               Row("D1", "XX88LL") + Row("E1", " JJ01 ") + Row("F1", "ZZ00") +
                               Row("B1", "JJ00") + Row("G1", "JJ01")),
                          "jj00");
  std::vector<std::pair<std::string, long long>> Directory;
  // Copied into pairs, as cSpotter has no comparison of its own.
  for (const auto& S : Spotters.Spotters()) Directory.emplace_back(S.CallSign, S.Miles);
  // B1 appears again closer by: the later record, in the first place.
  EXPECT_EQ(Directory, (std::vector<std::pair<std::string, long long>>{
                           {"A1", 0}, {"B1", 0}, {"C1", 690}, {"G1", 69}}));
  EXPECT_EQ(Spotters.GetDistance("C1"), 690);
  EXPECT_EQ(Spotters.GetDistance("D1"), std::nullopt);
  EXPECT_EQ(Spotters.GetDistance("E1"), std::nullopt);

  using cNearby = std::vector<std::pair<std::string, long long>>;
  // The radius is inclusive: 69 takes in G1 and 68 does not.
  EXPECT_EQ(Spotters.GetNearbySpotters(69), (cNearby{{"A1", 0}, {"B1", 0}, {"G1", 69}}));
  EXPECT_EQ(Spotters.GetNearbySpotters(68), (cNearby{{"A1", 0}, {"B1", 0}}));
  EXPECT_EQ(Spotters.GetNearbySpotters(0), (cNearby{{"A1", 0}, {"B1", 0}}));
  EXPECT_EQ(Spotters.GetNearbySpotters(10000),
            (cNearby{{"A1", 0}, {"B1", 0}, {"G1", 69}, {"C1", 690}}));
}

// "JJ00A" has five characters, so no distance can be computed and each row is passed over without
// an error.
TEST(StatusPage, AnInvalidOwnSquareLeavesTheDirectoryEmpty) {
  cSpotters Spotters;
  Spotters.ReadStatusPage(Page(Row("A1", "JJ00") + Row("B1", "JJ01")), "JJ00A");
  EXPECT_TRUE(Spotters.Spotters().empty());
}

// ----------------------------------------------------------- the listing

TEST(WrapItems, FillsLinesOfAtMostEightyCharacters) {
  const std::string A(39, 'a'), B(39, 'b'), C(40, 'c'), Long(90, 'x');
  // The comma counts towards the width: 39 + 1, a space and 39 make 80.
  EXPECT_EQ(WrapItems({A, B}), (std::vector<std::string>{A + ", " + B}));  // exactly 80
  EXPECT_EQ(WrapItems({A, C}), (std::vector<std::string>{A + ",", C}));     // 81: broken
  // An item wider than the limit is kept whole on a line of its own.
  EXPECT_EQ(WrapItems({Long, A, B}), (std::vector<std::string>{Long + ",", A + ", " + B}));
  EXPECT_EQ(WrapItems({"K1A(3mi)"}), (std::vector<std::string>{"K1A(3mi)"}));
  // No items give no lines, not one empty line, so the listing prints nothing below its heading.
  EXPECT_EQ(WrapItems({}), std::vector<std::string>{});
  EXPECT_EQ(WrapItems({"ab", "cd", "ef"}, 7), (std::vector<std::string>{"ab, cd,", "ef"}));
}

class NearbyListing : public ::testing::Test {
 protected:
  std::ostringstream Out, Err;
  std::istringstream In;
  cFakeClock Clock{1.7e9};
  // Declared after the streams and the clock, as members are initialised in order of declaration.
  cContext Ctx{Out, Err, In, Clock};
  cSpotters Spotters;

  void SetUp() override {
    // The units stay at their default, which the first listing test expects to be miles.
    Ctx.Settings.MY_GRIDSQUARE = "JJ00";
    Ctx.Settings.SPOTTER_RADIUS = 700;
  }

  // Runs the listing against a server that gives Reply to any request, and returns the callsigns.
  // The server's port must be in Ctx before the listing starts. When the listing throws, as for a
  // missing page, the request line is not checked.
  std::vector<std::string> List(const std::string& Reply) {
    cLoopbackServer Server(cLoopbackServer::Always(Reply));
    Ctx.Servers.Rbn = {"127.0.0.1", Server.Port()};
    std::vector<std::string> Nearby = ListNearbySpotters(Ctx, Spotters);
    EXPECT_EQ(Server.Requests().at(0).substr(0, Server.Requests()[0].find("\r\n")),
              "GET http://www.reversebeacon.net/cont_includes/status.php?t=skt HTTP/1.0");
    return Nearby;
  }

  // No length header is sent, so by HTTP the body runs until the connection closes.
  static std::string Ok(const std::string& Body) { return "HTTP/1.1 200 OK\r\n\r\n" + Body; }
};

TEST_F(NearbyListing, InMilesNearestFirst) {
  std::vector<std::string> Nearby =
      List(Ok(Page(Row("C1", "JK00") + Row("G1", "JJ01") + Row("A1", "JJ00") + Row("Z1", "JL00"))));
  EXPECT_EQ(Nearby, (std::vector<std::string>{"A1", "G1", "C1"}));
  EXPECT_EQ(Out.str(),
            "\n"
            "Finding RBN Spotters within 700 miles of 'JJ00'...\n"
            "  Found 3 spotters:\n"
            "    A1(0mi), G1(69mi), C1(690mi)\n");
}

TEST_F(NearbyListing, InKilometresConvertedBackFromWholeMiles) {
  Ctx.Settings.DISTANCE_UNITS = "km";
  // The kilometres come from the stored whole miles: C1 is 1111.95 km away, but 690 / 0.62137
  // gives 1110. The radius stays in miles whatever the unit shown.
  List(Ok(Page(Row("C1", "JK00") + Row("G1", "JJ01"))));
  EXPECT_EQ(Out.str(),
            "\n"
            "Finding RBN Spotters within 700 miles of 'JJ00'...\n"
            "  Found 2 spotters:\n"
            "    G1(111km), C1(1110km)\n");
}

TEST_F(NearbyListing, ALongListWrapsBehindFourSpaces) {
  std::string Rows;
  // Each item with its comma is 12 characters, so six and their spaces take 77 and a seventh would
  // make 90. The indent is added after wrapping and does not count: the first printed line has 81
  // characters.
  for (char C = 'A'; C <= 'H'; ++C) Rows += Row(std::string("KA1AA") + C, "JJ00");
  List(Ok(Page(Rows)));
  EXPECT_EQ(Out.str(),
            "\n"
            "Finding RBN Spotters within 700 miles of 'JJ00'...\n"
            "  Found 8 spotters:\n"
            "    KA1AAA(0mi), KA1AAB(0mi), KA1AAC(0mi), KA1AAD(0mi), KA1AAE(0mi), KA1AAF(0mi),\n"
            "    KA1AAG(0mi), KA1AAH(0mi)\n");
}

// The page names its spotters: one that names a page-long callsign or one
// that drives the terminal is listed short and printable, and kept whole
// for the spots to match.
TEST_F(NearbyListing, TheCallsOfThePageAreListedPrintableAndShort) {
  const std::string Long = "K1" + std::string(5000, 'X');
  std::vector<std::string> Nearby = List(
      Ok(Page(Row("KA1AAAAAAAAAAAAA", "JJ00") + Row("W1\x1b[2JAW", "JJ00") + Row(Long, "JJ00"))));
  // The returned callsigns are the raw ones; only the printed text is stripped and cut. Stripping
  // drops the escape character itself, so "[2J" remains as harmless letters.
  EXPECT_EQ(Nearby, (std::vector<std::string>{"KA1AAAAAAAAAAAAA", "W1\x1b[2JAW", Long}));
  EXPECT_EQ(Out.str(),
            "\n"
            "Finding RBN Spotters within 700 miles of 'JJ00'...\n"
            "  Found 3 spotters:\n"
            "    KA1AAAAAAAAAAAAA(0mi), W1[2JAW(0mi), K1XXXXXXXXXXXXXX...(0mi)\n");
}

TEST_F(NearbyListing, NoSpottersPrintsNoListLine) {
  // A page without the marker is an empty result, not a failure.
  EXPECT_TRUE(List(Ok("<html>maintenance</html>")).empty());
  EXPECT_EQ(Out.str(),
            "\n"
            "Finding RBN Spotters within 700 miles of 'JJ00'...\n"
            "  Found 0 spotters:\n");
}

TEST_F(NearbyListing, AMissingPageEndsTheProgramWith255) {
  // The fatal exit arrives as a cExit exception, so the test can go on to check the status and the
  // text. The announcement is printed before the download, hence it precedes the error, and no
  // "Found" line follows.
  try {
    List("HTTP/1.1 404 Not Found\r\n\r\n");
    ADD_FAILURE() << "listing finished";
  } catch (const cExit& E) {
    EXPECT_EQ(E.Status, 255);
  }
  EXPECT_EQ(Out.str(),
            "\n"
            "Finding RBN Spotters within 700 miles of 'JJ00'...\n"
            "*** Fatal Error: Unable to retrieve spotters from RBN.  Is RBN down?\n");
}

}  // namespace
