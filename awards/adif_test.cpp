#include "awards/adif.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// One record text and what the contact read from it must hold.
struct cFieldCase {
  const char* What;
  std::string Record;
  std::string CallSign;
  std::string Date;
  std::optional<std::string> SPC;
  std::optional<double> Freq;
  std::string Comment;
};

const std::string Dated = "<QSO_DATE:8>20240101 <TIME_ON:4>1200 ";

class FieldExtraction : public ::testing::TestWithParam<cFieldCase> {};

TEST_P(FieldExtraction, ReadsTheContact) {
  const cFieldCase& C = GetParam();
  cAdifContents Log = ParseAdif("<EOH>\n" + C.Record + "<EOR>\n");
  ASSERT_TRUE(Log.Incomplete.empty()) << Log.Incomplete.front();
  ASSERT_EQ(Log.QSOs.size(), 1u);
  const QsoRecord& Q = Log.QSOs[0];
  EXPECT_EQ(Q.QsoCallSign, C.CallSign);
  EXPECT_EQ(Q.QsoDate, C.Date);
  EXPECT_EQ(Q.QsoSPC, C.SPC);
  ASSERT_EQ(Q.QsoFreq.has_value(), C.Freq.has_value());
  if (C.Freq) {
    EXPECT_DOUBLE_EQ(*Q.QsoFreq, *C.Freq);
  }
  EXPECT_EQ(Q.QsoComment, C.Comment);
}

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
        cFieldCase{"MODE CW with a space after it is CW",
                   "<CALL:4>W1AB " + Dated + "<MODE:2>CW  \n", "W1AB", "202401011200", {}, {},
                   ""}),
    [](const ::testing::TestParamInfo<cFieldCase>& Info) {
      return "Case" + std::to_string(Info.index);
    });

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

TEST(ParseAdif, HeaderAndMarkers) {
  const std::string Record = "<CALL:4>W1AA <QSO_DATE:8>20240101 <TIME_ON:4>1200";
  struct {
    const char* What;
    std::string Text;
    size_t Contacts;
    size_t Incomplete;
  } Cases[] = {
      {"no header: all of the text is records", Record + "<eor>" + Record + "<EoR>", 2, 0},
      {"a record-like header is not read", "<CALL:4>W9ZZ <QSO_DATE:8>20240101 <TIME_ON:4>1200"
                                            "<EOR><eOh>" + Record + "<EOR>", 1, 0},
      {"a second header marker is text of the body",
       "h<EOH>" + Record + "<EOR>x<EOH>" + Record + "<EOR>", 2, 0},
      {"the piece after the last marker is a record too", "<eoh>" + Record + "<eor>" + Record, 2,
       0},
      {"0x1A and line ends after the last marker are dropped",
       "<eoh>" + Record + "<eor>\r\n\x1A", 1, 0},
      {"0x1A inside the records is text", "<eoh>" + Record + "<eor>\x1A<eor>", 1, 1},
  };
  for (const auto& C : Cases) {
    cAdifContents Log = ParseAdif(C.Text);
    EXPECT_EQ(Log.QSOs.size(), C.Contacts) << C.What;
    EXPECT_EQ(Log.Incomplete.size(), C.Incomplete) << C.What;
  }
}

TEST(ParseAdif, TagTypeIndicatorStopsAtTheRecordEnd) {
  // The ">" after the type belongs to the end-of-record marker, so
  // "<COMMENT:1:" is no tag and the state runs on to the record's end.
  cAdifContents Log =
      ParseAdif("<eoh><CALL:4>W1AA <QSO_DATE:8>20240101 <TIME_ON:4>1200 <STATE:2>MA <COMMENT:1:x"
                "<eor><CALL:4>W1AB <QSO_DATE:8>20240101 <TIME_ON:4>1201<eor>");
  ASSERT_EQ(Log.QSOs.size(), 2u);
  EXPECT_EQ(Log.QSOs[0].QsoSPC, "MA <COMMENT:1:x");
  EXPECT_EQ(Log.QSOs[1].QsoCallSign, "W1AB");
}

TEST(ParseAdif, SortsByDateTextKeepingFileOrderForEqualDates) {
  cAdifContents Log = ParseAdif(
      "<eoh>"
      "<CALL:1>A<QSO_DATE:8>20240102<TIME_ON:6>000000<eor>"
      "<CALL:1>B<QSO_DATE:8>20240102<TIME_ON:4>0000<eor>"
      "<CALL:1>C<QSO_DATE:8>20240101<TIME_ON:4>2359<eor>"
      "<CALL:1>D<QSO_DATE:8>20240102<TIME_ON:4>0000<eor>");
  std::string Order;
  for (const QsoRecord& Q : Log.QSOs) Order += Q.QsoCallSign;
  // The 12-character text of a minute sorts before the 14-character one.
  EXPECT_EQ(Order, "CBDA");
}

TEST(ParseAdif, DropsInvalidUtf8AndKeepsTheRest) {
  cAdifContents Log = ParseAdif(
      "<eoh><CALL:6>W1\xff\xc0"
      "AB <QSO_DATE:8>20240101 <TIME_ON:4>1200 <COMMENT:9>Pet\xc3\xa4j\xe4v\xe2\x82<eor>");
  ASSERT_EQ(Log.QSOs.size(), 1u);
  EXPECT_EQ(Log.QSOs[0].QsoCallSign, "W1AB");
  EXPECT_EQ(Log.QSOs[0].QsoComment, "Pet\xc3\xa4jv");
}

TEST(DropInvalidUtf8, KeepsWellFormedSequencesOnly) {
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
    EXPECT_EQ(DropInvalidUtf8(C.In, Storage), C.Out) << C.In;
  }
}

TEST(DropInvalidUtf8, CopiesNothingWhenAllIsValid) {
  std::string Text = std::string(100, 'x') + "\xc3\xa4" + std::string(100, 'y');
  std::string Storage;
  std::string_view Result = DropInvalidUtf8(Text, Storage);
  EXPECT_EQ(Result.data(), Text.data());
  EXPECT_TRUE(Storage.empty());
}

// The exported logs kept beside the repository. Every record reaches the
// mode check (no record lacks CALL, QSO_DATE or TIME_ON); the number of
// records is the number of end-of-record markers.
TEST(ParseAdif, ReadsRealExportedLogs) {
  const std::filesystem::path Folder = std::filesystem::path(SPOTWATCH_SAMPLES_DIR) / "adif";
  if (!std::filesystem::is_directory(Folder)) GTEST_SKIP() << Folder << " is not there";
  struct {
    const char* File;
    size_t Records;
    std::optional<size_t> Morse;  // where the sample notes count the CW records
  } Cases[] = {
      {"n3fjp-aclog__N3FJP-AClogAdif.adi", 438, 251},
      {"log4om__Log4OM.adi", 122, 0},
      {"n1mm__ki2d-n1mm.adi", 25, 25},
      {"logger32__k0xm-logger32.adi", 1015, 274},
      {"mixw__wo7r-mixw2.adi", 14, 1},
      {"clublog__ki2d-clublog.adi", 14, 0},
      {"wsjtx__wsjtx_log.adi", 528, 0},
      {"lotw__k5dru_lotwreport.adi", 2899, 8},
      {"lotw__lotw_eof.adi", 1, {}},
      {"qrzlogbook__qrz-snippet.adi", 114, 0},
      {"xlog__xlog.adi", 425, 0},
      {"qlog__LU7HF.adi", 1, 1},
      {"noheader__WW4N_POTA-K-5490-20210704.adi", 49, 49},
      {"adifmaster__wsjtx_log.adi", 577, 0},
  };
  for (const auto& C : Cases) {
    std::ifstream F(Folder / C.File, std::ios::binary);
    ASSERT_TRUE(F) << C.File;
    std::stringstream Bytes;
    Bytes << F.rdbuf();
    cAdifContents Log = ParseAdif(Bytes.str());
    EXPECT_EQ(Log.QSOs.size() + Log.OtherModes, C.Records) << C.File;
    if (C.Morse) {
      EXPECT_EQ(Log.QSOs.size(), *C.Morse) << C.File;
    }
    // The LoTW reports close with "<APP_LoTW_EOF>" after the last record:
    // a piece of its own without a contact in it.
    std::vector<std::string> Expected;
    if (std::string(C.File).rfind("lotw__", 0) == 0) Expected = {"<APP_LoTW_EOF>"};
    EXPECT_EQ(Log.Incomplete, Expected) << C.File;
    for (const QsoRecord& Q : Log.QSOs) {
      EXPECT_FALSE(Q.QsoCallSign.empty()) << C.File;
      EXPECT_GE(Q.QsoDate.size(), 12u) << C.File << " " << Q.QsoCallSign;
    }
  }
}

}  // namespace
