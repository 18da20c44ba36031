/*
 * Pins down the text and number helpers row by row: splitting lists, dropping bytes, shortening by
 * characters, rounding miles, adding class factors and changing case. Split and Stripped run as
 * parameterized suites, where each table row becomes a test of its own; WithoutControls,
 * Shortened, Miles2Km and AbbreviateClass loop over a local table inside one test. The checks are
 * EXPECT, so a failing row does not stop the rows after it.
 */
#include "base/helpers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::string>;

struct cSplitCase {
  // Becomes the last part of the test's name, so GoogleTest needs it unique in its table and made
  // of letters, digits and underscores only.
  const char* Name;
  std::string Text;
  Pieces Expected;
};

class SplitTest : public testing::TestWithParam<cSplitCase> {};

// A comma takes the spaces after it into one separator, but a space before it already ends a
// piece: in "C ,T" the space closes "C" and the comma then closes an empty piece. A tab is trimmed
// at the ends yet does not cut in the middle, and blank text gives one empty piece, not an empty
// list.
TEST_P(SplitTest, CutsAtCommasAndSpaces) {
  EXPECT_EQ(Split(GetParam().Text), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SplitTest,
    testing::Values(
        cSplitCase{"CommaAndSpaceIsOneSeparator", "C, T", {"C", "T"}},
        cSplitCase{"CommaAlone", "C,T,S", {"C", "T", "S"}},
        cSplitCase{"SpaceAlone", "C T", {"C", "T"}},
        cSplitCase{"SeveralSpacesAreOneSeparator", "C    T", {"C", "T"}},
        cSplitCase{"CommaAndManySpaces", "40,   20", {"40", "20"}},
        cSplitCase{"SpaceBeforeCommaLeavesEmptyPiece", "C ,T", {"C", "", "T"}},
        cSplitCase{"SpaceCommaSpace", "C , T", {"C", "", "T"}},
        cSplitCase{"TwoCommasLeaveEmptyPiece", "C,,T", {"C", "", "T"}},
        cSplitCase{"TrailingCommaLeavesEmptyPiece", "C,", {"C", ""}},
        cSplitCase{"LeadingCommaLeavesEmptyPiece", ",C", {"", "C"}},
        cSplitCase{"EmptyText", "", {""}},
        cSplitCase{"OnlyWhiteSpace", " \t\r\n ", {""}},
        cSplitCase{"TabStaysInsidePiece", "A\tB,C", {"A\tB", "C"}},
        cSplitCase{"LeadingAndTrailingSpacesGiveNoEmptyPieces", "   C, T   ", {"C", "T"}},
        cSplitCase{"LeadingTabsAndLineEndsAreTrimmed", "\t\nK1ABC W2XYZ\r\n", {"K1ABC", "W2XYZ"}},
        cSplitCase{"SingleWord", "ALL", {"ALL"}}),
    [](const testing::TestParamInfo<cSplitCase>& Info) { return Info.param.Name; });

struct cStripCase {
  const char* Name;
  std::string Text;
  std::string Expected;
};

class StrippedTest : public testing::TestWithParam<cStripCase> {};

TEST_P(StrippedTest, KeepsOnlyPrintableAscii) {
  EXPECT_EQ(Stripped(GetParam().Text), GetParam().Expected);
}

// Two rows need care in how they are written: "a\x7f" and "b" are separate literals because b
// would be read as another hex digit, and the NUL row passes its length because a plain literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrippedTest,
    testing::Values(
        cStripCase{"Bell", "K1ABC\a needs you", "K1ABC needs you"},
        cStripCase{"Tab", "C\tT", "CT"},
        cStripCase{"CarriageReturnAndLineFeed", "line\r\n", "line"},
        cStripCase{"Delete", std::string("a\x7f" "b"), "ab"},
        cStripCase{"BytesAbove127", std::string("caf\xc3\xa9 \xff!"), "caf !"},
        cStripCase{"NulByte", std::string("a\0b", 3), "ab"},
        cStripCase{"SpaceAndTildeKept", " ~ ", " ~ "},
        cStripCase{"AllPrintableKept", "K1ABC (Cx3) 14.050 [abc]{}", "K1ABC (Cx3) 14.050 [abc]{}"},
        cStripCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<cStripCase>& Info) { return Info.param.Name; });

// Only the escape byte itself goes, so "[31m" stays as text. In two-byte sequences the second byte
// decides: C2 9B is a control and goes whole, C2 A0 stays.
TEST(WithoutControlsTest, DropsControlCharactersAndKeepsUtf8) {
  const struct {
    std::string In, Out;
  } Cases[] = {
      {"K1ABC (Bob) 14050.0", "K1ABC (Bob) 14050.0"},
      {"a\tb\rc\nd\x1b[31me\x7f\x07", "abcd[31me"},
      {std::string("nul\0here", 8), "nulhere"},
      {"Gr\u00fc\u00dfe \u00a0\u00ff", "Gr\u00fc\u00dfe \u00a0\u00ff"},  // C2 A0 and C3 BF stay
      {"csi\u009b2J\u0080\u009f", "csi2J"},                          // C1 controls in UTF-8
      {"\xc2", "\xc2"},                                              // a lone lead byte stays
  };
  for (const auto& C : Cases) EXPECT_EQ(WithoutControls(C.In), C.Out) << C.In;
}

// Count is in characters, not bytes, and the dots come on top of it: five characters cut to 3 give
// three characters plus "...". Text that fits gets no dots.
TEST(ShortenedTest, CutsAtACharacterAndSaysSo) {
  const struct {
    std::string In;
    size_t Count;
    std::string Out;
  } Cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc..."},
      {"\u00fc\u00fc\u00fc", 3, "\u00fc\u00fc\u00fc"},  // six bytes, three characters
      {"\u00fc\u00fc\u00fc\u00fc", 3, "\u00fc\u00fc\u00fc..."},
      {"ab\u20ac\U0001F600x", 3, "ab\u20ac..."},  // never inside a sequence
      {"ab\U0001F600", 3, "ab\U0001F600"},
      {"abc", 0, "..."},
  };
  for (const auto& C : Cases) EXPECT_EQ(Shortened(C.In, C.Count), C.Out) << C.In;
  // Nine bytes (1+1+3+4) make four characters.
  EXPECT_EQ(CharacterCount("ab\u20ac\U0001F600"), 4u);
  EXPECT_EQ(FirstCharacters("\u00fcb\u00fc", 2), "\u00fcb");
}

// The near-half rows catch a factor that is too coarse: with 1.609 in place of 1.609344, 503 miles
// would give 809.327 and round to 809 instead of 810.
TEST(Miles2KmTest, RoundsToNearestKilometreHalvesUp) {
  struct {
    long long Miles, Km;
  } Cases[] = {
      {0, 0}, {1, 2}, {100, 161}, {1000, 1609},
      // Fractions a hair above and below one half: 503 mi = 809.500032 km,
      // 32 mi = 51.499008 km, 1038 mi = 1670.499072 km.
      {503, 810}, {32, 51}, {1038, 1670},
      // Well away from one half: 4 mi = 6.44 km, 5 mi = 8.05 km.
      {4, 6}, {5, 8}, {150, 241},
  };
  for (auto& C : Cases) EXPECT_EQ(Miles2Km(C.Miles), C.Km) << C.Miles << " mi";
}

// Factors of 1, 0 and below leave the class bare; the suffix starts at 2.
TEST(AbbreviateClassTest, AddsFactorAboveOne) {
  struct {
    const char* Class;
    long long Factor;
    const char* Expected;
  } Cases[] = {
      {"C", 0, "C"}, {"C", 1, "C"}, {"C", 2, "Cx2"}, {"C", 3, "Cx3"},
      {"P", 2, "Px2"}, {"T", 10, "Tx10"}, {"S", -1, "S"},
  };
  for (auto& C : Cases) EXPECT_EQ(AbbreviateClass(C.Class, C.Factor), C.Expected);
}

TEST(CaseTest, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(ToUpper("k1abc/p, was-c"), "K1ABC/P, WAS-C");
  EXPECT_EQ(ToLower("GOALS,Targets"), "goals,targets");
  // The byte E9 is a letter in Latin-1 but must pass unchanged, while the x after it is raised.
  EXPECT_EQ(ToUpper(std::string("\xe9x")), std::string("\xe9X"));
}

}  // namespace
