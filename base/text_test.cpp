/*
 * Pins down the text helpers at the edges of what they accept: reading whole and decimal numbers,
 * trimming, classing white space and cleaning UTF-8. The tables of inputs and expected results are
 * walked by loops that stream the input into the failure message, so a failing row can be told
 * from its neighbours. Refused inputs have only their return value checked, and the numbers in
 * those rows are fillers.
 */
#include "base/text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ParseWholeNumberTest, AcceptsSignedDecimalDigitsOnly) {
  struct {
    const char* Text;
    bool Ok;
    long long Value;
  } Cases[] = {
      {"0", true, 0},
      {"150", true, 150},
      {"+7", true, 7},
      {"-3", true, -3},
      {"007", true, 7},
      {"9223372036854775807", true, 9223372036854775807LL},
      {"9223372036854775808", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"15abc", false, 0},
      {"1.5", false, 0},
      {"150.0", false, 0},
      {" 15", false, 0},
      {"15 ", false, 0},
      {"--5", false, 0},
      {"0x10", false, 0},
  };
  for (auto& C : Cases) {
    // No row expects -12345, so a call that returns true without storing a number fails.
    long long Value = -12345;
    EXPECT_EQ(ParseWholeNumber(C.Text, Value), C.Ok) << "'" << C.Text << "'";
    if (C.Ok) {
      EXPECT_EQ(Value, C.Value) << C.Text;
    }
  }
}

TEST(TrimTest, RemovesWhiteSpaceAtTheEnds) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimRight("  9.9.9 \n"), "  9.9.9");
}

TEST(ReadExactDecimalTest, ReadsPlainDecimalsUpToFifteenDigits) {
  struct {
    const char* Text;
    bool Ok;
    double Value;
  } Cases[] = {
      {"14025", true, 14025},
      {"14025.5", true, 14025.5},
      {".5", true, 0.5},
      {"7.", true, 7},
      {"0.1", true, 0.1},  // the double nearest a tenth, as the general reading gives
      {"123456789012345", true, 123456789012345.0},
      {"1.23456789012345", true, 1.23456789012345},
      {"1234567890123456", false, 0},  // sixteen digits are no longer exact
      {"", false, 0},
      {".", false, 0},
      {"1.2.3", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5e3", false, 0},
  };
  for (const auto& C : Cases) {
    double Value = -1;
    EXPECT_EQ(ReadExactDecimal(C.Text, Value), C.Ok) << "'" << C.Text << "'";
    if (C.Ok) {
      // Compared exactly, not within a tolerance: the result must be the very double the compiler
      // makes of the literal.
      EXPECT_EQ(Value, C.Value) << C.Text;
    }
  }
}

TEST(IsWhiteTest, TheSixAsciiWhiteSpaceCharacters) {
  for (int C = 0; C < 256; ++C) {
    const bool White = C == ' ' || C == '\t' || C == '\n' || C == '\v' || C == '\f' || C == '\r';
    // Where char is signed, 128 to 255 arrive here as negative values and must count as not white
    // too.
    EXPECT_EQ(IsWhite(static_cast<char>(C)), White) << C;
  }
}

// A bad sequence is dropped without its neighbours. The last row splits its literal because the
// hex escape would otherwise swallow the A as a further digit.
TEST(AsUtf8, KeepsWellFormedSequencesOnly) {
  struct {
    std::string In, Out;
  } Cases[] = {
      {"plain", "plain"},
      {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x93\xbb", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x93\xbb"},
      {"a\xc0\x80z", "az"},              // overlong NUL
      {"a\xe0\x80\xafz", "az"},          // overlong three-byte form
      {"a\xed\xa0\x80z", "az"},          // surrogate
      {"a\xf4\x90\x80\x80z", "az"},      // above U+10FFFF
      {"a\xf5\x80\x80\x80z", "az"},      // lead byte never used
      {"a\x80\xbfz", "az"},              // stray continuation bytes
      {"a\xe2\x82", "a"},                // cut short at the end
      {"\xe2\x82" "A\xe2\x82\xac", "A\xe2\x82\xac"},
  };
  for (const auto& C : Cases) {
    std::string Storage;
    EXPECT_EQ(AsUtf8(C.In, Storage), C.Out) << C.In;
  }
}

TEST(AsUtf8, CopiesNothingWhenAllIsValid) {
  std::string Text = std::string(100, 'x') + "\xc3\xa4" + std::string(100, 'y');
  std::string Storage;
  std::string_view Result = AsUtf8(Text, Storage);
  EXPECT_EQ(Result.data(), Text.data());
  EXPECT_TRUE(Storage.empty());
}

TEST(DecodeUtf8Test, GivesTheCleanedTextOfItsOwn) {
  // The byte e4 opens a three-byte sequence that v does not continue, so e4 goes and v stays.
  EXPECT_EQ(DecodeUtf8("Pet\xc3\xa4j\xe4v\xe2\x82"), "Pet\xc3\xa4jv");
  EXPECT_EQ(DecodeUtf8("plain"), "plain");
  EXPECT_TRUE(IsAscii("plain text of more than thirty-two bytes, all ASCII"));
  // The first byte above 127 comes after byte thirty-two, so a check that stops early fails.
  EXPECT_FALSE(IsAscii("plain text of more than thirty-two bytes, and \xc3\xa4"));
}

}  // namespace
