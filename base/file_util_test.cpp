/*
 * Runs ReplaceOrSay on real files in a temporary folder and checks the content, the message and
 * whether the file was rewritten at all. A rewrite is detected by the modification time, which is
 * set far in the past before the call.
 */
#include "base/file_util.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/portable.h"

namespace {

namespace fs = std::filesystem;

class ReplaceOrSayTest : public testing::Test {
 protected:
  ReplaceOrSayTest() : Dir(testing_support::MakeTempFolder("spotwatch-file-util-")) {}
  // The error_code overload reports a failed removal without throwing, which would end the program
  // from a destructor.
  ~ReplaceOrSayTest() override {
    std::error_code Ignored;
    fs::remove_all(Dir, Ignored);
  }
  fs::path Dir;
};

TEST_F(ReplaceOrSayTest, WritesWhatDiffersAndLeavesTheSameBytesAlone) {
  struct cCase {
    const char* Name;
    std::optional<std::string> Before;  // none: no file yet
    std::string Text;
    bool Untouched;
  };
  // Larger than the 65536-byte buffer used for comparing, so the comparison needs several reads
  // and a change in the last byte shows only in the final one.
  const std::string Big(200000, 'x');
  const cCase Cases[] = {
      {"NoFileYet", std::nullopt, "C list\n", false},
      {"SameBytes", "C list\n", "C list\n", true},
      {"SameBytesEmpty", "", "", true},
      {"SameBytesPastOnePiece", Big, Big, true},
      {"SameSizeOtherBytes", "C list\n", "T list\n", false},
      {"DiffersOnlyInTheLastPiece", Big, Big.substr(0, Big.size() - 1) + "y", false},
      {"Shorter", "C list\nmore\n", "C list\n", false},
      {"Longer", "C list\n", "C list\nmore\n", false},
      {"EmptiedOut", "C list\n", "", false},
  };
  // About 400 days back, so a fresh write cannot happen to carry the same time.
  const auto Old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const cCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path File = Dir / (std::string(C.Name) + ".txt");
    // Read back: a file system may keep the time more coarsely than set.
    fs::file_time_type Kept{};
    if (C.Before) {
      std::ofstream(File, std::ios::binary) << *C.Before;
      fs::last_write_time(File, Old);
      Kept = fs::last_write_time(File);
    }
    std::ostringstream Out;
    ASSERT_TRUE(ReplaceOrSay(Out, File.string(), C.Text));
    EXPECT_EQ(Out.str(), "");
    std::string Now;
    ASSERT_TRUE(ReadWholeFile(File.string(), Now));
    EXPECT_EQ(Now, C.Text);
    if (C.Before) {
      EXPECT_EQ(fs::last_write_time(File) == Kept, C.Untouched);
    }
    // No such file may be left beside the target, whether it was replaced or left alone.
    EXPECT_FALSE(fs::exists(File.string() + ".new"));
  }
}

TEST_F(ReplaceOrSayTest, AFolderInTheWayIsSaid) {
  fs::create_directory(Dir / "C.txt");
  std::ostringstream Out;
  EXPECT_FALSE(ReplaceOrSay(Out, (Dir / "C.txt").string(), "C list\n"));
  // Only the beginning is checked, because the reason that follows comes from the system.
  EXPECT_EQ(Out.str().rfind("Cannot write '", 0), 0u) << Out.str();
}

}  // namespace
