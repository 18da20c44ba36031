#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "awards/test_support.h"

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
    timespec Times[2];
    Times[0].tv_sec = Times[1].tv_sec = static_cast<time_t>(Seconds);
    Times[0].tv_nsec = Times[1].tv_nsec = 250000000;
    ASSERT_EQ(utimensat(AT_FDCWD, Ctx.Settings.ADI_FILE.c_str(), Times, 0), 0);
  }

  // One turn of the loop, some seconds later.
  void TurnAfter(double Seconds) {
    Clock.Advance(Seconds);
    Ctx.StateMachines.RunAll();
  }

  const std::string Changing = "'log.adi' file is changing. Waiting for write to finish...";
  const std::string Missing = "'log.adi' cannot be read; keeping the contacts read before.";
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
  std::vector<std::string> Lines = OutputLines();
  ASSERT_GE(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], Changing);
  EXPECT_EQ(Lines[1], "Reading QSOs from log.adi...");
  EXPECT_EQ(Lines[2], "");
  EXPECT_EQ(Lines.back(), "Total worked towards C: 1, only need 99 more for C.");
  EXPECT_EQ(Clock.Sleeps, 1);
  // The next check comes 3 seconds after this one ended.
  EXPECT_EQ(Q.Timeout(), Clock.Now() + 3);
  TurnAfter(3.5);
  EXPECT_EQ(Out.str(), "");
}

TEST_F(WatcherTest, AnOlderCopyCountsAsAChange) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  TurnAfter(0);
  WriteLog(AdiFile({Contact("W1AB", "20200101", "1200")}));
  Touch(UtcSeconds(2001, 1, 1));
  TurnAfter(3.5);
  EXPECT_EQ(OutputLines().front(), Changing);
  ASSERT_EQ(Q.QSOs.size(), 1u);
  EXPECT_EQ(Q.QSOs[0].QsoCallSign, "W1AB");
}

TEST_F(WatcherTest, AGrowingLogIsReadWhenItsSizeHoldsStill) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  TurnAfter(0);
  // The logging program writes one more contact and goes on writing two.
  const std::vector<std::string> Calls = {"W1AB", "W1AC", "W1AD"};
  size_t Written = 0;
  auto Append = [&] {
    std::ofstream(Ctx.Settings.ADI_FILE, std::ios::app)
        << Contact(Calls[Written++], "20200102", "1200") << " <EOR>\n";
  };
  Append();
  Touch(UtcSeconds(2024, 3, 15, 12, 5));
  Clock.OnSleep = [&] {
    if (Written < Calls.size()) Append();
  };
  TurnAfter(3.5);
  // Two sleeps while it grew, then one after which its size held.
  EXPECT_EQ(Clock.Sleeps, 3);
  EXPECT_EQ(Q.QSOs.size(), 4u);
  EXPECT_EQ(OutputLines().front(), Changing);
}

TEST_F(WatcherTest, AMissingLogKeepsTheContactsAndIsPickedUpAgain) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  TurnAfter(0);
  ASSERT_EQ(std::remove("log.adi"), 0);
  TurnAfter(3.5);
  TurnAfter(3.5);
  TurnAfter(3.5);
  EXPECT_EQ(OutputLines(), std::vector<std::string>{Missing});
  EXPECT_EQ(Q.QSOs.size(), 1u);
  EXPECT_EQ(Q.QSOsByMemberNumber.size(), 1u);

  WriteLog(AdiFile({Contact("W1AA", "20200101", "1200"), Contact("W1AB", "20200101", "1200")}));
  Touch(UtcSeconds(2024, 3, 15, 12, 5));
  TurnAfter(3.5);
  EXPECT_EQ(OutputLines().front(), Changing);
  EXPECT_EQ(Q.QSOs.size(), 2u);

  // Said again for a new absence, after a good read.
  ASSERT_EQ(std::remove("log.adi"), 0);
  TurnAfter(3.5);
  EXPECT_EQ(OutputLines(), std::vector<std::string>{Missing});
}

TEST_F(WatcherTest, RefreshByHandWithoutTheLog) {
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  Q.GetGoalQSOs();
  ASSERT_EQ(std::remove("log.adi"), 0);
  Q.Refresh();
  std::vector<std::string> Lines = OutputLines();
  ASSERT_GE(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], "Reading QSOs from log.adi...");
  EXPECT_EQ(Lines[1], "Cannot read 'log.adi'; keeping the contacts read before.");
  EXPECT_EQ(Lines.back(), "Total worked towards C: 1, only need 99 more for C.");
  Q.Refresh();
  Lines = OutputLines();
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(),
                       "Cannot read 'log.adi'; keeping the contacts read before."),
            0);
  EXPECT_EQ(Q.QSOs.size(), 1u);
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

}  // namespace
