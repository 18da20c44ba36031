#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/exit.h"
#include "platform/files.h"

#include "testing/adif_contents.h"
#include "testing/awards_fixture.h"

namespace {

class WatcherTest : public cAwardsTest {
 protected:
  void SetUp() override {
    cAwardsTest::SetUp();
    Ctx.Settings.GOALS = {"C"};
    AddMember({"W1AA", "11"});
    AddMember({"W1AB", "12"});
    AddMember({"W1AC", "13"});
  }

  // Sets the log's modification time, to the nanosecond.
  void Touch(double Seconds) {
    using namespace std::chrono;
    auto When = sys_time<nanoseconds>(seconds(static_cast<long long>(Seconds)) + milliseconds(250));
    std::error_code Error;
    std::filesystem::last_write_time(Ctx.Settings.ADI_FILE, file_clock::from_sys(When), Error);
    ASSERT_FALSE(Error) << Error.message();
  }

  // Reading the log at the start ends the program with 16 after Line.
  void ExpectTheStartToEndWith(const std::string& Line) {
    Out.str("");
    try {
      cQSO Q(Ctx);
      ADD_FAILURE() << "no exit";
    } catch (const cExit& E) {
      EXPECT_EQ(E.Status, 16);
    }
    EXPECT_EQ(OutputLines(), (std::vector<std::string>{"Reading QSOs from log.adi...", Line}));
  }

  const std::string Changing = "'log.adi' file is changing. Waiting for write to finish...";
  const std::string Missing =
      "'log.adi' cannot be read: No such file or directory; keeping the contacts read before.";
};

TEST_F(WatcherTest, RegisteredButEnteredOnlyByTheLoop) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  const auto& Machines = Ctx.StateMachines.Machines();
  EXPECT_NE(std::find(Machines.begin(), Machines.end(), &Q), Machines.end());
  EXPECT_EQ(Q.State(), nullptr);
  EXPECT_EQ(Q.RefreshPeriodSeconds, 3);
  TurnAfter(0);
  ASSERT_NE(Q.State(), nullptr);
  EXPECT_EQ(Q.State()->Name, "STATE_Running");
  EXPECT_EQ(Q.Timeout(), Clock.Now() + 3);
}

TEST_F(WatcherTest, AnUnchangedLogIsLeftAlone) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  TurnAfter(0);
  for (int I = 0; I < 3; ++I) {
    TurnAfter(3.5);
    EXPECT_EQ(Q.Timeout(), Clock.Now() + 3);
  }
  EXPECT_EQ(Out.str(), "");
  EXPECT_EQ(Clock.Sleeps, 0);
}

TEST_F(WatcherTest, ATouchedLogIsReadAgain) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  Q.GetGoalQSOs();
  TurnAfter(0);
  TurnAfter(2);  // not yet time
  Touch(UtcSeconds(2024, 3, 15, 12, 5));
  TurnAfter(0.5);
  EXPECT_EQ(Out.str(), "");
  TurnAfter(0.6);
  EXPECT_EQ(Out.str(), Changing + "\n");
  // Its size is read again a second later, without holding up the loop.
  EXPECT_EQ(Q.Timeout(), Clock.Now() + 1);
  TurnAfter(0.9);
  EXPECT_EQ(Out.str(), Changing + "\n");
  // Read on a thread of its own: the refresh's lines come out together at
  // the turn that takes the reading in.
  Turn(0.2);
  EXPECT_TRUE(Q.ReadUnderWay());
  ASSERT_TRUE(Q.WaitForReading(20));
  EXPECT_EQ(Out.str(), Changing + "\n");
  Turn(0.1);
  EXPECT_FALSE(Q.ReadUnderWay());
  std::vector<std::string> Lines = OutputLines();
  ASSERT_GE(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], Changing);
  EXPECT_EQ(Lines[1], "Reading QSOs from log.adi...");
  EXPECT_EQ(Lines[2], "");
  EXPECT_EQ(Lines.back(), "Total worked towards C: 1, only need 99 more for C.");
  EXPECT_EQ(Clock.Sleeps, 0);
  // The next check comes 3 seconds after this one ended.
  EXPECT_EQ(Q.Timeout(), Clock.Now() + 3);
  Out.str("");
  TurnAfter(3.5);
  EXPECT_EQ(Out.str(), "");
}

TEST_F(WatcherTest, AnOlderCopyCountsAsAChange) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  TurnAfter(0);
  WriteLog(AdiFile({Contact("W1AB", "20200101", "1200")}));
  Touch(UtcSeconds(2001, 1, 1));
  TurnAfter(3.5);
  TurnAfter(1.01);
  EXPECT_EQ(OutputLines().front(), Changing);
  ASSERT_EQ(Q.QSOs.size(), 1u);
  EXPECT_EQ(Q.QSOs[0].QsoCallSign, "W1AB");
}

// The log is read once two readings of its size a second apart agree, or
// after ten seconds of readings if they never do; the program runs on
// meanwhile.
TEST_F(WatcherTest, AGrowingLogIsReadWhenItsSizeHoldsStillOrAfterTenSeconds) {
  struct {
    int Appends;        // one before each further reading
    size_t Readings;    // size readings up to the refresh
  } const Cases[] = {{0, 2}, {2, 4}, {9, 11}, {30, 11}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Appends);
    Out.str("");
    cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
    TurnAfter(0);
    int Written = 0;
    auto Append = [&] {
      std::ofstream(Ctx.Settings.ADI_FILE, std::ios::app)
          << Contact("W1AB", "20200102", "1200") << " <EOR>\n";
      ++Written;
    };
    Append();
    Touch(UtcSeconds(2024, 3, 15, 12, 5));
    TurnAfter(3.5);
    std::vector<std::string> Lines = OutputLines();  // (it takes what was printed)
    ASSERT_EQ(Lines, std::vector<std::string>{Changing});
    size_t Readings = 1;
    while (Lines.size() == 1 && Readings < 20) {
      if (Written <= C.Appends) Append();
      TurnAfter(1.01);
      ++Readings;
      std::vector<std::string> More = OutputLines();
      Lines.insert(Lines.end(), More.begin(), More.end());
    }
    EXPECT_EQ(Readings, C.Readings);
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines[1], "Reading QSOs from log.adi...");
    // Read as it was then, with everything written so far.
    EXPECT_EQ(Q.QSOs.size(), static_cast<size_t>(1 + std::min(Written, C.Appends + 1)));
    EXPECT_EQ(Q.Timeout(), Clock.Now() + 3);
    EXPECT_EQ(Clock.Sleeps, 0);
  }
}

TEST_F(WatcherTest, AMissingLogKeepsTheContactsAndIsPickedUpAgain) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  TurnAfter(0);
  ASSERT_EQ(std::remove("log.adi"), 0);
  // The message ends a line of progress dots first.
  Ctx.Display->DotsOutput = 4;
  TurnAfter(3.5);
  TurnAfter(3.5);
  TurnAfter(3.5);
  EXPECT_EQ(Out.str(), "\n" + Missing + "\n");
  EXPECT_EQ(OutputLines(), (std::vector<std::string>{"", Missing}));
  EXPECT_EQ(Q.QSOs.size(), 1u);
  EXPECT_EQ(Q.QSOsByMemberNumber.size(), 1u);

  WriteLog(AdiFile({Contact("W1AA", "20200101", "1200"), Contact("W1AB", "20200101", "1200")}));
  Touch(UtcSeconds(2024, 3, 15, 12, 5));
  TurnAfter(3.5);
  TurnAfter(1.01);
  EXPECT_EQ(OutputLines().front(), Changing);
  EXPECT_EQ(Q.QSOs.size(), 2u);

  // Said again for a new absence after a good read; here the log goes
  // away while it settles, and is not read.
  WriteLog(AdiFile({Contact("W1AA", "20200101", "1200")}));
  TurnAfter(3.5);
  EXPECT_EQ(OutputLines(), std::vector<std::string>{Changing});
  ASSERT_EQ(std::remove("log.adi"), 0);
  TurnAfter(1.01);
  EXPECT_EQ(OutputLines(), std::vector<std::string>{Missing});
  EXPECT_EQ(Q.QSOs.size(), 2u);
  EXPECT_EQ(Q.Timeout(), Clock.Now() + 3);
}

TEST_F(WatcherTest, RefreshByHandWithoutTheLog) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  Q.GetGoalQSOs();
  ASSERT_EQ(std::remove("log.adi"), 0);
  Q.Refresh();
  std::vector<std::string> Lines = OutputLines();
  ASSERT_GE(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], "Reading QSOs from log.adi...");
  EXPECT_EQ(Lines[1], Missing);
  EXPECT_EQ(Lines.back(), "Total worked towards C: 1, only need 99 more for C.");
  Q.Refresh();
  Lines = OutputLines();
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(), Missing), 0);
  EXPECT_EQ(Q.QSOs.size(), 1u);
}

TEST_F(WatcherTest, ALogThatCannotBeReadAtTheStartEndsTheProgram) {
  const struct {
    const char* What;
    std::function<void()> Make;
    std::string Line;
  } Cases[] = {
      {"a folder", [] { std::filesystem::create_directory("log.adi"); },
       "'log.adi' cannot be read: Is a directory."},
      {"gone since it was found", [] {}, "'log.adi' cannot be read: No such file or directory."},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    std::filesystem::remove_all("log.adi");
    C.Make();
    ExpectTheStartToEndWith(C.Line);
    EXPECT_TRUE(Ctx.StateMachines.Machines().size() == 1u);  // the display alone
  }
}

// The clock is set to the last seconds of March.
TEST_F(WatcherTest, TheTurnOfTheMonthStartsBragAfresh) {
  Ctx.Settings.GOALS = {"BRAG"};
  Clock.Set(UtcSeconds(2024, 3, 31, 23, 59, 55));
  cQSO& Q = Tally({Contact("W1AA", "20240305", "1200", Field("FREQ", "14.050"))});
  Out.str("");
  const std::string BragFile = "QSOs/K1ME-BRAG.txt";
  EXPECT_EQ(ReadFile(BragFile), "1    2024-03-05  11      W1AA  14.050\n");
  EXPECT_TRUE(Q.GetGoalHits("W1AA").empty());
  TurnAfter(0);
  TurnAfter(3.5);  // 23:59:58.5: still March
  EXPECT_EQ(Out.str(), "");

  TurnAfter(3.5);  // April, with the log unchanged
  std::vector<std::string> Lines = OutputLines();
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.front(), "Reading QSOs from log.adi...");
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(), Changing), 0);
  EXPECT_EQ(Lines.back(), "Total worked towards April Brag: 0");
  EXPECT_TRUE(Q.Brag.empty());
  EXPECT_EQ(ReadFile(BragFile), "");
  EXPECT_EQ(Q.GetGoalHits("W1AA"), std::vector<std::string>{"BRAG"});

  // Once is enough.
  TurnAfter(3.5);
  EXPECT_EQ(Out.str(), "");
}

TEST_F(WatcherTest, IncompleteRecordsAreReportedWithTheirText) {
  Load({Contact("W1AA", "20200101", "1200"),
        Field("CALL", "W1AB") + "\n" + Field("QSO_DATE", "20200101")});
  QSO->ReadQSOs();
  EXPECT_EQ(OutputLines(),
            (std::vector<std::string>{
                "Reading QSOs from log.adi...",
                "Warning: ADI record must have CALL, QSO_DATE, and TIME_ON fields. Skipping:",
                "<CALL:4>W1AB", "<QSO_DATE:8>20200101"}));
}

// Holds a reading of the log in its opening until let go, as a network
// share that stalls would. It lets go on its own after a while, so that a
// reading wrongly made on the loop's thread fails the test instead of
// hanging it.
struct cGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  int Entered = 0;
  std::thread::id Loop = std::this_thread::get_id();
  std::atomic<bool> OnTheLoop = false;

  void Pass() {
    if (std::this_thread::get_id() == Loop) OnTheLoop = true;
    std::unique_lock<std::mutex> Hold(Lock);
    ++Entered;
    Changed.notify_all();
    Changed.wait_for(Hold, std::chrono::seconds(5), [&] { return Open; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> Hold(Lock);
    return Changed.wait_for(Hold, std::chrono::seconds(20), [&] { return Entered > 0; });
  }
  int Readings() {
    std::lock_guard<std::mutex> Hold(Lock);
    return Entered;
  }
  void Release() {
    std::lock_guard<std::mutex> Hold(Lock);
    Open = true;
    Changed.notify_all();
  }
};

// The loop goes on while the reading stalls; after 30 seconds on the
// monotonic clock it is said, once, that the log cannot be read, and no
// check starts a second reading. When it ends at last, what it found is
// taken in: a log read is used, and a failure (said already) prints nothing
// and is tried again at a later check.
TEST_F(WatcherTest, AStalledReadingHoldsNothingAndIsTakenInWhenItEnds) {
  const std::string Late =
      "'log.adi' cannot be read: it did not finish within 30 seconds; keeping the contacts read "
      "before.";
  const struct {
    const char* What;
    bool Opens;
    size_t Contacts;
    std::string Total;  // the last line of the report, if one is printed
    std::vector<std::string> NextCheck;
  } Cases[] = {
      {"ends with the log read", true, 2, "Total worked towards C: 2, only need 98 more for C.",
       {}},
      {"ends in an error", false, 1, "", {Changing}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
    Q.GetGoalQSOs();
    Out.str("");
    TurnAfter(0);
    auto Gate = std::make_shared<cGate>();
    Q.OpenLog = [Gate, Opens = C.Opens](files::cReader& File, const std::string& Path,
                                        std::string& Why) {
      Gate->Pass();
      if (Opens) return File.Open(Path, Why);
      Why = "Input/output error";
      return false;
    };
    WriteLog(AdiFile({Contact("W1AA", "20200101", "1200"), Contact("W1AB", "20200101", "1200")}));
    Touch(UtcSeconds(2024, 3, 15, 12, 5));
    Turn(3.5);
    Turn(1.01);  // the size held still: the reading starts, and stalls
    ASSERT_TRUE(Gate->WaitEntered());
    EXPECT_FALSE(Gate->OnTheLoop);
    EXPECT_TRUE(Q.ReadUnderWay());
    EXPECT_EQ(OutputLines(), std::vector<std::string>{Changing});

    // A step of the wall clock brings the limit no nearer.
    Clock.StepWall(3600);
    for (int I = 0; I < 299; ++I) Turn(0.1);
    EXPECT_EQ(Out.str(), "");
    Turn(0.2);
    EXPECT_EQ(OutputLines(), std::vector<std::string>{Late});
    for (int I = 0; I < 10; ++I) Turn(3.5);
    EXPECT_EQ(Out.str(), "");
    EXPECT_EQ(Gate->Readings(), 1);
    EXPECT_EQ(Q.QSOs.size(), 1u);

    Gate->Release();
    ASSERT_TRUE(Q.WaitForReading(20));
    EXPECT_EQ(Out.str(), "");
    Turn(0.1);
    EXPECT_FALSE(Q.ReadUnderWay());
    std::vector<std::string> Lines = OutputLines();
    EXPECT_EQ(Q.QSOs.size(), C.Contacts);
    if (C.Total.empty()) {
      EXPECT_EQ(Lines, std::vector<std::string>{});
    } else {
      ASSERT_GE(Lines.size(), 3u);
      EXPECT_EQ(Lines[0], "Reading QSOs from log.adi...");
      EXPECT_EQ(Lines[1], "");
      EXPECT_EQ(std::count(Lines.begin(), Lines.end(), Late), 0);
      EXPECT_EQ(Lines.back(), C.Total);
    }
    Turn(3.5);
    EXPECT_EQ(OutputLines(), C.NextCheck);
  }
}

}  // namespace

namespace {

// A log saved in another format is named in one line and not read: at the
// start the program ends with 16 before any award file is written; while
// watching the contacts read before stay, and the line is said once.
TEST_F(WatcherTest, ALogInAnotherFormatIsNamedInOneLineAndNotRead) {
  const std::string Log = AdiFile({Contact("W1AA", "20200101", "1200")});
  const std::string Adx =
      "<?xml version=\"1.0\"?>\n<ADX><RECORDS><RECORD><CALL>W1AB</CALL></RECORD></RECORDS></ADX>\n";
  const std::string Cabrillo = "START-OF-LOG: 3.0\nQSO: 7030 CW 2024-01-01 1200 K1ME 599 W1AB 599\n";
  const struct {
    const char* What;
    std::string Text;
    std::string Line;
  } Cases[] = {
      {"UTF-16", Utf16(Log),
       "'log.adi' is UTF-16 text, not ADIF: save it as ADIF (UTF-8 or ASCII)."},
      {"UTF-16 without a mark", Utf16(Log, false, false),
       "'log.adi' holds NUL bytes, not ADIF text: save it as ADIF (UTF-8 or ASCII)."},
      {"ADX", Adx, "'log.adi' is an ADX (XML) file, not ADIF: export the log as ADIF."},
      {"Cabrillo", Cabrillo, "'log.adi' is a Cabrillo file, not ADIF: export the log as ADIF."},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    std::filesystem::remove_all("QSOs");
    WriteLog(C.Text);
    ExpectTheStartToEndWith(C.Line);
    EXPECT_FALSE(std::filesystem::exists("QSOs"));

    cQSO& Q = Tally({Contact("W1AA", "20200101", "1200")});
    const std::string Centurions = ReadFile("QSOs/K1ME-C.txt");
    Out.str("");
    TurnAfter(0);
    WriteLog(C.Text);
    Touch(UtcSeconds(2024, 3, 15, 12, 5));
    TurnAfter(3.5);
    TurnAfter(1.01);
    EXPECT_EQ(OutputLines(),
              (std::vector<std::string>{Changing, "Reading QSOs from log.adi...", C.Line}));
    EXPECT_EQ(Q.QSOs.size(), 1u);
    EXPECT_EQ(Q.GetGoalHits("W1AA"), std::vector<std::string>{});
    EXPECT_EQ(ReadFile("QSOs/K1ME-C.txt"), Centurions);
    Touch(UtcSeconds(2024, 3, 15, 12, 6));
    TurnAfter(3.5);
    TurnAfter(1.01);
    EXPECT_EQ(OutputLines(), std::vector<std::string>{Changing});
    // Also when the program reads it by hand.
    Q.Refresh();
    std::vector<std::string> Lines = OutputLines();
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), C.Line), 0);
    EXPECT_EQ(Q.QSOs.size(), 1u);
    QSO.reset();
  }
}

// A log that could not be read (its permissions taken away, as by chmod
// 000) is tried again at every check, saying nothing more, and read as
// soon as it can be, even if it did not change since; while it cannot be
// read, a change of it reprints nothing.
TEST_F(WatcherTest, ALogThatCouldNotBeReadIsTriedAgainAtEveryCheckUntilItIs) {
  const std::string Denied =
      "'log.adi' cannot be read: Permission denied; keeping the contacts read before.";
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  Q.GetGoalQSOs();
  Out.str("");
  TurnAfter(0);
  bool Locked = true;
  int Opens = 0;
  Q.OpenLog = [&](files::cReader& File, const std::string& Path, std::string& Why) {
    ++Opens;
    if (!Locked) return File.Open(Path, Why);
    Why = "Permission denied";
    return false;
  };
  WriteLog(AdiFile({Contact("W1AA", "20200101", "1200"), Contact("W1AB", "20200101", "1200")}));
  Touch(UtcSeconds(2024, 3, 15, 12, 5));
  TurnAfter(3.5);
  TurnAfter(1.01);
  EXPECT_EQ(OutputLines(),
            (std::vector<std::string>{Changing, "Reading QSOs from log.adi...", Denied}));
  for (int I = 0; I < 3; ++I) TurnAfter(3.5);
  EXPECT_EQ(Out.str(), "");
  EXPECT_EQ(Opens, 4);
  EXPECT_EQ(Q.QSOs.size(), 1u);

  // Logged to meanwhile: only the change is said.
  WriteLog(AdiFile({Contact("W1AA", "20200101", "1200"), Contact("W1AB", "20200101", "1200"),
                    Contact("W1AC", "20200101", "1200")}));
  Touch(UtcSeconds(2024, 3, 15, 12, 6));
  TurnAfter(3.5);
  TurnAfter(1.01);
  EXPECT_EQ(OutputLines(), std::vector<std::string>{Changing});
  EXPECT_EQ(Q.QSOs.size(), 1u);

  // Readable again, unchanged since.
  Locked = false;
  TurnAfter(3.5);
  std::vector<std::string> Lines = OutputLines();
  ASSERT_GE(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], "Reading QSOs from log.adi...");
  EXPECT_EQ(Lines.back(), "Total worked towards C: 3, only need 97 more for C.");
  EXPECT_EQ(Q.QSOs.size(), 3u);
  const int Read = Opens;
  TurnAfter(3.5);
  EXPECT_EQ(Out.str(), "");
  EXPECT_EQ(Opens, Read);
}

// A log emptied while watched (cut to nothing, or to its header) keeps the
// contacts read before, and the award files, until it holds records again;
// it is said once. A log without records from the start is read as it is.
TEST_F(WatcherTest, ALogEmptiedWhileWatchedKeepsTheContactsUntilItHoldsRecordsAgain) {
  const std::string Empty = "'log.adi' is empty; keeping the contacts read before.";
  for (const std::string& Emptied : {std::string(), AdiFile({})}) {
    SCOPED_TRACE(Emptied.empty() ? "0 bytes" : "a header only");
    cQSO& Q = Tally({Contact("W1AA", "20200101", "1200")});
    const std::string Centurions = ReadFile("QSOs/K1ME-C.txt");
    ASSERT_NE(Centurions, "");
    TurnAfter(0);
    WriteLog(Emptied);
    Touch(UtcSeconds(2024, 3, 15, 12, 5));
    TurnAfter(3.5);
    TurnAfter(1.01);
    EXPECT_EQ(OutputLines(),
              (std::vector<std::string>{Changing, "Reading QSOs from log.adi...", Empty}));
    EXPECT_EQ(Q.QSOs.size(), 1u);
    EXPECT_EQ(ReadFile("QSOs/K1ME-C.txt"), Centurions);
    EXPECT_EQ(Q.GetGoalHits("W1AB"), std::vector<std::string>{"C"});
    EXPECT_EQ(Q.GetGoalHits("W1AA"), std::vector<std::string>{});
    Touch(UtcSeconds(2024, 3, 15, 12, 6));
    TurnAfter(3.5);
    TurnAfter(1.01);
    EXPECT_EQ(OutputLines(), std::vector<std::string>{Changing});

    WriteLog(AdiFile({Contact("W1AB", "20200101", "1200")}));
    Touch(UtcSeconds(2024, 3, 15, 12, 7));
    TurnAfter(3.5);
    TurnAfter(1.01);
    std::vector<std::string> Lines = OutputLines();
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[1], "Reading QSOs from log.adi...");
    EXPECT_EQ(Lines.back(), "Total worked towards C: 1, only need 99 more for C.");
    ASSERT_EQ(Q.QSOs.size(), 1u);
    EXPECT_EQ(Q.QSOs[0].QsoCallSign, "W1AB");
  }

  cQSO& Q = Tally({});
  Out.str("");
  TurnAfter(0);
  WriteLog("");
  Touch(UtcSeconds(2024, 3, 15, 12, 8));
  TurnAfter(3.5);
  TurnAfter(1.01);
  std::vector<std::string> Lines = OutputLines();
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(), Empty), 0);
  EXPECT_EQ(Lines.back(), "Total worked towards C: 0, only need 100 more for C.");
  EXPECT_TRUE(Q.QSOs.empty());
}

// An award file that could not be written (a folder in its place, a full
// disk) is written at the next check from the tallies as they are then,
// and at every check until it works; its failure is said once, as it
// happened.
TEST_F(WatcherTest, AnAwardFileThatCouldNotBeWrittenIsWrittenAgainAtTheNextCheck) {
  const std::string Path = "QSOs/K1ME-C.txt";
  cQSO& Q = Tally({Contact("W1AA", "20200101", "1200")});
  TurnAfter(0);
  ASSERT_TRUE(std::filesystem::remove(Path));
  std::filesystem::create_directories(Path + "/in the way");
  WriteLog(AdiFile({Contact("W1AA", "20200101", "1200"), Contact("W1AB", "20200102", "1200")}));
  Touch(UtcSeconds(2024, 3, 15, 12, 5));
  TurnAfter(3.5);
  TurnAfter(1.01);
  std::vector<std::string> Lines = OutputLines();
  EXPECT_EQ(std::count_if(Lines.begin(), Lines.end(),
                          [&](const std::string& L) {
                            return L.rfind("Cannot write '" + Path + "': ", 0) == 0;
                          }),
            1);
  EXPECT_EQ(Lines.back(), "Total worked towards C: 2, only need 98 more for C.");
  for (int I = 0; I < 2; ++I) TurnAfter(3.5);
  EXPECT_EQ(Out.str(), "");

  std::filesystem::remove_all(Path);
  TurnAfter(3.5);
  EXPECT_EQ(ReadFile(Path), "1     2020-01-01   W1AA\n2     2020-01-02   W1AB\n");
  EXPECT_EQ(Out.str(), "");
  // Written, it is left alone.
  std::filesystem::remove(Path);
  TurnAfter(3.5);
  EXPECT_FALSE(std::filesystem::exists(Path));
  EXPECT_EQ(Q.QSOs.size(), 2u);
}

}  // namespace
