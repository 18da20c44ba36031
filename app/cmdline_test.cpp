/*
 * Fixes what callers may expect from the command-line, award-list and band-list parsers and from
 * the usage text, down to the exact wording. Tables of cases run through parameterized tests, and
 * each case's name becomes part of its test's name. A bad command line comes back as text inside
 * the result, so it is compared like any other result. A refused award or band list ends in a
 * thrown cExit, so those tests catch it and check both the status and the message gathered in a
 * string stream.
 */
#include "app/cmdline.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exit.h"

namespace {

using Words = std::vector<std::string>;

// The options read, written "a=arg" (or "i" for one without argument), or
// the option reader's complaint.
std::vector<std::string> Read(const Words& W) {
  // A complaint replaces the whole result. Options read before it are left out, so {"-v", "-q"} is
  // expected to give just the error about 'q', with no "v" in front.
  cCommandLine C = ReadCommandLine(W);
  if (C.Error) return {"error: " + *C.Error};
  std::vector<std::string> R;
  // The choice rests on the argument's text, not on the kind of option. An empty argument is
  // written as the bare letter, which is why "--goals=" is expected as "g" and not as "g=".
  for (const cOption& O : C.Options)
    R.push_back(O.Argument.empty() ? std::string(1, O.Letter)
                                   : std::string(1, O.Letter) + "=" + O.Argument);
  return R;
}

// One command line and what Read() must make of it. Name has to be unique within the table and
// made of letters and digits, because googletest builds the test's name from it.
struct cLineCase {
  const char* Name;
  Words Given;
  std::vector<std::string> Expected;
};

class ReadCommandLineTest : public testing::TestWithParam<cLineCase> {};

// Comparing whole lists checks the order and the number of options as well as their values, so a
// doubled or extra option fails too.
TEST_P(ReadCommandLineTest, ReadsOptionsInOrder) {
  EXPECT_EQ(Read(GetParam().Given), GetParam().Expected);
}

// In "-via log.adi", v and i take no argument, so reading goes on inside the word; a needs one
// and, with the word used up, takes the next word. In "-iclower" the rest of the word, "lower", is
// the argument of c. An abbreviation must fit one name: "--ba" can only be bands, while "--b" also
// fits brag-months and is refused. Errors quote the full name once an abbreviation is resolved
// ("--rad" is reported as '--radius'), but quote an ambiguous or unknown name as typed, without
// its "=" part.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ReadCommandLineTest,
    testing::Values(
        cLineCase{"Nothing", {}, {}},
        cLineCase{"EveryShortOption",
                  {"-a", "log.adi", "-b", "40,20", "-B", "3", "-c", "k1abc", "-d", "km", "-g", "C",
                   "-h", "-i", "-l", "spots.txt", "-m", "FN42", "-n", "on", "-r", "100", "-s", "off",
                   "-t", "T", "-v"},
                  {"a=log.adi", "b=40,20", "B=3", "c=k1abc", "d=km", "g=C", "h", "i",
                   "l=spots.txt", "m=FN42", "n=on", "r=100", "s=off", "t=T", "v"}},
        cLineCase{"EveryLongOption",
                  {"--adi", "log.adi", "--bands=40", "--brag-months", "3", "--callsign=k1abc",
                   "--distance-units", "km", "--goals=C", "--help", "--interactive", "--logfile=s",
                   "--maidenhead", "FN42", "--notification=on", "--radius", "100", "--sked=off",
                   "--targets", "T", "--verbose"},
                  {"a=log.adi", "b=40", "B=3", "c=k1abc", "d=km", "g=C", "h", "i", "l=s", "m=FN42",
                   "n=on", "r=100", "s=off", "t=T", "v"}},
        cLineCase{"ClusteredShortOptions", {"-iv"}, {"i", "v"}},
        cLineCase{"ClusterEndingInArgumentOption", {"-via", "log.adi"}, {"v", "i", "a=log.adi"}},
        cLineCase{"ArgumentInSameWord", {"-alog.adi"}, {"a=log.adi"}},
        cLineCase{"ClusterWithArgumentInSameWord", {"-iclower"}, {"i", "c=lower"}},
        cLineCase{"ArgumentMayBeginWithHyphen", {"-a", "-v"}, {"a=-v"}},
        cLineCase{"LongArgumentMayBeEmpty", {"--goals="}, {"g"}},
        cLineCase{"AbbreviatedLongOption", {"--ba", "40"}, {"b=40"}},
        cLineCase{"AbbreviatedWithEquals", {"--br=2", "--int", "--v"}, {"B=2", "i", "v"}},
        cLineCase{"ExactName", {"--bands", "40", "--sked", "on"}, {"b=40", "s=on"}},
        cLineCase{"WebLongAndShort", {"--web", "-vw"}, {"w", "v", "w"}},
        cLineCase{"LaterOptionsFollowInOrder", {"-g", "C", "-g", "T"}, {"g=C", "g=T"}},
        // The end of the options.
        cLineCase{"DoubleHyphenEndsOptions", {"-v", "--", "-i"}, {"v"}},
        cLineCase{"WordWithoutHyphenEndsOptions", {"-v", "extra", "-i", "--help"}, {"v"}},
        cLineCase{"SingleHyphenEndsOptions", {"-v", "-", "-i"}, {"v"}},
        cLineCase{"FirstWordEndsOptions", {"spotwatch.cfg", "-i"}, {}},
        // Errors.
        cLineCase{"AmbiguousAbbreviation", {"--b", "40"},
                  {"error: option '--b' is ambiguous; possibilities: '--bands' '--brag-months'"}},
        cLineCase{"AmbiguousWithEquals", {"--b=40"},
                  {"error: option '--b' is ambiguous; possibilities: '--bands' '--brag-months'"}},
        cLineCase{"UnknownLong", {"--colour"}, {"error: unrecognized option '--colour'"}},
        cLineCase{"UnknownLongWithEquals", {"--colour=red"}, {"error: unrecognized option '--colour'"}},
        cLineCase{"UnknownShort", {"-x"}, {"error: invalid option -- 'x'"}},
        cLineCase{"UnknownShortInCluster", {"-ivx"}, {"error: invalid option -- 'x'"}},
        cLineCase{"UnknownAfterGoodOption", {"-v", "-q"}, {"error: invalid option -- 'q'"}},
        cLineCase{"ShortMissingArgument", {"-i", "-a"}, {"error: option requires an argument -- 'a'"}},
        cLineCase{"LongMissingArgument", {"--adi"}, {"error: option '--adi' requires an argument"}},
        cLineCase{"AbbreviatedLongMissingArgument", {"--rad"},
                  {"error: option '--radius' requires an argument"}},
        cLineCase{"ArgumentToHelp", {"--help=x"}, {"error: option '--help' doesn't allow an argument"}},
        cLineCase{"ArgumentToAbbreviatedVerbose", {"--verb=1"},
                  {"error: option '--verbose' doesn't allow an argument"}},
        cLineCase{"ErrorAfterEndOfOptionsIgnored", {"--", "-x"}, {}}),
    [](const testing::TestParamInfo<cLineCase>& Info) { return Info.param.Name; });

// The four readings stay in one test because their order matters: each one checks that nothing is
// left over from the one before it.
TEST(ReadCommandLineTest, StartsAfreshEachTime) {
  // The option reader keeps state between calls; a second reading must not
  // carry over the position of the first.
  EXPECT_EQ(Read({"-ab", "x"}), (std::vector<std::string>{"a=b"}));
  // This reading breaks off at an error after one good option. The next two must still start at
  // the first word and the first letter.
  EXPECT_EQ(Read({"-i", "-x"}), (std::vector<std::string>{"error: invalid option -- 'x'"}));
  EXPECT_EQ(Read({"-v"}), (std::vector<std::string>{"v"}));
  EXPECT_EQ(Read({"-iv"}), (std::vector<std::string>{"i", "v"}));
}

// Compares the complete text, so a change in spacing, order or wording of the usage has to be made
// here as well.
TEST(UsageTest, PrintsTheUsageTextLineByLine) {
  std::ostringstream Out;
  PrintUsage(Out);
  const std::string Pad(19, ' ');
  // Entries carry no line ends. The empty last entry therefore stands for a blank line that closes
  // the text.
  const std::vector<std::string> Lines = {
      "Usage:",
      "",
      "   spotwatch",
      Pad + "[--adi <adi-file>]",
      Pad + "[--bands <comma-separated-bands>]",
      Pad + "[--brag-months <number-of-months-back>]",
      Pad + "[--callsign <your-callsign>]",
      Pad + "[--goals <goals>]",
      Pad + "[--help]",
      Pad + "[--interactive]",
      Pad + "[--logfile <logfile-name>]",
      Pad + "[--maidenhead <grid-square>]",
      Pad + "[--notification <on|off>]",
      Pad + "[--radius <distance-in-miles>]",
      Pad + "[--targets <targets>]",
      Pad + "[--verbose]",
      Pad + "[--web]",
      " or...",
      "",
      "   spotwatch",
      Pad + "[-a <adi-file>]",
      Pad + "[-b <comma-separated-bands>]",
      Pad + "[-c <your-callsign>]",
      Pad + "[-g <goals>]",
      Pad + "[-h]",
      Pad + "[-i]",
      Pad + "[-l <logfile-name>]",
      Pad + "[-m <grid-square>]",
      Pad + "[-n <on|off>]",
      Pad + "[-r <distance-in-miles>]",
      Pad + "[-t <targets>]",
      Pad + "[-v]",
      Pad + "[-w]",
      "",
  };
  std::string Expected;
  // The last entry gets a line end too, so the expected text finishes with "[-w]" followed by two
  // newlines.
  for (const std::string& L : Lines) Expected += L + "\n";
  EXPECT_EQ(Out.str(), Expected);
}

// One list to parse and its outcome. Message picks the branch the test takes: when it is empty,
// Expected must match and nothing may be printed; when it is set, Expected is not looked at.
// Message is written without its line end, which the test adds.
struct cParseCase {
  const char* Name;
  std::string Text;
  bool Goal;  // else target
  std::vector<std::string> Expected;
  std::string Message;  // set when the text is refused
};

class ParseAwardWordsTest : public testing::TestWithParam<cParseCase> {};

// Runs the parser once for either outcome and decides afterwards which checks apply, so a refusal
// that was not expected shows up as a wrong status instead of an uncaught exception.
TEST_P(ParseAwardWordsTest, ParsesOrRefuses) {
  const cParseCase& C = GetParam();
  std::ostringstream Out;
  std::vector<std::string> Got;
  // Stands for "did not exit". A parser that returns normally leaves it at -1, which cannot be
  // mistaken for the 16 of a refusal.
  int Status = -1;
  try {
    // The word list and the kind have to agree: the list decides what is accepted, while the kind
    // only supplies the noun in "Unrecognized goal" or "Unrecognized target".
    Got = ParseAwardWords(C.Text, C.Goal ? GoalWords : TargetWords, C.Goal ? "goal" : "target",
                          Out);
  } catch (const cExit& E) {
    Status = E.Status;
  }
  if (C.Message.empty()) {
    EXPECT_EQ(Status, -1);
    EXPECT_EQ(Got, C.Expected);
    EXPECT_EQ(Out.str(), "");
  } else {
    // Got is not checked here, since the throw comes before anything is assigned to it.
    EXPECT_EQ(Status, 16);
    EXPECT_EQ(Out.str(), C.Message + "\n");
  }
}

// What "ALL" must yield for goals, in this order and with no word twice. A new goal word has to be
// added here at its place in the order.
const std::vector<std::string> AllGoals = {"C",     "CXN",   "T", "TXN", "S",    "SXN", "WAS",
                                           "WAS-C", "WAS-T", "WAS-S", "P", "BRAG", "Q5Z"};

// An XN word brings its base word along, placed after all the written words: "SXN CXN TXN" gives
// SXN, CXN, TXN, then S, C, T. Nothing is added when the base word is already written, before or
// after. Words are taken from left to right, so "BOGUS,ALL" is refused at BOGUS, while "ALL,BOGUS"
// stops at ALL. ALL and NONE also discard the words before them. A comma followed by a space
// separates once, but in "C ,T" the space and the comma each separate, leaving an empty word that
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Awards, ParseAwardWordsTest,
    testing::Values(
        cParseCase{"AllGoals", "ALL", true, AllGoals, ""},
        cParseCase{"AllTargets", "all", false, {"C", "CXN", "T", "TXN", "S", "SXN"}, ""},
        cParseCase{"NoneGoals", "NONE", true, {}, ""},
        cParseCase{"InOrderWritten", "WAS,C,P", true, {"WAS", "C", "P"}, ""},
        cParseCase{"TxnAppendsT", "TXN", true, {"TXN", "T"}, ""},
        cParseCase{"EveryXnAppends", "SXN CXN TXN", true, {"SXN", "CXN", "TXN", "S", "C", "T"}, ""},
        cParseCase{"CBeforeCxnAppendsNothing", "C,CXN", true, {"C", "CXN"}, ""},
        cParseCase{"CAfterCxnAppendsNothing", "CXN,C", true, {"CXN", "C"}, ""},
        cParseCase{"XnTargetAppends", "cxn", false, {"CXN", "C"}, ""},
        cParseCase{"LowerCaseAccepted", "was-c, brag,q5z", true, {"WAS-C", "BRAG", "Q5Z"}, ""},
        cParseCase{"RepeatedWordsKept", "C,C", true, {"C", "C"}, ""},
        cParseCase{"AllAfterWords", "C,ALL", true, AllGoals, ""},
        cParseCase{"NoneAfterWords", "C,T,NONE", true, {}, ""},
        // Words after ALL or NONE are never looked at.
        cParseCase{"WordsAfterAllIgnored", "ALL,BOGUS", true, AllGoals, ""},
        cParseCase{"WordsAfterNoneIgnored", "NONE,,BOGUS", false, {}, ""},
        cParseCase{"UnknownBeforeAllRefused", "BOGUS,ALL", true, {}, "Unrecognized goal 'BOGUS'."},
        cParseCase{"UnknownWordShownUpperCased", "c,foo", true, {}, "Unrecognized goal 'FOO'."},
        cParseCase{"EmptyText", "", true, {}, "Unrecognized goal ''."},
        cParseCase{"SpaceBeforeComma", "C ,T", true, {}, "Unrecognized goal ''."},
        cParseCase{"EmptyTargets", "", false, {}, "Unrecognized target ''."},
        cParseCase{"WasIsNoTarget", "WAS", false, {}, "Unrecognized target 'WAS'."},
        cParseCase{"BragIsNoTarget", "C,BRAG", false, {}, "Unrecognized target 'BRAG'."}),
    [](const testing::TestParamInfo<cParseCase>& Info) { return Info.param.Name; });

// Commas and spaces both separate, and blanks around the whole text do not count as pieces. The
// order written is kept, not sorted.
TEST(ParseBandsTest, ReadsWholeNumbersInOrder) {
  std::ostringstream Out;
  EXPECT_EQ(ParseBands("40,20 15", Out), (std::vector<int>{40, 20, 15}));
  EXPECT_EQ(ParseBands("  160, 6 ", Out), (std::vector<int>{160, 6}));
  // Unknown bands are kept; they simply never match a spot.
  EXPECT_EQ(ParseBands("11,2", Out), (std::vector<int>{11, 2}));
  // A leading zero does not switch to octal: "040" must be 40, not 32.
  EXPECT_EQ(ParseBands("040", Out), (std::vector<int>{40}));
  // The four readings share one stream, so this single check shows that none of them printed
  // anything.
  EXPECT_EQ(Out.str(), "");
}

// Piece is the part of the text that the message must quote, which shows where the text was cut:
// "20,x" gets past 20 and fails on "x", and "40,,20" fails on the empty piece between the commas.
// Signs are refused even where the number would be valid, as in "+20". The piece 99999999999
// consists of digits alone but is beyond a 32-bit int, whose largest value is 2147483647.
TEST(ParseBandsTest, RefusesWhatIsNotAWholeNumber) {
  struct {
    const char* Text;
    const char* Piece;
  } Cases[] = {
      {"", ""}, {"40,,20", ""}, {"40 ,20", ""}, {"40m", "40m"}, {"7.0", "7.0"},
      {"-20", "-20"}, {"+20", "+20"}, {"20,x", "x"}, {"99999999999", "99999999999"},
  };
  // Stream and status are new for each case; otherwise an earlier message or a 16 left over could
  // hide a case that was accepted.
  for (auto& C : Cases) {
    std::ostringstream Out;
    int Status = -1;
    try {
      ParseBands(C.Text, Out);
    } catch (const cExit& E) {
      Status = E.Status;
    }
    // EXPECT lets the loop go on after a failure, so the text is added to the output to tell which
    // case failed.
    EXPECT_EQ(Status, 16) << C.Text;
    EXPECT_EQ(Out.str(),
              std::string("BANDS must list whole numbers of metres; '") + C.Piece + "' is not one.\n")
        << C.Text;
  }
}

}  // namespace
