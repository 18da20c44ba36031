#include "awards/adif.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/adif_contents.h"

namespace {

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

}  // namespace
