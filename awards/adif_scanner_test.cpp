/*
 * Checks what ParseAdif and ParseAdifFrequency make of short ADIF texts written out in the tests.
 * A table of record texts runs through one parameterised test, which wraps each in a header and an
 * end marker and compares the contact field by field. Frequencies are tested apart from records,
 * first for which texts count as numbers and then for bit equality with std::from_chars. The
 * remaining tests cover which records are kept, counted or reported as incomplete, reading twice
 * into the same contents, and reading in pieces, with a fresh whole reading as the reference for
 * both.
 */
#include "awards/adif.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/adif_contents.h"

namespace {

// One record text and what the contact read from it must hold.
struct cFieldCase {
  const char* What;
  // Holds the fields alone; the test adds the header marker before them and "<EOR>" after them.
  std::string Record;
  std::string CallSign;
  // The date and time values joined with nothing between: 20240101 and 1200 give 202401011200.
  std::string Date;
  // No value means the record has no STATE field, while an empty string means the field is there
  // with nothing in it.
  std::optional<std::string> SPC;
  // In kilohertz, though the record gives megahertz: 7.030 in the text is 7030 here.
  std::optional<double> Freq;
  std::string Comment;
};

// A record without a date or a time is reported as incomplete, so most cases borrow both from
// here. The space at the end is trimmed from the time's value, so another tag can follow directly.
const std::string Dated = "<QSO_DATE:8>20240101 <TIME_ON:4>1200 ";

class FieldExtraction : public ::testing::TestWithParam<cFieldCase> {};

TEST_P(FieldExtraction, ReadsTheContact) {
  const cFieldCase& C = GetParam();
  cAdifContents Log = ParseAdif("<EOH>\n" + C.Record + "<EOR>\n");
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  ASSERT_TRUE(Log.Incomplete.empty()) << Log.Incomplete.front();
  ASSERT_EQ(Log.QSOs.size(), 1u);
  const QsoRecord& Q = Log.QSOs[0];
  EXPECT_EQ(Q.QsoCallSign, C.CallSign);
  EXPECT_EQ(Q.QsoDate, C.Date);
  EXPECT_EQ(Q.QsoSPC, C.SPC);
  // Stops the test when just one side has a frequency, so the dereferences below have a value on
  // both sides.
  ASSERT_EQ(Q.QsoFreq.has_value(), C.Freq.has_value());
  if (C.Freq) {
    EXPECT_DOUBLE_EQ(*Q.QsoFreq, *C.Freq);
  }
  EXPECT_EQ(Q.QsoComment, C.Comment);
}

// The scanner takes a value from the end of its tag to the next tag, line end or record end, and
// never uses the length in the tag. Several lengths here are therefore wrong on purpose:
// "<CALL:3>W1ABCD" must still give all six characters.
INSTANTIATE_TEST_SUITE_P(
    Records, FieldExtraction,
    ::testing::Values(
        cFieldCase{"plain", "<CALL:5>K1ABC " + Dated + "<STATE:2>MA <FREQ:5>7.030 <COMMENT:2>hi",
                   "K1ABC", "202401011200", "MA", 7030, "hi"},
        cFieldCase{"a length shorter than the value is ignored", "<CALL:3>W1ABCD " + Dated,
                   "W1ABCD", "202401011200", {}, {}, ""},
        cFieldCase{"a length longer than the value is ignored",
                   "<CALL:12>W1AB<QSO_DATE:8>20240101<TIME_ON:6>120030", "W1AB",
                   "20240101120030", {}, {}, ""},
        cFieldCase{"a value ends with its first line",
                   "<COMMENT:30>first line\nsecond line\n<CALL:4>W1AB " + Dated, "W1AB",
                   "202401011200", {}, {}, "first line"},
        cFieldCase{"white space before a line end is dropped, at the start it stays",
                   "<CALL:4>W1AB   \r\n<COMMENT:6> hello\t\n" + Dated, "W1AB", "202401011200",
                   {}, {}, " hello"},
        cFieldCase{"names in lower case; values keep their case",
                   "<call:4>w1ab <qso_date:8>20240101 <Time_On:4>1200 <state:2>Ma", "w1ab",
                   "202401011200", "Ma", {}, ""},
        cFieldCase{"a < that starts no tag is text of the value",
                   "<COMMENT:12>I <3 CW <X:> <a:b>!<CALL:4>W1AB " + Dated, "W1AB",
                   "202401011200", {}, {}, "I <3 CW <X:> <a:b>!"},
        cFieldCase{"data-type indicators",
                   "<CALL:4:S>W1AB <QSO_DATE:8:D>20240101 <TIME_ON:4:T>1200 <FREQ:6:N>14.050",
                   "W1AB", "202401011200", {}, 14050, ""},
        cFieldCase{"the off date and time stand in for missing ones",
                   "<CALL:4>W1AB <QSO_DATE_OFF:8>20240102 <TIME_OFF:4>0130", "W1AB",
                   "202401020130", {}, {}, ""},
        cFieldCase{"the off date and time do not replace present ones",
                   "<CALL:4>W1AB " + Dated + "<QSO_DATE_OFF:8>20240102 <TIME_OFF:4>0130", "W1AB",
                   "202401011200", {}, {}, ""},
        cFieldCase{"a tag followed at once by the next gives an empty value",
                   "<STATE:2><CALL:4>W1AB " + Dated + "<COMMENT:0>", "W1AB", "202401011200", "",
                   {}, ""},
        cFieldCase{"a name given twice keeps the later value",
                   "<CALL:4>W1AB <CALL:4>W2CD " + Dated, "W2CD", "202401011200", {}, {}, ""},
        cFieldCase{"a frequency of letters is no frequency", "<CALL:4>W1AB " + Dated +
                   "<FREQ:4>abcd", "W1AB", "202401011200", {}, {}, ""},
        cFieldCase{"a frequency with leading space and whole megahertz",
                   "<CALL:4>W1AB " + Dated + "<FREQ:3>  28", "W1AB", "202401011200", {}, 28000,
                   ""},
        cFieldCase{"a frequency with a unit after it is no number",
                   "<CALL:4>W1AB " + Dated + "<FREQ:9>14.05 MHz", "W1AB", "202401011200", {},
                   {}, ""},
        cFieldCase{"text after the value on its line belongs to it",
                   "<CALL:4>W1AB " + Dated + "<STATE:2>UT // Utah", "W1AB", "202401011200",
                   "UT // Utah", {}, ""},
        cFieldCase{"names that differ from a field's only by a digit, _ or letter are others",
                   "<C_LL:4>W9XX <CAL1:4>W8XX <STATF:2>NY <COMMENT_:1>x <QSO_DATE_OFX:8>20250101 "
                   "<TIME_OF:4>0101 <QSO_DATF:8>20250101 <CALL:4>W1AB " + Dated,
                   "W1AB", "202401011200", {}, {}, ""},
        cFieldCase{"names in mixed case",
                   "<cAlL:4>W1AB <qSo_DaTe_oFf:8>20240102 <tImE_oFf:4>0130 <StAtE:2>MA "
                   "<fReQ:3>7.0 <CoMmEnT:2>hi",
                   "W1AB", "202401020130", "MA", 7000, "hi"},
        cFieldCase{"MODE CW with a space after it is CW",
                   "<CALL:4>W1AB " + Dated + "<MODE:2>CW  \n", "W1AB", "202401011200", {}, {},
                   ""}),
    [](const ::testing::TestParamInfo<cFieldCase>& Info) {
      // GoogleTest does not accept spaces or punctuation in test names, so the index is used and
      // not the description.
      return "Case" + std::to_string(Info.index);
    });


// After leading white space one "+" is skipped, and a "-" is accepted only where no "+" came
// before it. What follows the sign must be a digit or a point, which turns away "+-7", "--7", "+
// 7" and "+inf".
TEST(ParseAdifFrequency, ADecimalNumberWithOneSignAtMost) {
  const struct {
    const char* Value;
    std::optional<double> Khz;
  } Cases[] = {
      {"7.030", 7030}, {"+7", 7000},  {"  +.5", 500},   {"-7", -7000}, {"14.05e0", 14050},
      {"+-7", {}},     {"-+7", {}},   {"++7", {}},      {"--7", {}},   {"+", {}},
      {"-", {}},       {"+ 7", {}},   {"+inf", {}},     {"nan", {}},   {"", {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    std::optional<double> Khz = ParseAdifFrequency(C.Value);
    ASSERT_EQ(Khz.has_value(), C.Khz.has_value());
    if (Khz) {
      EXPECT_DOUBLE_EQ(*Khz, *C.Khz);
    }
  }
}

// Plain decimals are read by a short way: it must give the very double the
// general reading gives, last bit included.
TEST(ParseAdifFrequency, PlainDecimalsGiveTheGeneralReadingToTheLastBit) {
  // The texts lie on both sides of the 15-digit limit of the short way: 999999999999999 has 15
  // digits, and 9999999999999999 has 16 and needs the general reading.
  const char* Values[] = {"0.1",   "0.3",    "7.0305",          "14.0500000000001", "28.",
                          ".5",    "-.5",    "-0",              "0",                "3.14159265358979",
                          "50.091", "1.8114", "999999999999999", "9999999999999999", "0.000000000000001",
                          "123456789.012345", "00000000000000007.030", "10.1195", "24.9092"};
  for (const char* Value : Values) {
    SCOPED_TRACE(Value);
    double MHz = 0;
    std::string_view Text(Value);
    // std::from_chars takes a leading "-" but no "+", so no text in the table may start with a
    // plus.
    ASSERT_EQ(std::from_chars(Text.data(), Text.data() + Text.size(), MHz).ec, std::errc());
    std::optional<double> Khz = ParseAdifFrequency(Value);
    ASSERT_TRUE(Khz.has_value());
    // Compares bits because == would take -0 and 0 as equal. The reference is multiplied by 1000
    // as the function does it, so the rounding of that step matches too.
    EXPECT_EQ(std::bit_cast<uint64_t>(*Khz), std::bit_cast<uint64_t>(MHz * 1000));
  }
  // Two points, or a point alone, are no number.
  EXPECT_FALSE(ParseAdifFrequency("1.2.3"));
  // A point passes the test of the first character, so these two must fail later, for want of a
  // digit.
  EXPECT_FALSE(ParseAdifFrequency("."));
  EXPECT_FALSE(ParseAdifFrequency("-."));
}

// The mode is compared with "CW" exactly, so "cw" counts as another mode just as SSB does. A
// record with no MODE field, like that of W1AD, is kept.
TEST(ParseAdif, KeepsOnlyMorseContacts) {
  cAdifContents Log = ParseAdif(
      "<eoh><CALL:4>W1AA<QSO_DATE:8>20240101<TIME_ON:4>1200<MODE:2>CW<eor>"
      "<CALL:4>W1AB<QSO_DATE:8>20240101<TIME_ON:4>1201<MODE:2>cw<eor>"
      "<CALL:4>W1AC<QSO_DATE:8>20240101<TIME_ON:4>1202<MODE:3>SSB<eor>"
      "<CALL:4>W1AD<QSO_DATE:8>20240101<TIME_ON:4>1203<eor>");
  ASSERT_EQ(Log.QSOs.size(), 2u);
  EXPECT_EQ(Log.QSOs[0].QsoCallSign, "W1AA");
  EXPECT_EQ(Log.QSOs[1].QsoCallSign, "W1AD");
  EXPECT_EQ(Log.OtherModes, 2u);
  EXPECT_TRUE(Log.Incomplete.empty());
}

// The first record lacks a time and is also SSB; it must be listed as incomplete and not counted
// among the other modes. The record of white space alone is trimmed to nothing and leaves no
// trace.
TEST(ParseAdif, ReportsRecordsWithoutCallDateOrTimeBeforeTheModeCheck) {
  cAdifContents Log = ParseAdif(
      "<EOH>\n"
      "  <CALL:4>W1AA <QSO_DATE:8>20240101\n<MODE:3>SSB  <EOR>\n"
      "<QSO_DATE:8>20240101 <TIME_ON:4>1200 <EOR>\n"
      "   \r\n <EOR>\n"
      "junk without tags<EOR>\n");
  EXPECT_TRUE(Log.QSOs.empty());
  EXPECT_EQ(Log.OtherModes, 0u);
  EXPECT_EQ(Log.Incomplete,
            (std::vector<std::string>{"<CALL:4>W1AA <QSO_DATE:8>20240101\n<MODE:3>SSB",
                                      "<QSO_DATE:8>20240101 <TIME_ON:4>1200",
                                      "junk without tags"}));
}

TEST(ParseAdif, TagTypeIndicatorStopsAtTheRecordEnd) {
  // The ">" after the type belongs to the end-of-record marker, so
  // "<COMMENT:1:" is no tag and the state runs on to the record's end.
  cAdifContents Log =
      ParseAdif("<eoh><CALL:4>W1AA <QSO_DATE:8>20240101 <TIME_ON:4>1200 <STATE:2>MA <COMMENT:1:x"
                "<eor><CALL:4>W1AB <QSO_DATE:8>20240101 <TIME_ON:4>1201<eor>");
  ASSERT_EQ(Log.QSOs.size(), 2u);
  EXPECT_EQ(Log.QSOs[0].QsoSPC, "MA <COMMENT:1:x");
  // The unfinished tag must not swallow the marker, or the second record would run into the first.
  EXPECT_EQ(Log.QSOs[1].QsoCallSign, "W1AB");
}

// A reading into the contents of an earlier one gives what a fresh reading
// gives: nothing of the earlier records stays behind.
TEST(ParseAdif, ReadingAgainIntoEarlierContentsLeavesNothingBehind) {
  // A full log sets every optional field. The other kind leaves them out of even records and gives
  // odd ones an unreadable frequency and an empty state, so a value left from a full log would
  // show.
  auto Log = [](int Records, bool Full) {
    std::string Text = "<eoh>";
    for (int I = 0; I < Records; ++I) {
      Text += "<CALL:4>W" + std::to_string(I % 10) + "AB<QSO_DATE:8>2024010" +
              std::to_string(1 + (Records - I) % 9) + "<TIME_ON:4>1200";
      if (Full)
        Text += "<STATE:2>MA<FREQ:5>7.030<COMMENT:40>a comment long enough to need memory";
      else if (I % 2)
        Text += "<FREQ:3>abc<STATE:0>";
      Text += "<eor>\n";
    }
    return Text;
  };
  // Returns nothing because ASSERT_EQ needs a void function; on unequal sizes it leaves the lambda
  // before any index can run past the shorter list.
  auto Same = [](const std::vector<QsoRecord>& A, const std::vector<QsoRecord>& B) {
    ASSERT_EQ(A.size(), B.size());
    for (size_t I = 0; I < A.size(); ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(A[I].QsoDate, B[I].QsoDate);
      EXPECT_EQ(A[I].QsoCallSign, B[I].QsoCallSign);
      EXPECT_EQ(A[I].QsoSPC, B[I].QsoSPC);
      EXPECT_EQ(A[I].QsoFreq, B[I].QsoFreq);
      EXPECT_EQ(A[I].QsoComment, B[I].QsoComment);
    }
  };
  for (int Second : {40, 300, 600}) {  // fewer, as many as and more records than before
    SCOPED_TRACE(Second);
    // Declared inside the loop so that each second size meets contents filled by exactly one
    // earlier reading.
    cAdifContents Out;
    ParseAdif(Log(300, true), Out);
    ASSERT_EQ(Out.QSOs.size(), 300u);
    ParseAdif(Log(Second, false), Out);
    Same(Out.QSOs, ParseAdif(Log(Second, false)).QSOs);
  }
}

// A skipped record is kept to its first 256 bytes (cut where a character
// begins) and "..."; the text after the last "<eor>" is a record only if it
// holds a field.
TEST(ParseAdif, SkippedRecordsAreKeptShortAndATrailerWithoutAFieldIsNone) {
  // 34 bytes of tags, date and space, then 300 of comment, make 334, over the limit of 256. With
  // no call and no time the record is sure to be skipped.
  const std::string Long = "<QSO_DATE:8>20240101 <COMMENT:300>" + std::string(300, 'x');
  // Three bytes in UTF-8. After 254 letters the cut at 256 falls on its last byte and moves back
  // to 254, dropping the character. After 253 letters it ends exactly at 256 and stays.
  const std::string Euro = "\xe2\x82\xac";
  // Unlike the constant of the same name above, it has no time, so its records end up in
  // Incomplete. It ends in an open comment tag, and the letter added after it becomes the value.
  const std::string Dated = "<QSO_DATE:8>20240101 <COMMENT:1>";
  const struct {
    const char* What;
    std::string Text;
    std::vector<std::string> Incomplete;
  } Cases[] = {
      {"a long record", "<eoh>" + Long + "<eor>", {Long.substr(0, 256) + "..."}},
      {"one of 256 bytes", "<eoh>" + Long.substr(0, 256) + "<eor>", {Long.substr(0, 256)}},
      {"cut before a character it would split",
       "<eoh>" + std::string(254, 'x') + Euro + "<eor>", {std::string(254, 'x') + "..."}},
      {"a character that ends at the cut is kept",
       "<eoh>" + std::string(253, 'x') + Euro + "y<eor>", {std::string(253, 'x') + Euro + "..."}},
      {"a closing mark after the last record", "<eoh>" + Dated + "a<eor>\r\n<APP_LoTW_EOF>\r\n",
       {Dated + "a"}},
      {"any text without a field after it", "<eoh>" + Dated + "a<eor> end of log <b>", {Dated + "a"}},
      {"text with a field after it", "<eoh>" + Dated + "a<eor>" + Dated + "b", {Dated + "a", Dated + "b"}},
      {"text without a field between records",
       "<eoh>" + Dated + "a<eor>junk<eor>", {Dated + "a", "junk"}},
      {"text without a field and no <eor> at all", "<eoh>junk", {"junk"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const cAdifContents Whole = ParseAdif(C.Text);
    EXPECT_EQ(Whole.Incomplete, C.Incomplete);
    // Pieces of one byte split every tag and marker, 5 is the length of "<eor>", and 64 is the
    // block size in which the scanner classifies text. The result must not depend on where the
    // pieces meet.
    for (size_t Piece : {size_t(1), size_t(5), size_t(64)})
      ExpectSameContents(ReadInPieces(C.Text, Piece, false), Whole);
  }
}

}  // namespace
