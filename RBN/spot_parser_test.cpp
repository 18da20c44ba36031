
/*
 * Checks reading the relay's text at two levels. The ParseSpot tests give single lines to the
 * parser, from hand-made tables and from captured sessions. The RbnFramingTest cases push raw
 * bytes through a filter's RawData and look at three results: the lines handed to HandleSpot, the
 * bad-spot log, and the bytes still waiting in bData. One test does this over a scripted
 * connection that breaks. The log is found through the current directory, which the fixture moves
 * to a folder of its own, so these tests depend on that process-wide setting.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "RBN/rbn_filter.h"
#include "RBN/spot_parser.h"
#include "base/context.h"
#include "events/socket_loop.h"
#include "testing/portable.h"
#include "testing/scripted_relay.h"

namespace {

// A real line of the relay; the cases below change single columns of it.
const std::string Base =
    "DX de KM3T-2-#:  14100.0  CS3B           CW    24 dB  22 WPM  CQ      2259Z";

// Overwrites as many characters as Text has, so the line stays 75 wide as long as Text ends within
// it. With(Base, 47, " 5 dB") replaces columns 47 to 51, "24 dB". Line is a copy, so Base is
// untouched.
std::string With(std::string Line, size_t Column, std::string_view Text) {
  Line.replace(Column, Text.size(), Text);
  return Line;
}

struct cGood {
  std::string Name;
  std::string Line;
  // The tables fill this by position, in the order of SpotRecord's members. Several neighbours are
  // strings, so reordering those members would still compile and compare the wrong fields.
  SpotRecord Want;
};

TEST(ParseSpot, ReadsEveryFieldOfAGoodLine) {
  const cGood Cases[] = {
      {"Plain", Base, {"2259Z", "KM3T-2", 14100.0, "CS3B", "", "24", 22}},
      {"TwoDecimals",
       "DX de LZ3CB-#:   7018.20  RW1M           CW    10 dB  18 WPM  CQ      2259Z",
       {"2259Z", "LZ3CB", 7018.2, "RW1M", "", "10", 18}},
      {"OneDigitSignal",
       With(Base, 47, " 5 dB"),
       {"2259Z", "KM3T-2", 14100.0, "CS3B", "", "5", 22}},
      {"LeadingZeroSignal",
       With(Base, 47, "05"),
       {"2259Z", "KM3T-2", 14100.0, "CS3B", "", "05", 22}},
      {"OneDigitSpeed", With(Base, 53, "  8"), {"2259Z", "KM3T-2", 14100.0, "CS3B", "", "24", 8}},
      {"ThreeDigitSpeed",
       With(Base, 53, "105"),
       {"2259Z", "KM3T-2", 14100.0, "CS3B", "", "24", 105}},
      {"SignedSpeed", With(Base, 53, " +7"), {"2259Z", "KM3T-2", 14100.0, "CS3B", "", "24", 7}},
      {"Midnight", With(Base, 70, "0000Z"), {"0000Z", "KM3T-2", 14100.0, "CS3B", "", "24", 22}},
      {"LastMinute", With(Base, 70, "2359Z"), {"2359Z", "KM3T-2", 14100.0, "CS3B", "", "24", 22}},
      {"SpecialEventSuffix",
       With(Base, 26, "Q5Z/5    "),
       {"2259Z", "KM3T-2", 14100.0, "Q5Z", "5", "24", 22}},
      {"LowerCaseSuffixUpperCased",
       With(Base, 26, "k1abc/p  "),
       {"2259Z", "KM3T-2", 14100.0, "k1abc", "P", "24", 22}},
      {"PrefixBeforeSlash",
       With(Base, 26, "SP/DH2UAI"),
       {"2259Z", "KM3T-2", 14100.0, "SP", "DH2UAI", "24", 22}},
      {"SpotterFillsItsField",
       "DX de EA8/DF4UE-#:7018.2  IT9ATQ         CW     9 dB  10 WPM  CQ      1118Z",
       {"1118Z", "EA8/DF4UE", 7018.2, "IT9ATQ", "", "9", 10}},
      // Only "BEACON" itself is a beacon.
      {"NcdxfType", With(Base, 62, "NCDXF B"), {"2259Z", "KM3T-2", 14100.0, "CS3B", "", "24", 22}},
  };
  for (const cGood& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Guards the table itself: a replacement of the wrong width would otherwise show up as a
    // Length failure of the parser.
    ASSERT_EQ(C.Line.size(), 75u);
    // Starts as a failure, so the Ok expected below must have been written by ParseSpot.
    eSpotCheck Why = eSpotCheck::Length;
    std::optional<SpotRecord> Got = ParseSpot(C.Line, &Why);
    // An ASSERT, because the lines below dereference Got. It leaves the whole test, so later rows
    // are not run after it fails.
    ASSERT_TRUE(Got.has_value());
    EXPECT_EQ(Why, eSpotCheck::Ok);
    EXPECT_EQ(Got->Zulu, C.Want.Zulu);
    EXPECT_EQ(Got->Spotter, C.Want.Spotter);
    EXPECT_DOUBLE_EQ(Got->fFrequency, C.Want.fFrequency);
    EXPECT_EQ(Got->CallSign, C.Want.CallSign);
    EXPECT_EQ(Got->CallSignSuffix, C.Want.CallSignSuffix);
    EXPECT_EQ(Got->dB, C.Want.dB);
    EXPECT_EQ(Got->WPM, C.Want.WPM);
  }
}

struct cBad {
  std::string Name;
  std::string Line;
  eSpotCheck Why;
};

TEST(ParseSpot, RejectsEachMalformedFieldWithTheFirstFailingCheck) {
  const cBad Cases[] = {
      {"Empty", "", eSpotCheck::Length},
      {"TooShort", Base.substr(0, 74), eSpotCheck::Length},
      {"TooLong", Base + " ", eSpotCheck::Length},
      {"ShiftedByLongSpotter",
       "DX de KO7SS-7-#:  14057.6  K7GT           CW     6 dB  21 WPM  CQ      2259Z",
       eSpotCheck::Length},
      {"OtherBanner", With(Base, 0, "DX DE "), eSpotCheck::Prefix},
      {"HumanSpot", With(Base, 6, "KM3T-2:   14100.0"), eSpotCheck::Spotter},
      {"MarkerTwice", With(Base, 6, "K-#:3-#:  14100.0"), eSpotCheck::Spotter},
      // The marker must lie within the spotter and frequency columns.
      {"MarkerTooFarRight", With(Base, 6, "KM3TABCDEFGH14100-#:"), eSpotCheck::Spotter},
      // Another mode or a beacon is dropped before the format checks, even
      // with a broken time, signal or speed.
      {"OtherModeBrokenTime", With(With(Base, 41, "RTTY  "), 70, "99x9z"), eSpotCheck::Mode},
      {"ModeWithMore", With(Base, 41, "CWX"), eSpotCheck::Mode},
      {"LowerCaseMode", With(Base, 41, "cw"), eSpotCheck::Mode},
      // The type ends at its sixth column.
      {"BeaconWithMore", With(Base, 62, "BEACONX"), eSpotCheck::Beacon},
      {"BeaconBrokenSpeed", With(With(Base, 62, "BEACON"), 53, "abc"), eSpotCheck::Beacon},
      {"HourPastDay", With(Base, 70, "2400Z"), eSpotCheck::Time},
      {"MinutePastHour", With(Base, 70, "1260Z"), eSpotCheck::Time},
      {"LowerCaseZ", With(Base, 70, "2259z"), eSpotCheck::Time},
      {"LetterInTime", With(Base, 70, "22a9Z"), eSpotCheck::Time},
      {"NegativeSignal", With(Base, 47, "-5 dB"), eSpotCheck::Signal},
      {"SignalDigitThenBlank", With(Base, 47, "5  dB"), eSpotCheck::Signal},
      {"SignalWithoutUnit", With(Base, 47, "24 db"), eSpotCheck::Signal},
      {"SpeedNotANumber", With(Base, 53, "2x2"), eSpotCheck::Speed},
      {"SpeedMissing", With(Base, 53, "   "), eSpotCheck::Speed},
      {"SpeedBlankInside", With(Base, 53, "2 2"), eSpotCheck::Speed},
      {"FrequencyWithLetter", With(Base, 17, "14I00.0"), eSpotCheck::Frequency},
      {"FrequencyTwoPoints", With(Base, 17, "14.00.0"), eSpotCheck::Frequency},
      {"FrequencyMissing", With(Base, 17, "       "), eSpotCheck::Frequency},
  };
  for (const cBad& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Ok is wanted by no row, so a ParseSpot that forgets to set the reason fails the comparison.
    eSpotCheck Why = eSpotCheck::Ok;
    EXPECT_FALSE(ParseSpot(C.Line, &Why).has_value());
    EXPECT_EQ(Why, C.Why);
  }
  // Pins which failures stay out of the log: the two quiet ones, with Length standing for those
  // that are logged.
  EXPECT_FALSE(IsBadSpot(eSpotCheck::Mode));
  EXPECT_FALSE(IsBadSpot(eSpotCheck::Beacon));
  EXPECT_TRUE(IsBadSpot(eSpotCheck::Length));
}

// The captures of the relay, read field by field (by white space), must give
// what the fixed columns give.
TEST(ParseSpot, AgreesWithRealRelayCaptures) {
  const std::filesystem::path Dir = std::filesystem::path(SPOTWATCH_SAMPLES_DIR) / "rbn";
  // A missing folder only skips the test, but once the folder exists each file named below must
  // open.
  if (!std::filesystem::is_directory(Dir)) GTEST_SKIP() << "no samples at " << Dir;
  int Spots = 0, Dropped = 0;
  for (const char* Name :
       {"dxspider_rbn7000_2020-07-05_spots.txt", "dxspider_rbn.pl_pod_raw_lines.txt",
        "hb9hus_rbn7000_session_2025-12-15.txt", "n1bri_rbn7000_cw_spots.txt",
        "n1bri_rbn7001_digi_spots.txt"}) {
    std::ifstream File(Dir / Name);
    ASSERT_TRUE(File) << Name;
    std::string Line;
    while (std::getline(File, Line)) {
      // The sessions also hold other text, such as prompts, which is not meant for the parser.
      if (Line.rfind("DX de ", 0) != 0) continue;
      SCOPED_TRACE(Line);
      std::istringstream Words(Line);
      std::vector<std::string> W;
      // For Base the words are W[2] "KM3T-2-#:", W[3] "14100.0", W[4] "CS3B", W[5] "CW", W[6]
      // "24", W[8] "22" and W[10] "CQ".
      for (std::string Word; Words >> Word;) W.push_back(Word);
      eSpotCheck Why;
      auto Spot = ParseSpot(Line, &Why);
      // The branches follow the parser's order: length, then mode, then beacon. A line of another
      // width must be settled here, before its words are looked up by number.
      if (Line.size() != 75) {
        EXPECT_EQ(Why, eSpotCheck::Length);
        continue;
      }
      if (W[5] != "CW") {
        EXPECT_EQ(Why, eSpotCheck::Mode);
        ++Dropped;
        continue;
      }
      if (W[10] == "BEACON") {
        EXPECT_EQ(Why, eSpotCheck::Beacon);
        ++Dropped;
        continue;
      }
      ASSERT_TRUE(Spot.has_value());
      ++Spots;
      EXPECT_EQ(Spot->Spotter + "-#:", W[2]);
      EXPECT_DOUBLE_EQ(Spot->fFrequency, std::stod(W[3]));
      // Without a slash, find gives npos and substr keeps the whole word; "Q5Z/5" gives "Q5Z".
      std::string Call = W[4].substr(0, W[4].find('/'));
      EXPECT_EQ(Spot->CallSign, Call);
      EXPECT_EQ(Spot->dB, W[6]);
      EXPECT_EQ(Spot->WPM, std::stoi(W[8]));
      // The last word, not W[11]: a type such as "NCDXF B" is two words and moves the time one
      // further on.
      EXPECT_EQ(Spot->Zulu, W.back());
    }
  }
  // Keeps the test from passing on captures that hardly reach the checks above: it takes at least
  // 51 spots and 21 quietly dropped lines.
  EXPECT_GT(Spots, 50);
  EXPECT_GT(Dropped, 20);
}

// A working folder of its own, for the bad-spot log.
class cTempDir {
 public:
  // The old folder must be noted before the switch, or the destructor could not go back to it.
  cTempDir() {
    Path = testing_support::MakeTempFolder("rbn_test_");
    Old = std::filesystem::current_path();
    std::filesystem::current_path(Path);
  }
  ~cTempDir() {
    // Leaves the folder before deleting it, since some systems refuse to remove a current
    // directory.
    std::filesystem::current_path(Old);
    std::filesystem::remove_all(Path);
  }
  // Gives an empty string for a file that does not exist, so an expected "" also covers a log that
  // was never written. Binary mode keeps the bytes free of line-end translation.
  std::string Read(const std::string& Name) const {
    std::ifstream F(Path / Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
  }

 private:
  std::filesystem::path Path, Old;
};

// Records the text lines instead of judging them.
class cLineRecorder : public cRBN_Filter {
 public:
  using cRBN_Filter::cRBN_Filter;
  // Lines stop here and are not parsed, so a short line such as "A" is not logged as a bad spot
  // and the log shows only what the framing itself writes. The text is copied because a view does
  // not own its bytes.
  void HandleSpot(std::string_view Line) override { Lines.emplace_back(Line); }
  std::vector<std::string> Lines;
};

// Members are built in the order they are declared: Dir first, so its folder is current while the
// rest is set up and torn down, then the streams and the clock that Ctx is built from, then Loop,
// which needs Ctx.
class RbnFramingTest : public ::testing::Test {
 protected:
  RbnFramingTest() { Ctx.Settings.LOG_BAD_SPOTS = true; }
  cTempDir Dir;
  std::ostringstream Out, Err;
  std::istringstream In;
  cFakeClock Clock{1'700'000'000};
  cContext Ctx{Out, Err, In, Clock};
  cSocketLoop Loop{Ctx.StateMachines, Clock};
};

struct cFramingCase {
  std::string Name;
  // Each element becomes one RawData call, so the breaks between elements are the breaks between
  // reads.
  std::vector<std::string> Reads;
  std::vector<std::string> Lines;  // handed on as text
  std::string BadLog;              // the bad-spot log afterwards
  std::string Left;                // what waits for more data
};

// The two-byte ending has to be recognised across reads. In SplitBetweenCrAndLf the first read
// ends in a CR that may or may not end the line; only the LF opening the second read settles it,
// and "A" is handed on then.
TEST_F(RbnFramingTest, CutsTheStreamAtCrLfOnly) {
  const std::string High = "DX de \xB0\r";
  const cFramingCase Cases[] = {
      {"TwoLinesInOneRead", {"A\r\nB\r\n"}, {"A", "B"}, "", ""},
      {"LineOverTwoReads", {"A\r\nB1", "B2\r\nC"}, {"A", "B1B2"}, "", "C"},
      {"SplitBetweenCrAndLf", {"A\r", "\nB\r", "\n"}, {"A", "B"}, "", ""},
      {"LoneCrAndLfBelongToTheLine", {"A\rB\nC\r\n"}, {"A\rB\nC"}, "", ""},
      {"CrBeforeCrLf", {"A\r\r\n"}, {"A\r"}, "", ""},
      {"EmptyLines", {"\r\n\r\n"}, {"", ""}, "", ""},
      // ... without the lone CR: the log drops control characters.
      {"ByteAbove7FGoesToTheBadLog", {"A\r\n" + High + "\r\nB\r\n"}, {"A", "B"}, "DX de \xB0\n",
       ""},
      {"NothingComplete", {"DX de ", "K1"}, {}, "", "DX de K1"},
  };
  for (const cFramingCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // All rows share the fixture's folder, so a log left by the row before would be taken for this
    // row's.
    std::filesystem::remove(BadSpotLogName);
    // A new filter for each row, so that no unfinished line carries over.
    cLineRecorder Filter(Ctx, Loop, "Q1ABC", "QVRA");
    for (const std::string& Read : C.Reads) Filter.RawData(Read);
    EXPECT_EQ(Filter.Lines, C.Lines);
    EXPECT_EQ(Dir.Read(BadSpotLogName), C.BadLog);
    EXPECT_EQ(Filter.bData, C.Left);
  }
}

// A line may hold up to 4096 bytes, however many reads bring it. A longer
// one is never held whole: its first 256 bytes go to the bad-spot log once,
// with "...", the rest is dropped up to its CR LF, and framing goes on.
TEST_F(RbnFramingTest, LinesAreCappedAt4096Bytes) {
  const std::string Most(4096, 'x');
  const std::string Cut = std::string(256, 'y') + "...\n";
  const std::string Long = std::string(4097, 'y');
  const std::string Endless = std::string(1 << 20, 'y');
  // substr shortens the last piece: 4097 bytes cut by 1000 make four reads of 1000 and one of 97.
  auto Pieces = [](const std::string& Text, size_t Size) {
    std::vector<std::string> P;
    for (size_t I = 0; I < Text.size(); I += Size) P.push_back(Text.substr(I, Size));
    return P;
  };
  auto Then = [](std::vector<std::string> Reads, std::vector<std::string> More) {
    Reads.insert(Reads.end(), More.begin(), More.end());
    return Reads;
  };
  // LoneCrAndLfDoNotEndTheCut, step by step: Long is over the limit and gets logged; the "\r" is
  // followed by "x", and the "\n" follows "x", so neither ends the line; the next "\r\n" does, and
  // only "C" is handed on. EndlessLineWithCrLfSplit needs a CR to be remembered between reads even
  // while bytes are being dropped.
  const cFramingCase Cases[] = {
      {"LongestLineInOneRead", {Most + "\r\nA\r\n"}, {Most, "A"}, "", ""},
      {"LongestLineInManyReads", Then(Pieces(Most, 1000), {"\r", "\nA\r\n"}), {Most, "A"}, "",
       ""},
      {"OneByteTooLongInOneRead", {Long + "\r\nA\r\n"}, {"A"}, Cut, ""},
      {"OneByteTooLongInManyReads", Then(Pieces(Long, 1000), {"\r\nA\r\n"}), {"A"}, Cut, ""},
      {"LongestLineWaitsWithItsCr", {Most + "\r"}, {}, "", Most + "\r"},
      {"EndlessLineWithCrLfSplit", Then(Pieces(Endless, 4096), {"\r", "\nB", "\r\n"}), {"B"},
       Cut, ""},
      {"LoneCrAndLfDoNotEndTheCut", {Long, "\r", "x\n", "\r\nC\r\n"}, {"C"}, Cut, ""},
  };
  for (const cFramingCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove(BadSpotLogName);
    cLineRecorder Filter(Ctx, Loop, "Q1ABC", "QVRA");
    size_t Held = 0;
    for (const std::string& Read : C.Reads) {
      Filter.RawData(Read);
      // Measured after each read, because the end state would not show a buffer that grew and was
      // then emptied.
      Held = std::max(Held, Filter.bData.size());
    }
    EXPECT_EQ(Filter.Lines, C.Lines);
    EXPECT_EQ(Dir.Read(BadSpotLogName), C.BadLog);
    EXPECT_EQ(Filter.bData, C.Left);
    // The extra byte is a CR still waiting for its LF: 4096 bytes of text and the CR make 4097.
    EXPECT_LE(Held, cRBN_Filter::LongestLine + 1);
  }
}

// Lines that are no spots reach the bad-spot log as received, but for
// their control characters (an ESC sequence that would drive the terminal
// of whoever reads the log); another mode and beacons are dropped quietly.
TEST_F(RbnFramingTest, BadLinesAreLoggedAsReceived) {
  cRBN_Filter Filter(Ctx, Loop, "Q1ABC", "QVRA");
  const std::string Short = Base.substr(0, 74);
  const std::string Rtty = With(Base, 41, "RTTY");
  const std::string Beacon = With(Base, 62, "BEACON");
  const std::string BadTime = With(Base, 70, "2400Z");
  const std::string Escape = "\x1b[2J\x1b]0;owned\x07 DX de";
  Filter.RawData(Short + "\r\n" + Rtty + "\r\n\r\n" + Beacon + "\r\n" + BadTime + "\r\n" + Escape +
                 "\r\n");
  // RTTY and BEACON leave nothing behind. Of the two line ends after Short, the second is the
  // empty line, which fails the length check and is logged too.
  EXPECT_EQ(Dir.Read(BadSpotLogName), Short + "\n\n" + BadTime + "\n[2J]0;owned DX de\n");
  EXPECT_EQ(Out.str(), "");
}

TEST_F(RbnFramingTest, TheVerboseEchoCannotDriveTheTerminal) {
  Ctx.Settings.VERBOSE = true;
  cRBN_Filter Filter(Ctx, Loop, "Q1ABC", "QVRA");
  Filter.RawData("\x1b[2J\x1b]0;owned\x07 hello\tthere\r\n");
  // The tab goes as well as the ESC and BEL bytes, which is why "hello" and "there" run together.
  EXPECT_EQ(Out.str(), "   [2J]0;owned hellothere\n");
  // The bad-spot log keeps the rest of the bytes.
  EXPECT_EQ(Dir.Read(BadSpotLogName), "[2J]0;owned hellothere\n");
}

// The start of a line that was cut off by a lost connection is dropped: the
// first line of the next connection arrives whole.
TEST_F(RbnFramingTest, APartialLineIsDroppedAtAReconnect) {
  using namespace rbn_test;
  // The first connection closes in the middle of "DX de K1". Were that piece kept, the second
  // one's "ABC" would complete it and "DX de K1ABC" would be handed on instead of "ABC".
  cScriptedRelay Relay(
      {{Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("A\r\nDX de K1"), Pause(50),
        Close()},
       {Send("call: "), ReadLine(), Send(">\r\n\r\n"), Pause(50), Send("ABC\r\nB\r\n")}});
  Ctx.Servers.QvraRelay = {"127.0.0.1", Relay.Port};
  cLineRecorder Filter(Ctx, Loop, "Q1ABC", "QVRA");
  // The turns are limited, so a filter that never delivers three lines fails the comparison below
  // instead of looping for ever.
  for (int I = 0; I < 150 && Filter.Lines.size() < 3; ++I) Loop.RunOne();
  EXPECT_EQ(Filter.Lines, (std::vector<std::string>{"A", "ABC", "B"}));
  EXPECT_EQ(Relay.Accepted(), 2);
}

}  // namespace
