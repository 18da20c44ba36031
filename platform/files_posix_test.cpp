// What a full disk does to writing, on POSIX systems: a file size limit
// (RLIMIT_FSIZE) stops a write part of the way as a full disk does, and
// /dev/full refuses every byte.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testing/portable.h"

namespace {

class FullDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    Home = std::filesystem::current_path();
    Dir = testing_support::MakeTempFolder("spotwatch-full-");
    std::filesystem::current_path(Dir);
    // Past the limit a write fails with EFBIG instead of the signal ending
    // the process.
    OldSignal = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &OldLimit), 0);
  }
  void TearDown() override {
    LiftLimit();
    signal(SIGXFSZ, OldSignal);
    std::filesystem::current_path(Home);
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
  }
  // Files may grow to Bytes from now on.
  void Limit(rlim_t Bytes) {
    rlimit Low = OldLimit;
    Low.rlim_cur = Bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Low), 0);
  }
  void LiftLimit() { setrlimit(RLIMIT_FSIZE, &OldLimit); }
  static std::string Contents(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }

  std::filesystem::path Home, Dir;
  sighandler_t OldSignal = SIG_DFL;
  rlimit OldLimit{};
  std::string Why;
};

TEST_F(FullDiskTest, AnAppendCutShortIsTakenBack) {
  std::ofstream("spots.log", std::ios::binary) << "first line\n";
  Limit(16);  // room for 5 of the next line's 14 bytes
  bool Torn = true;
  EXPECT_FALSE(files::Append("spots.log", "a longer line\n", Why, &Torn));
  EXPECT_EQ(Why, "File too large");
  EXPECT_FALSE(Torn);
  EXPECT_EQ(Contents("spots.log"), "first line\n");
  // Once there is room again the next line starts on a line of its own.
  LiftLimit();
  ASSERT_TRUE(files::Append("spots.log", "next\n", Why)) << Why;
  EXPECT_EQ(Contents("spots.log"), "first line\nnext\n");
}

TEST_F(FullDiskTest, AFullDeviceTakesNothing) {
  std::filesystem::create_symlink("/dev/full", "spots.log");
  bool Torn = true;
  EXPECT_FALSE(files::Append("spots.log", "line\n", Why, &Torn));
  EXPECT_EQ(Why, "No space left on device");
  EXPECT_FALSE(Torn);
}

// A new award list that cannot be written whole leaves the old one as it
// was, and nothing beside it.
TEST_F(FullDiskTest, AReplaceCutShortKeepsTheOldFile) {
  const std::string Old = "1     2020-01-05   K2BB\n";
  const std::string New = Old + "2     2020-01-05   W1AA\n";
  struct cWay {
    const char* Name;
    std::function<void()> Prepare;
    std::string Reason;
  };
  const cWay Ways[] = {
      {"SizeLimit", [this] { Limit(30); }, "File too large"},
      {"FullDevice", [] { std::filesystem::create_symlink("/dev/full", "C.txt.new"); },
       "No space left on device"},
  };
  for (const cWay& W : Ways) {
    std::ofstream("C.txt", std::ios::binary) << Old;
    W.Prepare();
    EXPECT_FALSE(files::Replace("C.txt", New, Why)) << W.Name;
    LiftLimit();
    EXPECT_EQ(Why, W.Reason) << W.Name;
    EXPECT_EQ(Contents("C.txt"), Old) << W.Name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("C.txt.new"))) << W.Name;
  }
}

}  // namespace
