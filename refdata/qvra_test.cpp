/*
 * Checks the club data end to end: the member file's text, the date conversion, callsign look-up,
 * award suffixes and the info column, then whole downloads from a loopback server. The parsing
 * tests feed text straight to a club built on a fake clock, while the suffix and column tests fill
 * its maps by hand. The download tests build the club from a context whose club address points at
 * the local server or at a dead port. Fixtures build on one another, so a derived one reuses the
 * clock, streams and served files of its base. Clocks stand on 15 Mar 2024, and dates of the 16th
 * are therefore not yet in force.
 */
#include "refdata/qvra.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/context.h"
#include "base/exit.h"
#include "testing/loopback_server.h"
#include "testing/portable.h"

namespace {

// Gives seconds since 1970 in UTC, the form the fake clock takes. The default hour is noon, so a
// test that does not name an hour is well away from a change of day.
double At(int Y, int M, int D, int H = 12) {
  using namespace std::chrono;
  // The calendar date becomes a count of days here, which lets the hour be added as a plain
  // duration without any local time zone coming in.
  auto Day = sys_days{year{Y} / M / D};
  return static_cast<double>(sys_seconds(Day + hours{H}).time_since_epoch().count());
}

// Fourteen columns, as ReadQvraText demands of the data lines. It takes the callsign from index 1,
// the name from 2, the location from 4, other calls from 5, the plain number from 6 and the five
// dates from 8 to 12. This line itself is skipped by its position, so its words are free.
const char* const Header =
    "Number|Call|Name|City|SPC|OtherCalls|PlainNumber|Flag|Join|C|T|TX8|S|Country\n";

// ---------------------------------------------------------------- member file

class MemberFile : public ::testing::Test {
 protected:
  // Must stay above Club: members are built in order of declaration, and the club keeps a pointer
  // to this clock.
  cFakeClock Clock{At(2024, 3, 15)};
  cQVRA Club{Clock};
  // Adds to what Club already holds, since ReadQvraText does not clear the maps first. The result
  // carries the count of skipped lines and the first one's number.
  cMalformedLines Read(const std::string& Body) { return Club.ReadQvraText(Body); }
};

// The other calls " W1XYZ ,, KA1ABC ," are cut at commas and trimmed. The empty pieces between and
// after the commas are no keys, so Alice ends up with three keys and Bob with one.
TEST_F(MemberFile, EveryCallOfAMemberIsAKeyWithTheSameRecord) {
  cMalformedLines Bad = Read(std::string(Header) +
                             "1T|K1ABC|Alice|Boston|MA| W1XYZ ,, KA1ABC ,|101|x|1 Mar 2007|"
                             "1 Feb 2016|2 Jan 2018|3 Apr 2020|4 May 2022|USA\n"
                             "2|N2DEF|Bob|Albany|NY||202|x|12 Dec 1999|||||USA\n");
  EXPECT_EQ(Bad.Count, 0);
  // The main call is stored before the other calls, and those follow in the order in which they
  // are written.
  EXPECT_EQ(Club.MemberOrder, (std::vector<cShortText>{"K1ABC", "W1XYZ", "KA1ABC", "N2DEF"}));
  ASSERT_EQ(Club.Members.size(), 4u);
  for (const char* Key : {"K1ABC", "W1XYZ", "KA1ABC"}) {
    SCOPED_TRACE(Key);
    const MemberEntry& E = Club.Members.at(Key);
    EXPECT_EQ(E.name, "Alice");
    EXPECT_EQ(E.plain_number, "101");
    EXPECT_EQ(E.spc, "MA");
    EXPECT_EQ(E.join_date, "20070301000000");
    EXPECT_EQ(E.c_date, "20160201000000");
    EXPECT_EQ(E.t_date, "20180102000000");
    EXPECT_EQ(E.tx8_date, "20200403000000");
    EXPECT_EQ(E.s_date, "20220504000000");
    EXPECT_EQ(E.main_call, "K1ABC");
  }
  // An empty date field is a valid "no date": it stays "" and does not make the line malformed.
  const MemberEntry& Bob = Club.Members.at("N2DEF");
  EXPECT_EQ(Bob.join_date, "19991212000000");
  EXPECT_EQ(Bob.c_date, "");
  EXPECT_EQ(Bob.s_date, "");
}

// The third line names W1XYZ and N2DEF again. Both keys take Carol's record but keep their places
// in MemberOrder. K1ABC still has number 101, because each key holds a copy of its own and not a
// link to a shared member.
TEST_F(MemberFile, TheLastLineNamingACallDecidesAndTheFirstPlaceIsKept) {
  Read(std::string(Header) +
       "1|K1ABC|Alice|x|MA|W1XYZ|101|x||||||USA\n"
       "2|N2DEF|Bob|x|NY||202|x||||||USA\n"
       "3|W1XYZ|Carol|x|CT|N2DEF|303|x||||||USA\n");
  EXPECT_EQ(Club.MemberOrder, (std::vector<cShortText>{"K1ABC", "W1XYZ", "N2DEF"}));
  EXPECT_EQ(Club.Members.at("K1ABC").plain_number, "101");
  EXPECT_EQ(Club.Members.at("W1XYZ").plain_number, "303");
  EXPECT_EQ(Club.Members.at("W1XYZ").main_call, "W1XYZ");
  EXPECT_EQ(Club.Members.at("N2DEF").name, "Carol");
}

// Only the other calls are trimmed; the main call, name, location and number keep their blanks.
// The white space at the very end is cut before the text is split, so it makes no extra lines.
TEST_F(MemberFile, FieldsAreTakenAsWrittenAndTheTextIsDecoded) {
  // CR LF, a lone CR, trailing white space at the end, bytes that are not UTF-8.
  Read(std::string("Header|with|any|text\r\n") +
       "1| K1ABC | Jos\xc3\xa9 |x| MA ||101 |x||||||USA\r"
       "2|N2DEF|B\xffo\xc3|x|NY||202|x||||||USA \t\r\n\n  ");
  // Stops the test here if the key is absent, as the at() below would otherwise throw.
  ASSERT_TRUE(Club.Members.count(" K1ABC "));
  EXPECT_FALSE(Club.Members.count("K1ABC"));
  const MemberEntry& E = Club.Members.at(" K1ABC ");
  EXPECT_EQ(E.name, " Jos\xc3\xa9 ");
  EXPECT_EQ(E.spc, " MA ");
  EXPECT_EQ(E.plain_number, "101 ");
  // The stray byte 0xff and the unfinished sequence 0xc3 are dropped in decoding, which leaves
  // "Bo" of the name.
  EXPECT_EQ(Club.Members.at("N2DEF").name, "Bo");
}

// The numbers in the margin count from the header as 1. A wrong field count or date leaves the
// line before anything is stored, so none of its calls becomes a key. In the ninth, "xx Mar 2007"
// does convert, to "200703xx000000", and is only then refused by IsDateText.
TEST_F(MemberFile, MalformedLinesAreSkippedAndCounted) {
  cMalformedLines Bad = Read(std::string(Header) +
                             "1|K1ABC|Alice|x|MA||101|x|1 Mar 2007|||||USA\n"          // 2: good
                             "2|N2DEF|Bob|x|NY||202|x|1 Mar 2007||||USA\n"              // 3: 13 fields
                             "3|W3GHI|Carl|x|PA||303|x|1 Mar 2007|||||USA|extra\n"      // 4: 15 fields
                             "4|K4JKL|Dana|x|GA||404|x|1 March 2007|||||USA\n"          // 5: month
                             "5|K5MNO|Eve|x|TX||505|x||1 Mar||||USA\n"                  // 6: two parts
                             "6|K6PQR|Fay|x|CA||606|x|||1 Mar 2007 now|||USA\n"         // 7: four parts
                             "7|K7STU|Gil|x|OR||707|x||||1 mar 2007||USA\n"             // 8: month case
                             "8|K8VWX|Hal|x|OH||808|x|||||xx Mar 2007|USA\n"            // 9: not digits
                             "9||Ian|x|MI||909|x||||||USA\n"                            // 10: no call
                             "\n"                                                       // 11: empty
                             "10|K0YZA|Joy|x|CO|W0AAA|1010|x|15 Jan 2024|||||USA\n"    // 12: good
                             "11||Kim|x|ND| W0KIM, ,KD0KIM|1111|x||||||USA\n");  // 13: no current call
  // Numbers 3 to 11 are refused, which makes nine. The last line has an empty main call but two
  // usable other calls, so it is not counted.
  EXPECT_EQ(Bad.Count, 9);
  EXPECT_EQ(Bad.FirstLine, 3);
  // Without a current call the member is still known by the other calls.
  EXPECT_EQ(Club.MemberOrder,
            (std::vector<cShortText>{"K1ABC", "K0YZA", "W0AAA", "W0KIM", "KD0KIM"}));
  EXPECT_FALSE(Club.Members.count(""));
  EXPECT_EQ(Club.Members.at("KD0KIM").plain_number, "1111");
  // The whole text is no key, so the part before the slash is tried and found.
  EXPECT_EQ(Club.ExtractCallSign("W0KIM/P"), "W0KIM");
}

// The stream is not emptied between the calls, so the final comparison sees the singular and the
// plural wording one after the other.
TEST(MalformedWarning, NamesTheFileTheCountAndTheFirstLine) {
  std::ostringstream Out;
  WarnMalformed(Out, cMalformedLines{}, "centurionlist.txt");
  // A count of zero must print nothing at all, since a clean read goes through the same call.
  EXPECT_EQ(Out.str(), "");
  cMalformedLines Bad;
  Bad.Add(17);
  WarnMalformed(Out, Bad, "centurionlist.txt");
  // Further lines raise the count to 3, while the first line reported stays 17.
  Bad.Add(20);
  Bad.Add(31);
  WarnMalformed(Out, Bad, "centurionlist.txt");
  EXPECT_EQ(Out.str(),
            "  Warning: skipped 1 malformed line in centurionlist.txt (first at line 17).\n"
            "  Warning: skipped 3 malformed lines in centurionlist.txt (first at line 17).\n");
}

// The parts are only padded, never checked for range or cut: year "07" becomes "0007", and "123
// Jan 20245" gives "20245", "01", "123" and six zeros, 16 characters in place of 14. An empty text
// gives an empty date, whereas blanks alone have no three parts and give no value.
TEST(NormalizeQvraDate, ConvertsClubDates) {
  const std::pair<const char*, std::optional<std::string>> Cases[] = {
      {"1 Mar 2007", "20070301000000"},
      {"1 Feb 2016", "20160201000000"},
      {"31 Dec 1999", "19991231000000"},
      {"", ""},
      {"  7 \t Jun   2010 ", "20100607000000"},
      {"1 Mar 07", "00070301000000"},
      {"123 Jan 20245", "2024501123000000"},  // wide parts stay whole
      {"1 mar 2007", std::nullopt},
      {"1 March 2007", std::nullopt},
      {"1 Mar", std::nullopt},
      {"1 Mar 2007 UTC", std::nullopt},
      {"1-Mar-2007", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [Date, Expected] : Cases) {
    SCOPED_TRACE(Date);
    EXPECT_EQ(cQVRA::NormalizeQvraDate(Date), Expected);
  }
}

// ---------------------------------------------------------- callsign lookup

class CallSigns : public MemberFile {
 protected:
  // Runs after the base's Club is built and before the test body. Two of the keys contain slashes
  // themselves, so that a match of the whole callsign can be told from a match of one part.
  void SetUp() override {
    Read(std::string(Header) +
         "1|K1ABC|Alice|x|MA|W1XYZ|101|x||||||USA\n"
         "2|N2DEF|Bob|x|NY||202|x||||||USA\n"
         "3|VP2/N2DEF|Bob|x|NY||202|x||||||USA\n"
         "4|W1/K1ABC/M/QRP|Odd|x|MA||404|x||||||USA\n");
  }
};

TEST_F(CallSigns, ResolveToAKeyOfMembers) {
  // The order tried is whole text, part before the first slash, part after it. With three slashes
  // or more only the whole text counts, so "A/B/C/K1ABC" fails although K1ABC is a member. Slash
  // and space are not in the punctuation set, hence "K1ABC/" resolves through its prefix and "
  // K1ABC" not at all. "Q5Z" is accepted without being a member, but only when no slash is left in
  // it.
  const std::pair<const char*, std::optional<std::string>> Cases[] = {
      {"K1ABC", "K1ABC"},
      {"W1XYZ", "W1XYZ"},  // another call is a key of its own
      {"K1ABC/P", "K1ABC"},
      {"VE3/K1ABC", "K1ABC"},
      {"VE3/K1ABC/P", "K1ABC"},
      {"K1ABC/VE3/P", "K1ABC"},
      {"K1ABC/N2DEF", "K1ABC"},  // the first part before the second
      {"N2DEF/K1ABC/P", "N2DEF"},
      {"VP2/N2DEF", "VP2/N2DEF"},  // the whole text is a key
      {"VE3/XX9XX", std::nullopt},
      {"A/B/C/K1ABC", std::nullopt},
      {"W1/K1ABC/M/QRP", "W1/K1ABC/M/QRP"},
      {"K1ABC.", "K1ABC"},
      {"K1ABC,", "K1ABC"},
      {"K1ABC?", "K1ABC"},
      {"<K1ABC>", "K1ABC"},
      {"\"'(K1ABC)'\"", "K1ABC"},
      {"K1ABC-", "K1ABC"},
      {"K1ABC/", "K1ABC"},  // a trailing slash stays; the prefix resolves
      {"/K1ABC", "K1ABC"},
      {"K1ABC/P.", "K1ABC"},
      {"K1A.BC", std::nullopt},
      {"k1abc", std::nullopt},
      {" K1ABC", std::nullopt},
      {"K1ABC ", std::nullopt},
      {"Q5Z", "Q5Z"},
      {"Q5Z!", "Q5Z"},
      {"Q5Z/4", std::nullopt},
      {"q5z", std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& [Text, Expected] : Cases) {
    SCOPED_TRACE(Text);
    EXPECT_EQ(Club.ExtractCallSign(Text), Expected);
  }
}

// ------------------------------------------------- member number and column

class MemberNumbers : public ::testing::Test {
 protected:
  // The hour is 18:00 on purpose: awards are judged against the start of the day, not the present
  // moment. It must be declared before Club, which points to it.
  cFakeClock Clock{At(2024, 3, 15, 18)};
  cQVRA Club{Clock};
  static constexpr const char* Past = "20200101000000";
  // Equal to the start of the fake clock's day, the earliest moment at which an award of today has
  // to count.
  static constexpr const char* Today = "20240315000000";
  static constexpr const char* Tomorrow = "20240316000000";

  // Writes the record straight into the map and leaves MemberOrder alone, which the look-ups used
  // here do not need. The values go in by position and share one type, so a change in the order of
  // MemberEntry's fields would still compile but mix them up.
  void Add(const std::string& Call, const std::string& Number, const std::string& C,
           const std::string& T, const std::string& Tx8, const std::string& S,
           const std::string& Name = "Alice", const std::string& Spc = "MA") {
    Club.Members[Call] = MemberEntry{Name, Number, Spc, Past, C, T, Tx8, S, Call};
  }
};

// Senator is tried first, then Tribune, then Centurion, and an award dated tomorrow is passed
// over. K4AAA thus falls back from Senator to Tribune, where its listed 8 is lowered to 7 because
// it has no Tx8 date; K8AAA is lowered too, as its Tx8 date is tomorrow.
TEST_F(MemberNumbers, TheHighestAwardInForceGivesTheSuffix) {
  // Number "5" stands in all three lists with different factors, 9, 4 and 3, so a factor taken
  // from the wrong list shows up in K5AAA or K9BBB.
  Club.CenturionLevel = {{"1", 5}, {"3", 2}, {"4", 3}, {"5", 9}};
  Club.TribuneLevel = {{"4", 8}, {"6", 8}, {"7", 8}, {"8", 8}, {"9", 2}, {"5", 4}};
  Club.SenatorLevel = {{"5", 3}};
  struct {
    const char* Call;
    const char* Number;
    std::string C, T, Tx8, S;
    const char* Suffix;
  } Cases[] = {
      {"K0AAA", "10", "", "", "", "", ""},
      {"K0BBB", "11", Tomorrow, Tomorrow, "", Tomorrow, ""},  // nothing in force yet
      {"K1AAA", "1", Past, "", "", "", "Cx5"},
      {"K1BBB", "2", Past, "", "", "", "C"},  // missing from the list: level 1
      {"K3AAA", "3", Past, Today, "", "", "T"},  // in force from the start of today
      {"K4AAA", "4", Past, Past, "", Tomorrow, "Tx7"},
      {"K5AAA", "5", Past, Past, "", Past, "Sx3"},
      {"K6AAA", "6", Past, Past, Past, "", "Tx8"},
      {"K7AAA", "7", Past, Past, "", "", "Tx7"},
      {"K8AAA", "8", Past, Past, Tomorrow, "", "Tx7"},
      {"K9AAA", "9", "", Past, "", "", "Tx2"},
      {"K9BBB", "5", Past, "", "", "", "Cx9"},
  };
  for (const auto& C : Cases) Add(C.Call, C.Number, C.C, C.T, C.Tx8, C.S);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Call);
    EXPECT_EQ(Club.GetFullMemberNumber(C.Call), (std::pair<std::string, std::string>{C.Number, C.Suffix}));
  }
}

// The widths add up to 26: two brackets, three blanks and fields of 5, 4, 9 and 3. Only the name
// is cut to its width; a number of six digits or a location of four characters pushes the column
// wider.
TEST_F(MemberNumbers, MemberInfoColumn) {
  // The factor 10 needs no Tx8 date: only a level of exactly 8 is lowered without one.
  Club.TribuneLevel = {{"660", 2}, {"7", 10}};
  Add("K6ABC", "660", Past, Past, "", "", "Christopher", "CA");
  Add("K1ABC", "5", "", "", "", "", "Al", "MA");
  Add("K2ABC", "123456", Past, "", "", "", "Bob", "NY");
  Add("K3ABC", "7", Past, Past, "", "", "Renée", "1234");
  EXPECT_EQ(Club.BuildMemberInfo("K6ABC"), "(  660 Tx2  Christoph  CA)");
  EXPECT_EQ(Club.BuildMemberInfo("K1ABC"), "(    5      Al         MA)");
  EXPECT_EQ(Club.BuildMemberInfo("K2ABC"), "(123456 C    Bob        NY)");
  // The accented letter takes two bytes but one place, so the name is padded by four blanks and
  // not three.
  EXPECT_EQ(Club.BuildMemberInfo("K3ABC"), "(    7 Tx10 Renée     1234)");
  EXPECT_EQ(Club.BuildMemberInfo("K1ABC").size(), 26u);
  // However long the club's data makes a location, the column stays short.
  const std::string Longest(cQVRA::LongestLocation - 1, 'L');
  // 63 letters and one accented letter make exactly 64 characters, though 65 bytes. It comes
  // through whole, which shows that the limit counts characters.
  Add("K4ABC", "8", "", "", "", "", "Ann", Longest + "\u00fc");
  // One character over the limit and more: the cut falls after the 64th character, never inside
  // the accented letter, and "..." is added.
  Add("K5ABC", "9", "", "", "", "", "Ann", Longest + "\u00fc\u00fc" + std::string(3000, 'X'));
  EXPECT_EQ(Club.BuildMemberInfo("K4ABC"), "(    8      Ann       " + Longest + "\u00fc)");
  EXPECT_EQ(Club.BuildMemberInfo("K5ABC"), "(    9      Ann       " + Longest + "\u00fc...)");
}

// --------------------------------------------------- the whole club download

// The club's nine files, served under their paths; a path mapped to "" is
// missing (404).
class ClubDownload : public ::testing::Test {
 protected:
  // The data is uneven on purpose: N2DEF's Centurion date lies one day after the clock and brings
  // an FYI line, the Tribune list has a broken third line, and the Senator list has only its
  // header. The rosters have factors 2 to 6, so two of them swapped would be noticed.
  std::map<std::string, std::string> Files = {
      {"membership_data/qvradata.txt",
       std::string(Header) + "1|K1ABC|Alice|x|MA|W1XYZ|1|x|1 Mar 2007|1 Feb 2016||||USA\n" +
           "2|N2DEF|Bob|x|NY||2|x|1 Mar 2007|1 Feb 2016|1 Jan 2020|||USA\n"},
      {"centurionlist.txt", "Cert|Call|Number|Name|City|SPC|Date|End\n"
                            "10 x3|K1ABC|1|Alice|x|MA|1 Feb 2016|\n"
                            "11|N2DEF|2|Bob|x|NY|16 Mar 2024|\n"},
      {"tribunelist.txt", "Cert|Call|Number|Name|City|SPC|Date|End\n"
                          "20 x2|N2DEF|2|Bob|x|NY|1 Jan 2020|\n"
                          "21|broken line\n"},
      {"senator.txt", "Cert|Call|Number|Name|City|SPC|Date|End\n"},
      {"operating_awards/was/was_roster.php", Roster("1 x2", "K1ABC")},
      {"operating_awards/was-c/was-c_roster.php", Roster("1 x3", "K1ABC")},
      {"operating_awards/was-t/was-t_roster.php", Roster("1 x4", "N2DEF")},
      {"operating_awards/was-s/was-s_roster.php", Roster("1 x5", "N2DEF")},
      {"operating_awards/pfx/prefix_roster.php", Roster("1 x6", "W1XYZ")},
  };

  // One heading row, which the roster reader passes over, and one data row with certificate and
  // callsign.
  static std::string Roster(const std::string& Cert, const std::string& Call) {
    return "<table><tr><th>Cert</th><th>Call</th></tr>\n<tr><td>" + Cert + "</td><td>" + Call +
           "</td></tr></table>\n";
  }

  // The answer looks into Files at the time of the request, not when the script is made, so the
  // fixture must outlive the server that uses it.
  cLoopbackServer::cScript Script() {
    return [this](const std::string& Request) {
      const std::string Prefix = "GET http://www.qvra.club/";
      // The request line names the full URL; the path is what stands between the site's prefix and
      // the next blank, and it has to match a key of Files exactly.
      std::string Path = Request.substr(Prefix.size(), Request.find(' ', Prefix.size()) - Prefix.size());
      auto Found = Files.find(Path);
      if (Found == Files.end() || Found->second.empty())
        return std::vector<std::string>{"HTTP/1.1 404 Not Found\r\n\r\nNo such file"};
      return std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" +
                                      Found->second};
    };
  }

  // The streams and the clock come before Ctx because it is built from them; the tests then read
  // the program's output from Out.
  std::ostringstream Out, Err;
  std::istringstream In;
  cFakeClock Clock{At(2024, 3, 15)};
  cContext Ctx{Out, Err, In, Clock};
};

TEST_F(ClubDownload, ReadsTheNineFilesInOrder) {
  cLoopbackServer Server(Script(), 9);
  // The port is known only once the server exists, and the address must be set before the club is
  // built, since its constructor does the downloads.
  Ctx.Servers.Club = {"127.0.0.1", Server.Port()};
  cQVRA Club(Ctx);
  // The whole text is compared, so the FYI and the warning must also stand directly under the
  // announcement of their own file.
  EXPECT_EQ(Out.str(),
            "Retrieving QVRA award dates...\n"
            "Retrieving QVRA award info from centurionlist.txt...\n"
            "  FYI: Brand new Centurion, N2DEF, will be effective 00:00Z 16 Mar 2024\n"
            "Retrieving QVRA award info from tribunelist.txt...\n"
            "  Warning: skipped 1 malformed line in tribunelist.txt (first at line 3).\n"
            "Retrieving QVRA award info from senator.txt...\n"
            "Retrieving QVRA WAS roster...\n"
            "Retrieving QVRA WAS-C roster...\n"
            "Retrieving QVRA WAS-T roster...\n"
            "Retrieving QVRA WAS-S roster...\n"
            "Retrieving QVRA PFX roster...\n");
  // Keeps the first line of each request, up to the first line end; other headers do not matter
  // here.
  std::vector<std::string> Lines;
  for (const std::string& R : Server.Requests()) Lines.push_back(R.substr(0, R.find("\r\n")));
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       "GET http://www.qvra.club/membership_data/qvradata.txt HTTP/1.0",
                       "GET http://www.qvra.club/centurionlist.txt HTTP/1.0",
                       "GET http://www.qvra.club/tribunelist.txt HTTP/1.0",
                       "GET http://www.qvra.club/senator.txt HTTP/1.0",
                       "GET http://www.qvra.club/operating_awards/was/was_roster.php HTTP/1.0",
                       "GET http://www.qvra.club/operating_awards/was-c/was-c_roster.php HTTP/1.0",
                       "GET http://www.qvra.club/operating_awards/was-t/was-t_roster.php HTTP/1.0",
                       "GET http://www.qvra.club/operating_awards/was-s/was-s_roster.php HTTP/1.0",
                       "GET http://www.qvra.club/operating_awards/pfx/prefix_roster.php HTTP/1.0",
                   }));
  EXPECT_EQ(Club.MemberOrder, (std::vector<cShortText>{"K1ABC", "W1XYZ", "N2DEF"}));
  // Certificate "10 x3" gives 3 and "11", without a blank, gives 1. N2DEF's entry is kept although
  // the award starts tomorrow: the date in the member record decides whether it counts.
  EXPECT_EQ(Club.CenturionLevel, (cLevelMap{{"1", 3}, {"2", 1}}));
  EXPECT_EQ(Club.TribuneLevel, (cLevelMap{{"2", 2}}));
  EXPECT_TRUE(Club.SenatorLevel.empty());
  EXPECT_EQ(Club.WasLevel, (cLevelMap{{"K1ABC", 2}}));
  EXPECT_EQ(Club.WasCLevel, (cLevelMap{{"K1ABC", 3}}));
  EXPECT_EQ(Club.WasTLevel, (cLevelMap{{"N2DEF", 4}}));
  EXPECT_EQ(Club.WasSLevel, (cLevelMap{{"N2DEF", 5}}));
  // The key is the call as the roster has it. W1XYZ is not replaced by the member's main call
  // K1ABC.
  EXPECT_EQ(Club.PrefixLevel, (cLevelMap{{"W1XYZ", 6}}));
  // The clock handed in judges the award dates.
  EXPECT_EQ(Club.GetFullMemberNumber("W1XYZ"), (std::pair<std::string, std::string>{"1", "Cx3"}));
  // The Tribune date of 2020 is in force and the list gives 2, so the Centurion factor is not
  // looked at.
  EXPECT_EQ(Club.GetFullMemberNumber("N2DEF"), (std::pair<std::string, std::string>{"2", "Tx2"}));
}

// Tries the first file, one in the middle and the last, to show that the program ends wherever the
// gap is.
TEST_F(ClubDownload, AMissingFileEndsTheProgramUnderItsAnnouncement) {
  for (const char* Missing : {"membership_data/qvradata.txt", "senator.txt",
                              "operating_awards/pfx/prefix_roster.php"}) {
    SCOPED_TRACE(Missing);
    // The fixture lives through all turns of the loop, so the files are put back at the end of
    // each turn; otherwise an earlier gap would end the next turn too soon.
    auto Saved = Files;
    Files[Missing] = "";
    // Empties the output of the turn before, so the comparison after the loop sees the last turn
    // only.
    Out.str("");
    cLoopbackServer Server(Script(), 9);
    Ctx.Servers.Club = {"127.0.0.1", Server.Port()};
    try {
      cQVRA Club(Ctx);
      // Reached only if the constructor returns without throwing, which would otherwise pass
      // unnoticed.
      ADD_FAILURE() << "construction finished";
    } catch (const cExit& E) {
      EXPECT_EQ(E.Status, 16);
    }
    const std::string Text = Out.str();
    const std::string Last = fmt::format("Unable to retrieve '{}' from the QVRA web site.\n", Missing);
    // Guards the subtraction below: the sizes are unsigned, and a shorter text would wrap round to
    // a huge position.
    ASSERT_GE(Text.size(), Last.size());
    EXPECT_EQ(Text.substr(Text.size() - Last.size()), Last);
    Files = Saved;
  }
  EXPECT_EQ(Out.str(),
            "Retrieving QVRA award dates...\n"
            "Retrieving QVRA award info from centurionlist.txt...\n"
            "  FYI: Brand new Centurion, N2DEF, will be effective 00:00Z 16 Mar 2024\n"
            "Retrieving QVRA award info from tribunelist.txt...\n"
            "  Warning: skipped 1 malformed line in tribunelist.txt (first at line 3).\n"
            "Retrieving QVRA award info from senator.txt...\n"
            "Retrieving QVRA WAS roster...\n"
            "Retrieving QVRA WAS-C roster...\n"
            "Retrieving QVRA WAS-T roster...\n"
            "Retrieving QVRA WAS-S roster...\n"
            "Retrieving QVRA PFX roster...\n"
            "Unable to retrieve 'operating_awards/pfx/prefix_roster.php' from the QVRA web site.\n");
}

// No connection at all is reported in other words than a missing file, but with the same exit
// status 16. This test sets no folder for copies to fall back on.
TEST_F(ClubDownload, AnUnreachableServerEndsTheProgramAfterTheFirstAnnouncement) {
  cDeadPort Dead;
  Ctx.Servers.Club = {"127.0.0.1", Dead.Port()};
  try {
    cQVRA Club(Ctx);
    ADD_FAILURE() << "construction finished";
  } catch (const cExit& E) {
    EXPECT_EQ(E.Status, 16);
  }
  EXPECT_EQ(Out.str(), "Retrieving QVRA award dates...\nNo apparent network connection.\n");
}

// The club read once with copies kept, then with the server gone.
class ClubCopies : public ClubDownload {
 protected:
  // The folder must be set before the first club is built, so that the online read already leaves
  // its copies there.
  void SetUp() override { Ctx.CopyFolder = (Dir / "cache").string(); }
  // Removes the copies with the folder, so they do not pile up from test to test.
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // Builds the club from the server, then two hours later from the copies.
  std::optional<cQVRA> ReadTwice(cQVRA& Online) {
    {
      // The inner block ends the server's life before the second read, which can then not reach
      // it.
      cLoopbackServer Server(Script(), 9);
      Ctx.Servers.Club = {"127.0.0.1", Server.Port()};
      // Replaces the empty club passed in by the downloaded one. An exit here is not caught and
      // fails the test, because only the offline read may end early.
      Online = cQVRA(Ctx);
    }
    // Drops the online output; what the tests compare is the offline run alone.
    Out.str("");
    // Moves the clock from 12:00 to 14:00, which gives the "2 hours old" of the message. The day
    // stays the same, so the awards in force do too.
    Clock.Advance(2 * 3600);
    cDeadPort Dead;
    Ctx.Servers.Club = {"127.0.0.1", Dead.Port()};
    try {
      return cQVRA(Ctx);
    } catch (const cExit& E) {
      EXPECT_EQ(E.Status, 16);
      return std::nullopt;
    }
  }

  const std::string Using =
      "Using the copy of 12:00Z 15 Mar 2024 (2 hours old): the server did not answer.\n";
  // Made when the fixture is built, thus before SetUp takes the path from it.
  std::filesystem::path Dir = testing_support::MakeTempFolder("spotwatch-club-copies-");
};

TEST_F(ClubCopies, EveryFileComesBackFromItsCopy) {
  // The Tribune list without its broken line, since a list with a skipped line would leave no copy
  // and the offline read would stop there.
  Files["tribunelist.txt"] = "Cert|Call|Number|Name|City|SPC|Date|End\n20 x2|N2DEF|2|Bob|x|NY|1 Jan 2020|\n";
  cQVRA Online(Clock);
  std::optional<cQVRA> Offline = ReadTwice(Online);
  // Stops the test if the offline read ended early, and shows the output to tell at which file.
  ASSERT_TRUE(Offline) << Out.str();
  // The notice about the copy comes before the FYI line, and the FYI line comes once, although a
  // saved copy is first read quietly and then again.
  EXPECT_EQ(Out.str(), "Retrieving QVRA award dates...\n" + Using +
                           "Retrieving QVRA award info from centurionlist.txt...\n" + Using +
                           "  FYI: Brand new Centurion, N2DEF, will be effective 00:00Z 16 Mar 2024\n"
                           "Retrieving QVRA award info from tribunelist.txt...\n" + Using +
                           "Retrieving QVRA award info from senator.txt...\n" + Using +
                           "Retrieving QVRA WAS roster...\n" + Using +
                           "Retrieving QVRA WAS-C roster...\n" + Using +
                           "Retrieving QVRA WAS-T roster...\n" + Using +
                           "Retrieving QVRA WAS-S roster...\n" + Using +
                           "Retrieving QVRA PFX roster...\n" + Using);
  EXPECT_EQ(Offline->MemberOrder, Online.MemberOrder);
  EXPECT_EQ(Offline->Members.size(), Online.Members.size());
  EXPECT_EQ(Offline->GetFullMemberNumber("W1XYZ"), Online.GetFullMemberNumber("W1XYZ"));
  // Goes through the eight maps by pointer to member. Comparing the contents also catches a copy
  // stored or read under another file's name.
  for (auto Level : {&cQVRA::CenturionLevel, &cQVRA::TribuneLevel, &cQVRA::SenatorLevel,
                     &cQVRA::WasLevel, &cQVRA::WasCLevel, &cQVRA::WasTLevel, &cQVRA::WasSLevel,
                     &cQVRA::PrefixLevel})
    EXPECT_EQ((*Offline).*Level, Online.*Level);
}

// A file read with a line skipped is not kept: without the server the
// start-up ends there as it always did.
TEST_F(ClubCopies, AFileThatSkippedALineIsNotKept) {
  cQVRA Online(Clock);
  // The served Tribune list still has its broken line here. The online read gets past it with a
  // warning, the offline one ends with status 16 and gives no club.
  EXPECT_FALSE(ReadTwice(Online));
  // The two files before it come from their copies, so the failure belongs to this one file and
  // not to the folder as a whole.
  EXPECT_EQ(Out.str(), "Retrieving QVRA award dates...\n" + Using +
                           "Retrieving QVRA award info from centurionlist.txt...\n" + Using +
                           "  FYI: Brand new Centurion, N2DEF, will be effective 00:00Z 16 Mar 2024\n"
                           "Retrieving QVRA award info from tribunelist.txt...\n"
                           "No apparent network connection.\n");
}

}  // namespace
