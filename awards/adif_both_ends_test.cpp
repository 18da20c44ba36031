#include "awards/adif_both_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "testing/adif_contents.h"

namespace {

// Reads of Text from any offset, as a file gives them.
long ReadText(const std::string& Text, long long Offset, char* Into, size_t Size) {
  if (static_cast<size_t>(Offset) >= Text.size()) return 0;
  const size_t N = std::min(Size, Text.size() - static_cast<size_t>(Offset));
  std::memcpy(Into, Text.data() + Offset, N);
  return static_cast<long>(N);
}

std::string Record(int N, const std::string& Extra = "") {
  const std::string Call = "W" + std::to_string(N % 10) + "A" + std::string(1, char('A' + N % 26));
  const std::string Day = "202401" + std::string(N % 3 ? "1" : "0") + std::to_string(1 + N % 9);
  return "<CALL:" + std::to_string(Call.size()) + ">" + Call + " <QSO_DATE:8>" + Day +
         " <TIME_ON:4>1200 " + Extra;
}

// Logs in which the places where stretches are cut fall on every kind of
// text: a header holding "<eor>", markers in values and tags and in any
// letter case, UTF-8 valid and not, padding, records that are not Morse or
// not complete, and none at all. The first log runs well past the first
// 4 KiB, which only the first thread reads (the format is told from them).
std::vector<std::string> Logs() {
  std::string Many = "<eoh>\n";
  for (int I = 0; I < 150; ++I) {
    switch (I % 7) {
      case 0: Many += Record(I, "<COMMENT:9>a<eor>b c") + "<EOR>\n"; break;
      case 1: Many += Record(I, "<MODE:3>SSB") + "<eor>"; break;
      case 2: Many += "<CALL:4>K1AB<eor>\r\n"; break;
      case 3: Many += Record(I, "<COMMENT:6>caf\xc3\xa9 \xe2\x82") + "<eOr>\xf0\x9d\x84\x9e"; break;
      case 4: Many += Record(I, "<STATE:2:S>MA <FREQ:5>7.030 <X:3:<eor>") + "<eor>"; break;
      case 5: Many += Record(I, "<COMMENT:4><e\xc0or>") + "<eor>\x1A  "; break;
      default: Many += Record(I) + "<eor>"; break;
    }
  }
  return {
      Many,
      "a header <eor> that runs on <eor> and on <ADIF_VER:5>3.1.4 <eor>\n<EoH>\n" + Many,
      Many.substr(6) + Record(99, "<COMMENT:7>no end"),
      "<eoh>" + std::string(300, ' ') + Record(1) + "<eor>" + std::string(300, '\x1A'),
      "<eoh>" + Record(2, "<COMMENT:500>" + std::string(500, 'x')) + "<eor>" + Record(3),
      std::string(200, 'x') + "<eor>",
      "",
  };
}

cAdifContents Read(const std::string& Text, size_t Piece, size_t Stretch, bool Again = false) {
  cAdifContents Out;
  std::string Error;
  if (Again)  // into the contents of an earlier reading
    ReadAdifFromBothEnds(
        [&](long long Offset, char* Into, size_t Size, std::string&) {
          return ReadText(Logs()[0], Offset, Into, Size);
        },
        Logs()[0].size(), Out, Error, cBothEnds{64, 128, true});
  ReadAdifFromBothEnds(
      [&](long long Offset, char* Into, size_t Size, std::string&) {
        return ReadText(Text, Offset, Into, Size);
      },
      Text.size(), Out, Error, cBothEnds{Piece, Stretch, true});
  EXPECT_EQ(Error, "");
  return Out;
}

// Wherever the stretches are cut and whichever thread reads which, the
// contents are those of the whole text.
TEST(AdifFromBothEnds, ReadsAsTheWholeTextWhereverTheStretchesAreCut) {
  const std::vector<std::string> All = Logs();
  for (size_t L = 0; L < All.size(); ++L) {
    const std::string& Text = All[L];
    const cAdifContents Whole = ParseAdif(Text);
    for (size_t Stretch = 1; Stretch <= 40; Stretch += Stretch < 12 ? 1 : 7)
      for (size_t Piece : {size_t(1), size_t(3), size_t(7), size_t(64), size_t(4096)})
        for (bool Again : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "log " << L << ", stretches of " << Stretch
                                            << ", pieces of " << Piece << (Again ? ", again" : ""));
          ExpectSameContents(Read(Text, Piece, Stretch, Again), Whole);
        }
  }
}

// A source that says which thread read what, and can hold the first
// thread's first read until the second has read.
struct cWatchedSource {
  explicit cWatchedSource(std::string Text) : Text(std::move(Text)) {}
  long operator()(long long Offset, char* Into, size_t Size, std::string& Why) {
    const bool First = std::this_thread::get_id() == FirstThread;
    {
      std::unique_lock<std::mutex> Hold(Lock);
      if (!First) {
        SecondRead = true;
        Changed.notify_all();
      } else if (HoldFirst && Offset == 0) {
        Changed.wait_for(Hold, std::chrono::seconds(10), [&] { return SecondRead; });
      }
      (First ? FirstReads : SecondReads).push_back(Offset);
    }
    if (Fault) {
      if (long R = Fault(First, Offset, Why); R != 1) return R;
    }
    return ReadText(Text, Offset, Into, Size);
  }

  const std::string Text;
  const std::thread::id FirstThread = std::this_thread::get_id();
  bool HoldFirst = true;
  // First: this thread; 1 to read on, else what the read gives.
  std::function<long(bool First, long long Offset, std::string& Why)> Fault;
  std::mutex Lock;
  std::condition_variable Changed;
  bool SecondRead = false;
  std::vector<long long> FirstReads, SecondReads;
};

std::string BigLog() {
  std::string Text = "<eoh>\n";
  for (int I = 0; I < 400; ++I) Text += Record(I, "<COMMENT:5>x<eor>") + "<eor>\n";
  return Text;
}

TEST(AdifFromBothEnds, TheSecondThreadReadsFromTheEndAndTheFirstStopsWhereTheyMeet) {
  const std::string Text = BigLog();
  cWatchedSource Source(Text);
  cAdifContents Out;
  std::string Error;
  ReadAdifFromBothEnds(std::ref(Source), Text.size(), Out, Error, cBothEnds{512, 2048, true});
  ExpectSameContents(Out, ParseAdif(Text));
  EXPECT_EQ(Error, "");
  // The second read the last stretch to the end of the log; the first,
  // held until then, never got there.
  ASSERT_FALSE(Source.SecondReads.empty());
  EXPECT_GE(*std::max_element(Source.SecondReads.begin(), Source.SecondReads.end()),
            static_cast<long long>(Text.size()) - 512);
  EXPECT_LT(*std::max_element(Source.FirstReads.begin(), Source.FirstReads.end()) + 512,
            static_cast<long long>(Text.size()));
}

// A log in another format is found out from its first 4 KiB, once: the
// first thread reads no further and nothing of the second is taken in,
// wherever the stretches are cut; the contacts given stay as they were.
TEST(AdifFromBothEnds, ALogInAnotherFormatIsReadNoFurtherThanItsFirstPiece) {
  const cAdifContents Earlier = ParseAdif(BigLog());
  for (const std::string& Text : {Utf16(BigLog()), Utf16(BigLog(), false, false),
                                  "START-OF-LOG: 3.0\n" + BigLog()}) {
    const cAdifContents Whole = ParseAdif(Text);
    ASSERT_NE(Whole.Format, eLogFormat::Adif);
    for (size_t Stretch : {size_t(4096), size_t(8192)}) {
      SCOPED_TRACE(::testing::Message() << "stretches of " << Stretch);
      cWatchedSource Source(Text);
      Source.HoldFirst = false;
      cAdifContents Out = Earlier;
      std::string Error;
      ReadAdifFromBothEnds(std::ref(Source), Text.size(), Out, Error,
                           cBothEnds{4096, Stretch, true});
      EXPECT_EQ(Error, "");
      EXPECT_EQ(Out.Format, Whole.Format);
      EXPECT_TRUE(Out.Incomplete.empty());
      EXPECT_EQ(Out.QSOs.size(), Earlier.QSOs.size());
      EXPECT_EQ(Source.FirstReads, std::vector<long long>{0});
    }
  }
}

// Whatever goes wrong on the second thread, the first reads on alone: the
// contents are the whole text's. A read error the first thread meets
// itself ends the reading as it would without a second thread.
TEST(AdifFromBothEnds, AFaultOfTheSecondThreadLeavesTheReadingToTheFirst) {
  const std::string Text = BigLog();
  const cAdifContents Whole = ParseAdif(Text);
  const long long Late = static_cast<long long>(Text.size()) - 3000;
  struct {
    const char* What;
    std::function<long(bool, long long, std::string&)> Fault;
    bool FirstFails;  // the first thread meets the fault too
  } Cases[] = {
      {"a read error of the second",
       [&](bool First, long long, std::string& Why) {
         if (First) return 1L;
         Why = "Input/output error";
         return -1L;
       },
       false},
      {"the log ends early for the second",
       [&](bool First, long long Offset, std::string&) { return !First && Offset > Late ? 0L : 1L; },
       false},
      {"no memory on the second",
       [&](bool First, long long, std::string&) -> long {
         if (!First) throw std::bad_alloc();
         return 1;
       },
       false},
      {"a read error late in the log for both",
       [&](bool, long long Offset, std::string& Why) {
         if (Offset < Late) return 1L;
         Why = "Input/output error";
         return -1L;
       },
       true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    cWatchedSource Source(Text);
    Source.Fault = C.Fault;
    cAdifContents Out;
    std::string Error;
    const size_t Pieces =
        ReadAdifFromBothEnds(std::ref(Source), Text.size(), Out, Error, cBothEnds{512, 2048, true});
    EXPECT_GT(Pieces, 0u);
    if (!C.FirstFails) {
      EXPECT_EQ(Error, "");
      ExpectSameContents(Out, Whole);
      continue;
    }
    // As far as one thread reading from the start gets.
    cWatchedSource Alone(Text);
    Alone.HoldFirst = false;
    Alone.Fault = C.Fault;
    cAdifContents Expected;
    std::string ExpectedError;
    ReadAdifFromBothEnds(std::ref(Alone), Text.size(), Expected, ExpectedError,
                         cBothEnds{512, 2048, false});
    EXPECT_EQ(Error, "Input/output error");
    EXPECT_EQ(ExpectedError, "Input/output error");
    EXPECT_LT(Expected.QSOs.size(), Whole.QSOs.size());
    ExpectSameContents(Out, Expected);
  }
}

// A log that grows while it is read is read to its new end, as a reading
// from start to end would.
TEST(AdifFromBothEnds, ALogThatGrowsWhileReadIsReadToItsEnd) {
  const std::string Text = BigLog();
  const std::string Grown = Text + Record(7) + "<eor>" + Record(8, "<COMMENT:4>last");
  cWatchedSource Source(Grown);
  cAdifContents Out;
  std::string Error;
  ReadAdifFromBothEnds(std::ref(Source), Text.size(), Out, Error, cBothEnds{512, 2048, true});
  EXPECT_EQ(Error, "");
  ExpectSameContents(Out, ParseAdif(Grown));
}

}  // namespace
