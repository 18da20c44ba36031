// A named pipe in the log's place (built where the file system has them).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "testing/awards_fixture.h"

namespace {

// Should anything open the pipe and wait for a writer, this lets it go
// after ten seconds (an open for reading and writing never waits, and its
// close ends the wait): the test then fails instead of hanging.
class cPipeWatchdog {
 public:
  explicit cPipeWatchdog(std::string Path)
      : Thread([this, Path] {
          std::unique_lock<std::mutex> Hold(Lock);
          if (Changed.wait_for(Hold, std::chrono::seconds(10), [&] { return Done; })) return;
          Fired = true;
          int Fd = open(Path.c_str(), O_RDWR | O_NONBLOCK);
          if (Fd >= 0) close(Fd);
        }) {}
  ~cPipeWatchdog() {
    {
      std::lock_guard<std::mutex> Hold(Lock);
      Done = true;
    }
    Changed.notify_all();
    Thread.join();
  }
  bool HadToStep() {
    std::lock_guard<std::mutex> Hold(Lock);
    return Fired;
  }

 private:
  std::mutex Lock;
  std::condition_variable Changed;
  bool Done = false, Fired = false;
  std::thread Thread;
};

class WatcherPipeTest : public cAwardsTest {
 protected:
  void SetUp() override {
    cAwardsTest::SetUp();
    Ctx.Settings.GOALS = {"C"};
    AddMember({"W1AA", "11"});
    AddMember({"W1AB", "12"});
  }
};

TEST_F(WatcherPipeTest, APipeInTheLogsPlaceIsUnreadableAndNeverWaitedFor) {
  const std::string NotRegular =
      "'log.adi' cannot be read: Not a regular file; keeping the contacts read before.";
  Clock.Set(UtcSeconds(2024, 3, 31, 23, 59));
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  Q.GetGoalQSOs();
  Out.str("");
  TurnAfter(0);
  ASSERT_EQ(std::remove("log.adi"), 0);
  ASSERT_EQ(mkfifo("log.adi", 0644), 0);
  cPipeWatchdog Watchdog("log.adi");

  // Said once; no reading starts.
  for (int I = 0; I < 3; ++I) TurnAfter(3.5);
  EXPECT_EQ(OutputLines(), std::vector<std::string>{NotRegular});
  EXPECT_EQ(Q.QSOs.size(), 1u);

  // At the turn of the month the tally is made again; the reading that
  // goes with it finds the pipe too, and does not wait for it.
  for (int I = 0; I < 20; ++I) TurnAfter(3.5);
  std::vector<std::string> Lines = OutputLines();
  ASSERT_GE(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], "Reading QSOs from log.adi...");
  EXPECT_EQ(Lines[1], "");
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(), NotRegular), 0);
  EXPECT_EQ(Lines.back(), "Total worked towards C: 1, only need 99 more for C.");

  // The log comes back and is read.
  ASSERT_EQ(std::remove("log.adi"), 0);
  WriteLog(AdiFile({Contact("W1AA", "20200101", "1200"), Contact("W1AB", "20200101", "1200")}));
  TurnAfter(3.5);
  TurnAfter(1.01);
  Lines = OutputLines();
  ASSERT_GE(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], "'log.adi' file is changing. Waiting for write to finish...");
  EXPECT_EQ(Lines[1], "Reading QSOs from log.adi...");
  EXPECT_EQ(Q.QSOs.size(), 2u);
  EXPECT_FALSE(Watchdog.HadToStep());
}

// The reader refuses a pipe at once, whether a program holds it open for
// writing or not.
TEST_F(WatcherPipeTest, TheReaderRefusesAPipeWithoutWaiting) {
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  cPipeWatchdog Watchdog("pipe");
  for (bool Writer : {false, true}) {
    SCOPED_TRACE(Writer ? "a writer" : "no writer");
    const int Fd = Writer ? open("pipe", O_RDWR | O_NONBLOCK) : -1;
    ASSERT_EQ(Fd >= 0, Writer);
    std::string Why;
    std::optional<files::cInfo> Info = files::Info("pipe", Why);
    ASSERT_TRUE(Info) << Why;
    EXPECT_FALSE(Info->Regular);
    EXPECT_FALSE(Info->Folder);
    files::cReader Reader;
    EXPECT_FALSE(Reader.Open("pipe", Why));
    EXPECT_EQ(Why, "Not a regular file");
    if (Fd >= 0) close(Fd);
  }
  EXPECT_FALSE(Watchdog.HadToStep());
}

}  // namespace
