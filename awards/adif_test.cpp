#include "awards/adif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "awards/two_cores.h"
#include "platform/cpus.h"
#include "testing/adif_contents.h"

namespace {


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

// Date texts of every length, sharing long prefixes, with bytes below '0'
// and above 0x7F: the sort gives the plain text order, equal texts in their
// first order.
TEST(SortByDate, GivesThePlainTextOrderForAnyDateText) {
  const std::vector<std::string> Dates = {
      "202401011200",       "20240101120000",      "20240101120000",    "2024010112",
      "",                   "20240101120000000",   "2024010112000000",  "20240101120000001",
      "202401011200000000", std::string("2024010112\0\0", 12), std::string("2024010112\0", 11),
      "2024010112\xff",     "2024010112\x7f",      "20240101120000000\x80",
      "20240101120000000/", "1", "9", "20240101 1200"};
  auto Record = [](const std::string& Date, size_t Number) {
    QsoRecord Q;
    Q.QsoDate = Date;
    Q.QsoCallSign = std::to_string(Number);
    return Q;
  };
  // Far from order: each text many times over, scattered.
  std::vector<QsoRecord> Scattered;
  for (size_t Round = 0; Round < 300; ++Round)
    for (size_t I = 0; I < Dates.size(); ++I)
      Scattered.push_back(Record(Dates[(I * 7 + Round * 5) % Dates.size()], Scattered.size()));
  // Nearly in order, as logs come: in order but for a neighbour swapped here
  // and there and one record far from its place.
  std::vector<QsoRecord> Nearly = Scattered;
  std::stable_sort(Nearly.begin(), Nearly.end(),
                   [](const QsoRecord& A, const QsoRecord& B) { return A.QsoDate < B.QsoDate; });
  for (size_t I = 0; I + 1 < Nearly.size(); I += 97) std::swap(Nearly[I], Nearly[I + 1]);
  std::rotate(Nearly.begin() + 10, Nearly.begin() + 11, Nearly.end() - 20);
  for (size_t I = 0; I < Nearly.size(); ++I) Nearly[I].QsoCallSign = std::to_string(I);

  for (std::vector<QsoRecord>* QSOs : {&Scattered, &Nearly}) {
    std::vector<QsoRecord> Expected = *QSOs;
    std::stable_sort(Expected.begin(), Expected.end(),
                     [](const QsoRecord& A, const QsoRecord& B) { return A.QsoDate < B.QsoDate; });
    SortByDate(*QSOs);
    ASSERT_EQ(QSOs->size(), Expected.size());
    for (size_t I = 0; I < QSOs->size(); ++I) {
      ASSERT_EQ((*QSOs)[I].QsoDate, Expected[I].QsoDate) << I;
      ASSERT_EQ((*QSOs)[I].QsoCallSign, Expected[I].QsoCallSign) << I;
    }
  }
}

// Where the process may use one CPU, nothing starts a second thread.
TEST(TwoCores, NoSecondThreadWhereTheProcessMayUseOneCpu) {
  cOnOneCpu One;
  if (!One.Pinned()) GTEST_SKIP() << "the system keeps this process off a single CPU";
  EXPECT_EQ(UsableCpus(), 1u);
  EXPECT_FALSE(HasTwoCores());
  std::thread::id Second;
  BothAtOnce([] {}, [&] { Second = std::this_thread::get_id(); });
  EXPECT_EQ(Second, std::this_thread::get_id());
  size_t Calls = 0;
  OnTwoCores(100000, 1, [&](size_t From, size_t To) {
    ++Calls;
    EXPECT_EQ(From, 0u);
    EXPECT_EQ(To, 100000u);
  });
  EXPECT_EQ(Calls, 1u);
}

TEST(ParseAdif, DropsInvalidUtf8AndKeepsTheRest) {
  cAdifContents Log = ParseAdif(
      "<eoh><CALL:6>W1\xff\xc0"
      "AB <QSO_DATE:8>20240101 <TIME_ON:4>1200 <COMMENT:9>Pet\xc3\xa4j\xe4v\xe2\x82<eor>");
  ASSERT_EQ(Log.QSOs.size(), 1u);
  EXPECT_EQ(Log.QSOs[0].QsoCallSign, "W1AB");
  EXPECT_EQ(Log.QSOs[0].QsoComment, "Pet\xc3\xa4jv");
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
    const std::string Exported = Bytes.str();
    cAdifContents Log = ParseAdif(Exported);
    EXPECT_EQ(Log.QSOs.size() + Log.OtherModes, C.Records) << C.File;
    if (C.Morse) {
      EXPECT_EQ(Log.QSOs.size(), *C.Morse) << C.File;
    }
    // The LoTW reports close with "<APP_LoTW_EOF>" after the last record,
    // which holds no field: no record, nothing skipped.
    EXPECT_EQ(Log.Incomplete, std::vector<std::string>{}) << C.File;
    EXPECT_EQ(Log.Format, eLogFormat::Adif) << C.File;
    for (const QsoRecord& Q : Log.QSOs) {
      EXPECT_FALSE(Q.QsoCallSign.empty()) << C.File;
      EXPECT_GE(Q.QsoDate.size(), 12u) << C.File << " " << Q.QsoCallSign;
    }

    // Saved again as UTF-16 (as Windows PowerShell's ">" writes it, and
    // big-endian, and without a mark), it is not read at all, whole or in
    // pieces, and the contacts of an earlier reading are left alone.
    const struct {
      bool BigEndian, Mark;
      eLogFormat Format;
    } Forms[] = {{false, true, eLogFormat::Utf16},
                 {true, true, eLogFormat::Utf16},
                 {false, false, eLogFormat::NulBytes}};
    for (const auto& Form : Forms) {
      SCOPED_TRACE(::testing::Message() << C.File << (Form.BigEndian ? " big-endian" : "")
                                        << (Form.Mark ? "" : " without a mark"));
      // (A UTF-8 mark of the export would become a UTF-16 one.)
      std::string_view Export = Exported;
      if (Export.starts_with("\xEF\xBB\xBF")) Export.remove_prefix(3);
      const std::string Text = Utf16(Export, Form.BigEndian, Form.Mark);
      const cAdifContents Whole = ParseAdif(Text);
      EXPECT_EQ(Whole.Format, Form.Format);
      EXPECT_TRUE(Whole.NoRecord());
      for (size_t Piece : {size_t(1), size_t(4095), size_t(1) << 18})
        ExpectSameContents(ReadInPieces(Text, Piece, true), Whole);
      cAdifContents Earlier = Log;
      ReadInto(Earlier, Text, size_t(1) << 18, true);
      EXPECT_EQ(Earlier.Format, Form.Format);
      EXPECT_TRUE(Earlier.Incomplete.empty());
      EXPECT_EQ(Earlier.QSOs.size(), Log.QSOs.size());
    }
  }
}

// What the first bytes of a log say it is.
TEST(LogFormat, ByTheFirstBytes) {
  const std::string Record = "<CALL:4>W1AA <QSO_DATE:8>20240101 <TIME_ON:4>1200<eor>";
  const struct {
    const char* What;
    std::string Bytes;
    eLogFormat Format;
  } Cases[] = {
      {"ADIF", "<eoh>" + Record, eLogFormat::Adif},
      {"ADIF without a header", Record, eLogFormat::Adif},
      {"ADIF with a UTF-8 mark", "\xEF\xBB\xBF<eoh>" + Record, eLogFormat::Adif},
      {"nothing", "", eLogFormat::Adif},
      {"UTF-16 little-endian", "\xFF\xFE<\0e\0", eLogFormat::Utf16},
      {"UTF-16 big-endian", "\xFE\xFF\0<\0e", eLogFormat::Utf16},
      {"a mark alone", "\xFF\xFE", eLogFormat::Utf16},
      {"a NUL in the first 4 KiB", std::string(4095, ' ') + '\0' + Record, eLogFormat::NulBytes},
      {"a NUL after them", std::string(4096, ' ') + '\0' + Record, eLogFormat::Adif},
      {"XML", "<?xml version=\"1.0\"?>\n<ADX>", eLogFormat::Adx},
      {"XML after a mark and white space", "\xEF\xBB\xBF \r\n\t<?XML version", eLogFormat::Adx},
      {"XML after other text", "log <?xml", eLogFormat::Adif},
      {"Cabrillo", "START-OF-LOG: 3.0\nCONTEST: CQ-WW-CW\n", eLogFormat::Cabrillo},
      {"Cabrillo in small letters after white space", "\n  start-of-log:2.0", eLogFormat::Cabrillo},
      {"Cabrillo cut short", "START-OF-LOG", eLogFormat::Adif},
  };
  for (const auto& C : Cases) EXPECT_EQ(LogFormat(C.Bytes), C.Format) << C.What;
}

// An ADX or a Cabrillo file is not read as ADIF, whole or in pieces: an
// ADIF reading would take every one of them as one long skipped record.
TEST(ParseAdif, AnAdxOrCabrilloFileIsNotRead) {
  const struct {
    std::string Text;
    eLogFormat Format;
  } Cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ADX><HEADER><ADIF_VER>3.1.4"
       "</ADIF_VER></HEADER>\n<RECORDS><RECORD><CALL>W1AA</CALL><QSO_DATE>20240101</QSO_DATE>"
       "<TIME_ON>1200</TIME_ON><MODE>CW</MODE></RECORD></RECORDS></ADX>\n",
       eLogFormat::Adx},
      {"START-OF-LOG: 3.0\nCALLSIGN: K1ME\nCONTEST: QVRA-SPRINT\n"
       "QSO:  7030 CW 2024-01-01 1200 K1ME          599 MA     W1AA          599 MA\n"
       "END-OF-LOG:\n",
       eLogFormat::Cabrillo},
  };
  for (const auto& C : Cases) {
    const cAdifContents Whole = ParseAdif(C.Text);
    EXPECT_EQ(Whole.Format, C.Format);
    EXPECT_TRUE(Whole.NoRecord());
    for (size_t Piece : {size_t(1), size_t(7), size_t(4096)})
      ExpectSameContents(ReadInPieces(C.Text, Piece, Piece > 1), Whole);
  }
}

}  // namespace
