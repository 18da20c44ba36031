/*
 * Checks ParseConfig and the accessors around it by feeding in short configuration texts and
 * comparing the values read, or the line and message reported. Texts that should read go through
 * MustParse, which turns a syntax error into a test failure and hands back an empty file. TextOf
 * then fetches a text without dereferencing a null pointer. Two tables drive the parameterised
 * suites: quoted texts that must be read and faulty texts that must be refused. The other tests
 * cover numbers, maps, repeated names, line ends, truth values and SetEntry.
 */
#include "base/config_file.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// A syntax error is recorded with ADD_FAILURE because a fatal assertion cannot be used in a
// function that returns a value. The calling test then runs on with an empty file, in which
// lookups find nothing.
cConfigFile MustParse(std::string_view Text) {
  auto Result = ParseConfig(Text);
  if (auto* Error = std::get_if<cConfigError>(&Result)) {
    ADD_FAILURE() << "line " << Error->Line << ": " << Error->What << "\nin:\n" << Text;
    return {};
  }
  return std::get<cConfigFile>(Result);
}

// The text held by a scalar statement, or a marker when it is not one.
std::string TextOf(const cConfigFile& File, const std::string& Name) {
  // The two markers tell the failures apart in the test output: a missing name or a map gives "<no
  // scalar X>", a number or truth value gives "<not a text>".
  const cScalar* S = File.FindScalar(Name);
  if (!S) return "<no scalar " + Name + ">";
  const std::string* T = Text(*S);
  return T ? *T : "<not a text>";
}

struct cTextCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* Name;
  std::string Line;
  std::string Expected;
};

class QuotedTextTest : public testing::TestWithParam<cTextCase> {};

TEST_P(QuotedTextTest, ReadsTheText) {
  cConfigFile File = MustParse(GetParam().Line);
  EXPECT_EQ(TextOf(File, "X"), GetParam().Expected) << GetParam().Line;
}

// In the raw C++ strings the outer R"( belongs to C++; only an r or R directly before the inner
// quote is part of the configuration text. An ordinary text turns a doubled backslash into one and
// keeps the backslash of an escape it does not know, such as \l or \q. A raw text keeps every
// backslash, so r'a\\b' still holds two, and the \n and \t in RawKeepsBackslashes do not become a
// line feed and a tab.
INSTANTIATE_TEST_SUITE_P(
    Syntax, QuotedTextTest,
    testing::Values(
        cTextCase{"SingleQuotes", "X = 'K1ABC'", "K1ABC"},
        cTextCase{"DoubleQuotes", "X = \"K1ABC\"", "K1ABC"},
        cTextCase{"Empty", "X = ''", ""},
        cTextCase{"OtherQuoteInside", "X = \"it's\"", "it's"},
        cTextCase{"HashInsideQuotes", "X = 'a # b' # a comment", "a # b"},
        cTextCase{"NoSpaces", "X='C,T'", "C,T"},
        cTextCase{"TabsAround", "\tX\t=\t'v'\t", "v"},
        cTextCase{"EscapedBackslash", R"(X = 'C:\\log\\my.adi')", R"(C:\log\my.adi)"},
        cTextCase{"EscapedSingleQuote", R"(X = 'it\'s')", "it's"},
        cTextCase{"EscapedDoubleQuote", R"(X = "say \"hi\"")", "say \"hi\""},
        cTextCase{"EscapedLineFeed", R"(X = 'a\nb')", "a\nb"},
        cTextCase{"EscapedTab", R"(X = 'a\tb')", "a\tb"},
        cTextCase{"UnknownEscapeKept", R"(X = 'C:\log\q.adi')", R"(C:\log\q.adi)"},
        cTextCase{"RawKeepsBackslashes", R"(X = r'C:\new\table\x.adi')", R"(C:\new\table\x.adi)"},
        cTextCase{"RawUpperCase", R"(X = R"C:\n\t")", R"(C:\n\t)"},
        cTextCase{"RawDoubledBackslash", R"(X = r'a\\b')", R"(a\\b)"},
        cTextCase{"NonAsciiKeptAsBytes", "X = 'caf\xc3\xa9'", "caf\xc3\xa9"}),
    [](const testing::TestParamInfo<cTextCase>& Info) { return Info.param.Name; });

// Variants are compared here, so the kind counts as well as the value: cScalar(15LL) and
// cScalar(15.0) are not equal.
TEST(ConfigFileTest, ReadsNumbersAndTruthValues) {
  cConfigFile File = MustParse(
      "WHOLE = 15\n"
      "PLUS = +15\n"
      "MINUS = -15\n"
      "DECIMAL = 1.5\n"
      "NEGATIVE_DECIMAL = -0.25\n"
      "ZERO_FRACTION = 150.0\n"
      "YES = True\n"
      "NO = False\n");
  // Dereferences without a check, so each name asked for below must be in the text above.
  auto Get = [&](const char* Name) { return *File.FindScalar(Name); };
  EXPECT_EQ(Get("WHOLE"), cScalar(15LL));
  EXPECT_EQ(Get("PLUS"), cScalar(15LL));
  EXPECT_EQ(Get("MINUS"), cScalar(-15LL));
  EXPECT_EQ(Get("DECIMAL"), cScalar(1.5));
  EXPECT_EQ(Get("NEGATIVE_DECIMAL"), cScalar(-0.25));
  // A decimal stays a decimal even when its fraction is zero.
  EXPECT_EQ(Get("ZERO_FRACTION"), cScalar(150.0));
  EXPECT_TRUE(std::holds_alternative<double>(Get("ZERO_FRACTION")));
  EXPECT_EQ(Get("YES"), cScalar(true));
  EXPECT_EQ(Get("NO"), cScalar(false));
}

// Shows what may stand between the parts of a map: line ends, an empty line, comments, a space
// before the colon and a comma after the last entry. The kind of quote around a key makes no
// difference either.
TEST(ConfigFileTest, MultiLineMapReadsLikeOneLine) {
  const char* OneLine =
      "HIGH_WPM = {'ACTION': 'warn', 'THRESHOLD': 35}\n";
  const char* Spread =
      "HIGH_WPM = {\n"
      "    'ACTION': 'warn',   # what to do with fast spots\n"
      "\n"
      "    # the speed\n"
      "    \"THRESHOLD\" : 35,\n"
      "}\n";
  cConfigFile A = MustParse(OneLine), B = MustParse(Spread);
  // Fatal assertions, since the lines after them dereference both pointers.
  ASSERT_NE(A.FindMap("HIGH_WPM"), nullptr);
  ASSERT_NE(B.FindMap("HIGH_WPM"), nullptr);
  EXPECT_EQ(*A.FindMap("HIGH_WPM"), *B.FindMap("HIGH_WPM"));
  const cConfigMap& M = *B.FindMap("HIGH_WPM");
  // Equality alone would also hold if both forms were misread in the same way, so the contents are
  // checked as well.
  EXPECT_EQ(M.size(), 2u);
  EXPECT_EQ(M.at("ACTION"), cScalar(std::string("warn")));
  EXPECT_EQ(M.at("THRESHOLD"), cScalar(35LL));
}

// This C++ string is not raw, so the parser receives r'C:\spots.txt' with a single backslash,
// which is also what the expected value holds.
TEST(ConfigFileTest, MapEntriesHoldEveryKindOfScalar) {
  cConfigFile File = MustParse(
      "LOG_FILE = {'ENABLED': False, 'FILE_NAME': r'C:\\spots.txt', 'DELETE_ON_STARTUP': True,"
      " 'N': -2, 'F': 0.5}\n"
      "EMPTY = {}\n");
  const cConfigMap& M = *File.FindMap("LOG_FILE");
  EXPECT_EQ(M.at("ENABLED"), cScalar(false));
  EXPECT_EQ(M.at("FILE_NAME"), cScalar(std::string("C:\\spots.txt")));
  EXPECT_EQ(M.at("DELETE_ON_STARTUP"), cScalar(true));
  EXPECT_EQ(M.at("N"), cScalar(-2LL));
  EXPECT_EQ(M.at("F"), cScalar(0.5));
  // An empty map literal is still a map: FindMap must give a pointer to an empty map, and null
  // only for a name without one.
  ASSERT_NE(File.FindMap("EMPTY"), nullptr);
  EXPECT_TRUE(File.FindMap("EMPTY")->empty());
  EXPECT_EQ(File.FindScalar("LOG_FILE"), nullptr);
  EXPECT_EQ(File.FindMap("MISSING"), nullptr);
}

// The second X is of another kind than the first. The later statement replaces the whole value, so
// nothing of the map may remain.
TEST(ConfigFileTest, LaterStatementAndLaterMapKeyWin) {
  cConfigFile File = MustParse(
      "GOALS = 'C'\n"
      "GOALS = 'T'\n"
      "SKED = {'ENABLED': True, 'ENABLED': False}\n"
      "X = {'A': 1}\n"
      "X = 5\n");
  EXPECT_EQ(TextOf(File, "GOALS"), "T");
  EXPECT_EQ(File.FindMap("SKED")->at("ENABLED"), cScalar(false));
  // The fallback 0 differs from the expected 5, so a missing value shows as a failed comparison
  // and not as a crash.
  EXPECT_EQ(File.FindScalar("X") ? *File.FindScalar("X") : cScalar(0LL), cScalar(5LL));
}

// A name need not be a known setting to be kept. It may start with an underscore and hold digits
// further on, but not start with a digit (see NameStartsWithDigit below).
TEST(ConfigFileTest, UnknownNamesAreKeptAndCaseMatters) {
  cConfigFile File = MustParse(
      "SOMETHING_NEW = 'x'\n"
      "_private2 = 3\n"
      "HitCriteria = 1\n");
  EXPECT_TRUE(File.Has("SOMETHING_NEW"));
  EXPECT_TRUE(File.Has("_private2"));
  EXPECT_TRUE(File.Has("HitCriteria"));
  EXPECT_FALSE(File.Has("HITCRITERIA"));
  EXPECT_EQ(File.Values.size(), 3u);
}

// The carriage return before a line feed must not end up in a value or disturb a map spread over
// several lines. The last statement is ended by the end of the text alone.
TEST(ConfigFileTest, BlankLinesCommentsAndLineEnds) {
  cConfigFile File = MustParse(
      "# Spotwatch settings\r\n"
      "\r\n"
      "   \t \r\n"
      "MY_CALLSIGN = 'K1ABC'   # me\r\n"
      "  # indented comment\r\n"
      "NOTIFICATION = {'ENABLED': True,\r\n"
      "  'CONDITION': 'goals',\r\n"
      "}\r\n"
      "LAST = 1");  // no line end at all
  EXPECT_EQ(TextOf(File, "MY_CALLSIGN"), "K1ABC");
  EXPECT_EQ(File.FindMap("NOTIFICATION")->at("CONDITION"), cScalar(std::string("goals")));
  EXPECT_EQ(*File.FindScalar("LAST"), cScalar(1LL));
  // A text without statements is a valid file with no values, not an error.
  EXPECT_TRUE(MustParse("").Values.empty());
  EXPECT_TRUE(MustParse("# only a comment").Values.empty());
}

struct cErrorCase {
  const char* Name;
  std::string Text;
  int Line;
  // Compared in full, so a change to the wording of a message in the parser must be made here as
  // well.
  std::string What;
};

class ConfigErrorTest : public testing::TestWithParam<cErrorCase> {};

// The kind is asserted first because std::get throws when the text was accepted.
TEST_P(ConfigErrorTest, NamesLineAndFault) {
  auto Result = ParseConfig(GetParam().Text);
  ASSERT_TRUE(std::holds_alternative<cConfigError>(Result)) << GetParam().Text;
  const cConfigError& E = std::get<cConfigError>(Result);
  EXPECT_EQ(E.Line, GetParam().Line);
  EXPECT_EQ(E.What, GetParam().What);
}

// Numbers and truth values must match as whole words: 15abc, 1.2.3 and Truely are refused, not
// read up to the first odd character. NumberTooLarge has 20 digits, more than a long long can hold
// (at most 9223372036854775807), and is refused instead of becoming a decimal. In
// EscapedClosingQuote the backslash makes the last quote part of the text, so none is left to
// close it.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ConfigErrorTest,
    testing::Values(
        cErrorCase{"MissingEquals", "A = 1\nGOALS 'C'\n", 2, "expected '=' after 'GOALS'"},
        cErrorCase{"MissingValue", "A =\n", 1, "missing value"},
        cErrorCase{"MissingValueBeforeComment", "A = # nothing\n", 1, "missing value"},
        cErrorCase{"UnterminatedQuote", "A = 1\n\nB = 'abc\nC = 2\n", 3,
                   "the quoted text is not closed on its line"},
        cErrorCase{"QuoteClosedOnNextLine", "B = 'abc\ndef'\n", 1,
                   "the quoted text is not closed on its line"},
        cErrorCase{"EscapedClosingQuote", "B = 'abc\\'\n", 1,
                   "the quoted text is not closed on its line"},
        cErrorCase{"BareWord", "GOALS = C,T\n", 1, "unknown value"},
        cErrorCase{"LowerCaseTrue", "VERBOSE = true\n", 1, "unknown value"},
        cErrorCase{"TrueWithTail", "VERBOSE = Truely\n", 1, "unknown value"},
        cErrorCase{"NumberWithLetters", "SPOTTER_RADIUS = 15abc\n", 1, "unknown value"},
        cErrorCase{"TwoDecimalPoints", "X = 1.2.3\n", 1, "unknown value"},
        cErrorCase{"SignAlone", "X = -\n", 1, "unknown value"},
        cErrorCase{"NumberTooLarge", "X = 99999999999999999999\n", 1, "number out of range"},
        cErrorCase{"TextAfterValue", "A = 'x' 'y'\n", 1, "unexpected text after the value"},
        cErrorCase{"CommaAfterValue", "A = 1, 2\n", 1, "unexpected text after the value"},
        cErrorCase{"TextAfterMap", "A = {'x': 1} y\n", 1, "unexpected text after the value"},
        cErrorCase{"NameStartsWithDigit", "\n1A = 2\n", 2, "expected a name"},
        cErrorCase{"StrayText", "just words\n", 1, "expected '=' after 'just'"},
        cErrorCase{"MapKeyNotQuoted", "A = {ACTION: 'warn'}\n", 1,
                   "expected a quoted key in the map"},
        cErrorCase{"MapMissingColon", "A = {'ACTION' 'warn'}\n", 1,
                   "expected ':' after the map key 'ACTION'"},
        cErrorCase{"MapMissingComma", "A = {'a': 1\n 'b': 2}\n", 2,
                   "expected ',' or '}' in the map"},
        cErrorCase{"MapInsideMap", "A = {'a': {}}\n", 1, "a map entry cannot hold a map"},
        cErrorCase{"MapBareWordValue", "A = {'a': warn}\n", 1, "unknown value"},
        cErrorCase{"MapEntryWithoutValue", "A = {'a': , 'b': 1}\n", 1, "missing value"},
        // A map that runs to the end of the file is reported at the line
        // where it opens.
        cErrorCase{"MapWithoutClosingBrace", "X = 1\nA = {'a': 1,\n 'b': 2,\n", 2,
                   "the map has no closing '}'"},
        cErrorCase{"MapWithoutClosingBraceNoLineEnd", "A = {'a': 1", 1,
                   "the map has no closing '}'"},
        cErrorCase{"MapFollowedByStatement", "A = {'a': 1,\nB = 2\n", 2,
                   "expected a quoted key in the map"},
        cErrorCase{"LineCountWithCrLf", "A = 1\r\nB = 2\r\n\r\nC = ?\r\n", 4, "unknown value"},
        cErrorCase{"LineCountWithLoneCr", "A = 1\rB = ?\r", 2, "unknown value"}),
    [](const testing::TestParamInfo<cErrorCase>& Info) { return Info.param.Name; });

// A text is judged by its length and not by what it says, so "False" and "0" are true. Among
// numbers only zero is false; -1 is true.
TEST(TruthTest, FalseZeroAndEmptyTextAreFalse) {
  EXPECT_FALSE(Truth(cScalar(false)));
  EXPECT_FALSE(Truth(cScalar(0LL)));
  EXPECT_FALSE(Truth(cScalar(0.0)));
  EXPECT_FALSE(Truth(cScalar(std::string())));
  EXPECT_TRUE(Truth(cScalar(true)));
  EXPECT_TRUE(Truth(cScalar(1LL)));
  EXPECT_TRUE(Truth(cScalar(-1LL)));
  EXPECT_TRUE(Truth(cScalar(0.5)));
  EXPECT_TRUE(Truth(cScalar(std::string("False"))));
  EXPECT_TRUE(Truth(cScalar(std::string("0"))));
}

// The accessors do not convert between kinds: the text "3" is not a number, and a truth value does
// not count as 1.
TEST(ConfigFileTest, NumberAndTextAccessors) {
  EXPECT_EQ(Number(cScalar(3LL)), 3.0);
  EXPECT_EQ(Number(cScalar(2.5)), 2.5);
  EXPECT_FALSE(Number(cScalar(std::string("3"))).has_value());
  EXPECT_FALSE(Number(cScalar(true)).has_value());
  EXPECT_EQ(Text(cScalar(3LL)), nullptr);
  ASSERT_NE(Text(cScalar(std::string("t"))), nullptr);
}

// One call for each starting point: a map that gains an entry and keeps its old one, a number that
// gives way to a map, and a name the file does not have.
TEST(ConfigFileTest, SetEntryCreatesOrReplacesTheMap) {
  cConfigFile File = MustParse("NOTIFICATION = {'CONDITION': 'goals'}\nSKED = 1\n");
  File.SetEntry("NOTIFICATION", "ENABLED", true);
  File.SetEntry("SKED", "ENABLED", false);
  // The explicit std::string settles which alternative is chosen; under older variant rules a bare
  // literal could turn into a bool.
  File.SetEntry("LOG_FILE", "FILE_NAME", std::string("spots.txt"));
  EXPECT_EQ(File.FindMap("NOTIFICATION")->size(), 2u);
  EXPECT_EQ(File.FindMap("NOTIFICATION")->at("CONDITION"), cScalar(std::string("goals")));
  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the comma inside the braces.
  EXPECT_EQ(*File.FindMap("SKED"), (cConfigMap{{"ENABLED", false}}));
  EXPECT_EQ(*File.FindMap("LOG_FILE"), (cConfigMap{{"FILE_NAME", std::string("spots.txt")}}));
}

}  // namespace
