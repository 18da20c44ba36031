#include "awards/adif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "awards/two_cores.h"
#include "platform/cpus.h"
#include "testing/adif_contents.h"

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

// Plain decimals are read by a short way: it must give the very double the
// general reading gives, last bit included.
TEST(ParseAdifFrequency, PlainDecimalsGiveTheGeneralReadingToTheLastBit) {
  const char* Values[] = {"0.1",   "0.3",    "7.0305",          "14.0500000000001", "28.",
                          ".5",    "-.5",    "-0",              "0",                "3.14159265358979",
                          "50.091", "1.8114", "999999999999999", "9999999999999999", "0.000000000000001",
                          "123456789.012345", "00000000000000007.030", "10.1195", "24.9092"};
  for (const char* Value : Values) {
    SCOPED_TRACE(Value);
    double MHz = 0;
    std::string_view Text(Value);
    ASSERT_EQ(std::from_chars(Text.data(), Text.data() + Text.size(), MHz).ec, std::errc());
    std::optional<double> Khz = ParseAdifFrequency(Value);
    ASSERT_TRUE(Khz.has_value());
    EXPECT_EQ(std::bit_cast<uint64_t>(*Khz), std::bit_cast<uint64_t>(MHz * 1000));
  }
  // Two points, or a point alone, are no number.
  EXPECT_FALSE(ParseAdifFrequency("1.2.3"));
  EXPECT_FALSE(ParseAdifFrequency("."));
  EXPECT_FALSE(ParseAdifFrequency("-."));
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

// A reading into the contents of an earlier one gives what a fresh reading
// gives: nothing of the earlier records stays behind.
TEST(ParseAdif, ReadingAgainIntoEarlierContentsLeavesNothingBehind) {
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
    cAdifContents Out;
    ParseAdif(Log(300, true), Out);
    ASSERT_EQ(Out.QSOs.size(), 300u);
    ParseAdif(Log(Second, false), Out);
    Same(Out.QSOs, ParseAdif(Log(Second, false)).QSOs);
  }
}

// Reads Text into Out a Piece at a time: given by the caller (Room and
// Commit), or taken by the reader from a source (ReadAll).
void ReadInto(cAdifContents& Out, const std::string& Text, size_t Piece, bool Taken) {
  cAdifReader Reader(Out, Text.size());
  size_t At = 0;
  if (Taken) {
    Reader.ReadAll(
        [&](char* Into, size_t Size) {
          size_t N = std::min(Size, Text.size() - At);
          std::memcpy(Into, Text.data() + At, N);
          At += N;
          return static_cast<long>(N);
        },
        Piece);
  }
  for (; At < Text.size(); At += Piece) {
    size_t N = std::min(Piece, Text.size() - At);
    std::memcpy(Reader.Room(N), Text.data() + At, N);
    Reader.Commit(N);
  }
  Reader.Finish();
}

cAdifContents ReadInPieces(const std::string& Text, size_t Piece, bool Taken) {
  cAdifContents Out;
  ReadInto(Out, Text, Piece, Taken);
  return Out;
}

// A log read a piece at a time, in pieces of any size, reads as the whole
// of it does: markers, tags, UTF-8 sequences and padding cut anywhere.
TEST(AdifReader, ReadsInPiecesOfAnySizeAsTheWholeText) {
  const std::string Rec = "<CALL:4>W1AB <QSO_DATE:8>20240101 <TIME_ON:4>1200 ";
  const std::vector<std::string> Logs = {
      "header <ADIF_VER:5>3.1.4\n<EoH>\n" + Rec + "<eor>\n" + Rec + "<STATE:2>MA<EOR>\n",
      Rec + "<COMMENT:5>no header<eor>" + Rec + "<FREQ:5>7.030",
      "<eoh>\x1A \n\x1A" + Rec + "<eor>\r\n\x1A",
      "<eoh> \n\x1A\x1A \t",
      "",
      "<eoh>" + Rec + "<eor><eoh>" + Rec + "<COMMENT:3>two<eor>",
      "<e\xffoh>" + Rec + "<COMMENT:9>caf\xc3\xa9 \xe2\x82\xac\xf0\x9d\x84\x9e<e\xc0or>" + Rec +
          "<COMMENT:4>\xe2\x82 \xf0\x9d\x84 x\xed\xa0\x80<eor>\xc3",
      "<eoh><CALL:4>W1AB <MODE:3>SSB<QSO_DATE:8>20240101<TIME_ON:4>1200<eor>"
      "<CALL:4>W1AB <QSO_DATE:8>20240101<eor>"
      "<COMMENT:5:<eor>" + Rec + "<STATE:2:S>MA<COMMENT:40>first line\nsecond line<eor>"
      "<CALL:4>W1AB <QSO_DATE_OFF:8>20240102 <TIME_OFF:4>0130 <eor>   " + Rec +
          "<COMMENT:12>I <3 CW <X:>\x1A",
  };
  // All of them in one log, read after one another.
  std::vector<std::string> All = Logs;
  All.emplace_back("<eoh>");
  for (int I = 0; I < 400; ++I) All.back() += Logs[I % Logs.size()] + "<eor>";
  // Read into fresh contents, and into those of an earlier reading; pieces
  // given by the caller, or taken by the reader from a source.
  for (bool Taken : {false, true})
  for (bool Again : {false, true})
  for (size_t L = 0; L < All.size(); ++L) {
    const std::string& Text = All[L];
    const cAdifContents Whole = ParseAdif(Text);
    for (size_t Piece : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7), size_t(64),
                         size_t(1000), Text.size() + 1}) {
      SCOPED_TRACE(::testing::Message() << "log " << L << ", pieces of " << Piece
                                        << (Again ? ", read again" : "")
                                        << (Taken ? ", taken by the reader" : ""));
      cAdifContents Out;
      if (Again) ReadInto(Out, All.back(), 4096, Taken);
      ReadInto(Out, Text, Piece, Taken);
      ExpectSameContents(Out, Whole);
    }
  }
}

// The text held without an "<eor>" is searched once, not again at every
// piece (refresh_latency --without-eor shows the time): logs with no
// "<eor>", with rare ones, and with ones split over pieces or made whole by
// dropping a byte of bad UTF-8 read as the whole text does.
TEST(AdifReader, ReadsALogWithoutRecordEndsInPiecesAsTheWholeText) {
  const std::string Rec = "<CALL:4>W1AB <QSO_DATE:8>20240101 <TIME_ON:4>1200 ";
  std::string None = "<eoh>", Broken = "<eoh>", OnlyLast = "<eoh>", Rare = "<eoh>";
  for (int I = 0; I < 600; ++I) {
    None += Rec + "<COMMENT:3>eor <eo <e or> ";
    Broken += Rec + (I % 2 ? "<e\xffor>" : "<eo\xc3r>");  // whole once the bad byte goes
    OnlyLast += Rec;
    Rare += Rec + (I % 150 == 149 ? "<EoR>" : "");
  }
  OnlyLast += "<eor>";
  for (const std::string* Text : {&None, &Broken, &OnlyLast, &Rare}) {
    const cAdifContents Whole = ParseAdif(*Text);
    for (bool Taken : {false, true})
      for (size_t Piece : {size_t(1), size_t(3), size_t(4), size_t(7), size_t(4096)}) {
        SCOPED_TRACE(::testing::Message() << "log " << (Text - &None) << ", pieces of " << Piece
                                          << (Taken ? ", taken by the reader" : ""));
        ExpectSameContents(ReadInPieces(*Text, Piece, Taken), Whole);
      }
  }
}

// A source that fails while the helper scans ends the reading with its
// exception. The reading runs on a thread of its own and is waited for a
// while: a reading that hangs fails the test instead of hanging it.
TEST(AdifReader, AFailingSourceEndsTheReadingWithItsException) {
  const std::string Rec = "<CALL:4>W1AB <QSO_DATE:8>20240101 <TIME_ON:4>1200 <eor>\n";
  std::string Log = "<eoh>";
  while (Log.size() < (size_t(8) << 20)) Log += Rec;
  // The source fails after the whole log, or after its first half.
  for (size_t FailAt : {size_t(1), size_t(2)}) {
    SCOPED_TRACE(::testing::Message() << "fails at call " << FailAt);
    auto Log2 = std::make_shared<std::string>(Log);
    auto Result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> Outcome = Result->get_future();
    std::thread([Log2, Result, FailAt] {
      size_t Calls = 0, At = 0;
      try {
        cAdifContents Out;
        cAdifReader Reader(Out, Log2->size());
        Reader.ReadAll(
            [&](char* Into, size_t Size) -> long {
              if (++Calls > FailAt) throw std::runtime_error("the disk went away");
              size_t N = std::min(Size, Log2->size() - At);
              std::memcpy(Into, Log2->data() + At, N);
              At += N;
              return static_cast<long>(N);
            },
            Log2->size() / FailAt + 1);
        Result->set_value("no exception");
      } catch (const std::exception& Failure) {
        Result->set_value(Failure.what());
      }
    }).detach();
    ASSERT_EQ(Outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the reading hangs";
    EXPECT_EQ(Outcome.get(), "the disk went away");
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

// A skipped record is kept to its first 256 bytes (cut where a character
// begins) and "..."; the text after the last "<eor>" is a record only if it
// holds a field.
TEST(ParseAdif, SkippedRecordsAreKeptShortAndATrailerWithoutAFieldIsNone) {
  const std::string Long = "<QSO_DATE:8>20240101 <COMMENT:300>" + std::string(300, 'x');
  const std::string Euro = "\xe2\x82\xac";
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
    for (size_t Piece : {size_t(1), size_t(5), size_t(64)})
      ExpectSameContents(ReadInPieces(C.Text, Piece, false), Whole);
  }
}

}  // namespace
