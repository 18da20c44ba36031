/*
 * Checks the calls in namespace files against a real disk: reading, writing, replacing, removing,
 * file facts and the wording of failures. The fixture makes a fresh folder the current one before
 * a test and deletes it afterwards, so tests use short relative names and leave nothing to one
 * another. What the files functions write is read back through the standard streams, and what
 * cReader reads is compared with known text, so a mistake shared by writer and reader cannot
 * cancel itself out. The expected reasons are the same strings on every system.
 */
#include "platform/files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A folder of its own under the system's temporary folder, as the current
// folder.
class FilesTest : public testing::Test {
 protected:
  // Home has to be taken before the current folder changes, since TearDown returns to it. The
  // random number keeps test processes running side by side out of each other's folders.
  void SetUp() override {
    Home = std::filesystem::current_path();
    Dir = std::filesystem::temp_directory_path() /
          ("spotwatch-files-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(Dir);
    std::filesystem::current_path(Dir);
  }
  void TearDown() override {
    // Step out first: Windows does not delete a folder that is some process's current one.
    std::filesystem::current_path(Home);
    std::error_code Ignored;
    // The overload with an error code does not throw, so a failed clean-up does not fail the test.
    std::filesystem::remove_all(Dir, Ignored);
  }
  // Reads through the standard library, independent of the code under test, and in binary so that
  // line ends are not translated. A file that cannot be opened also gives an empty string.
  static std::string Contents(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }
  // The whole file through cReader; the reason of a failure otherwise.
  static std::string ReadAll(const std::string& Path) {
    files::cReader Reader;
    std::string Why, Text;
    if (!Reader.Open(Path, Why)) return "failed: " + Why;
    // Tiny on purpose of many reads: 17 bytes of text take at least five reads of 3 and one of 2
    // before the read that returns 0.
    char Buffer[3];
    long N;
    while ((N = Reader.Read(Buffer, sizeof Buffer, Why)) > 0) Text.append(Buffer, size_t(N));
    // Zero ends the loop as the end of the file; a negative count is an error, and the text
    // gathered so far is dropped for the reason.
    if (N < 0) return "failed: " + Why;
    // Holds only if nobody changes the file's length between opening it and reading its end.
    EXPECT_EQ(Reader.Size(), static_cast<long long>(Text.size()));
    return Text;
  }

  std::filesystem::path Home, Dir;
  std::string Why;
};

// The last two bytes of the text are ones that text handling trips over: 0x1a ends a file read in
// text mode on Windows, and 0xff becomes -1, the usual EOF, where char is signed.
TEST_F(FilesTest, BytesAreWrittenAndReadAsTheyAre) {
  // Line ends stay what they were written as, on every system.
  const std::string Text = "one\ntwo\r\nthree\n\x1a\xff";
  ASSERT_TRUE(files::Write("f.txt", Text, false, Why)) << Why;
  EXPECT_EQ(Contents("f.txt"), Text);
  EXPECT_EQ(ReadAll("f.txt"), Text);

  ASSERT_TRUE(files::Write("f.txt", "4\n", true, Why)) << Why;
  EXPECT_EQ(Contents("f.txt"), Text + "4\n");
  ASSERT_TRUE(files::Write("f.txt", "new\n", false, Why)) << Why;
  EXPECT_EQ(Contents("f.txt"), "new\n");
  ASSERT_TRUE(files::Write("f.txt", "longer than before\n", false, Why)) << Why;
  EXPECT_EQ(Contents("f.txt"), "longer than before\n");
  ASSERT_TRUE(files::Write("f.txt", "", false, Why)) << Why;
  EXPECT_EQ(Contents("f.txt"), "");
  // Appending to a name that does not exist yet creates the file.
  ASSERT_TRUE(files::Write("g.txt", "appended\n", true, Why)) << Why;
  EXPECT_EQ(Contents("g.txt"), "appended\n");
}

// Reads at an offset give the bytes there, from two threads at once.
TEST_F(FilesTest, ReadsAtAnOffsetGiveTheBytesThereFromTwoThreadsAtOnce) {
  std::string Text;
  // Makes 108,890 bytes: 88,890 digits and 20,000 line ends. In blocks of 61 that is 1,785 whole
  // ones and a last one of 5 bytes.
  for (int I = 0; I < 20000; ++I) Text += std::to_string(I) + "\n";
  ASSERT_TRUE(files::Write("f.txt", Text, false, Why)) << Why;
  files::cReader Reader;
  ASSERT_TRUE(Reader.Open("f.txt", Why)) << Why;
  // Reads one block of Step bytes and skips the next, which belongs to the other thread. Step must
  // fit the 64-byte buffer. An error stops the loop and leaves its reason in Error.
  auto ReadFrom = [&](size_t From, size_t Step, std::string& Out, std::string& Error) {
    for (size_t At = From; At < Text.size(); At += 2 * Step) {
      char Buffer[64];
      const long N = Reader.ReadAt(static_cast<long long>(At), Buffer, Step, Error);
      if (N < 0) return;
      Out.append(Buffer, static_cast<size_t>(N));
    }
  };
  // Each thread has its own text and reason, so the two share only Reader and the unchanging Text.
  std::string Even, Odd, EvenWhy, OddWhy;
  std::thread Other([&] { ReadFrom(0, 61, Even, EvenWhy); });
  ReadFrom(61, 61, Odd, OddWhy);
  // Even and EvenWhy belong to the other thread until it has ended.
  Other.join();
  EXPECT_EQ(EvenWhy + OddWhy, "");
  std::string Joined;
  // Puts the blocks back in turn. At 183, the block number 183 / 61 = 3 is odd, and 183 / 122 = 1
  // block of Odd comes before it, so the piece starts at 61 in Odd. This counts on every block but
  // the last having been read whole.
  for (size_t At = 0; At < Text.size(); At += 61) {
    const std::string& Part = (At / 61) % 2 ? Odd : Even;
    Joined += Part.substr((At / 122) * 61, 61);
  }
  EXPECT_EQ(Joined, Text);
  char Beyond[8];
  // Past the end is an empty read, not an error; on Windows ReadAt turns ERROR_HANDLE_EOF into 0.
  EXPECT_EQ(Reader.ReadAt(static_cast<long long>(Text.size()) + 5, Beyond, sizeof Beyond, Why), 0);
}

TEST_F(FilesTest, InfoGivesSizeTimeAndKind) {
  // The clock is read on both sides of the write, so the file's time must fall between the two.
  auto Before = std::chrono::system_clock::now();
  ASSERT_TRUE(files::Write("f.txt", "12345", false, Why));
  auto After = std::chrono::system_clock::now();
  auto Seconds = [](std::chrono::system_clock::time_point T) {
    return std::chrono::duration<double>(T.time_since_epoch()).count();
  };
  std::optional<files::cInfo> File = files::Info("f.txt", Why);
  ASSERT_TRUE(File) << Why;
  EXPECT_EQ(File->Size, 5);
  EXPECT_FALSE(File->Folder);
  EXPECT_TRUE(File->Regular);
  // File systems keep times coarser than the clock: allow two seconds.
  EXPECT_GE(File->ModificationTime, Seconds(Before) - 2);
  EXPECT_LE(File->ModificationTime, Seconds(After) + 2);

  std::optional<files::cInfo> Folder = files::Info(".", Why);
  ASSERT_TRUE(Folder) << Why;
  EXPECT_TRUE(Folder->Folder);
  EXPECT_FALSE(Folder->Regular);
  EXPECT_TRUE(files::Exists("f.txt"));
  EXPECT_TRUE(files::Exists("."));
  EXPECT_FALSE(files::Exists("missing.txt"));
}

TEST_F(FilesTest, FailuresGiveTheSameReasonsEverywhere) {
  std::filesystem::create_directory("folder");
  ASSERT_TRUE(files::Write("plain", "x", false, Why));
  // A device is never read as a file: its reads may wait for ever.
  static const std::string Device =
      std::filesystem::path::preferred_separator == '\\' ? "NUL" : "/dev/null";
  // Try passes on the result of its call, where true means success, and puts the reason in its
  // argument.
  struct cCase {
    const char* Name;
    std::function<bool(std::string&)> Try;
    std::string Reason;
  };
  // Some of these need extra work on Windows, where opening a folder as a file is merely refused
  // access. MakeFolders passes by a name that exists, so "plain" is only caught by its final
  // check, and "plain/sub" by looking at what stands above it.
  const cCase Cases[] = {
      {"InfoOfMissing", [](std::string& W) { return files::Info("missing", W).has_value(); },
       "No such file or directory"},
      {"InfoInMissingFolder",
       [](std::string& W) { return files::Info("nowhere/missing", W).has_value(); },
       "No such file or directory"},
      {"OpenMissing", [](std::string& W) { return files::cReader().Open("missing", W); },
       "No such file or directory"},
      {"OpenFolder", [](std::string& W) { return files::cReader().Open("folder", W); },
       "Is a directory"},
      {"OpenDevice", [](std::string& W) { return files::cReader().Open(Device, W); },
       "Not a regular file"},
      {"WriteFolder", [](std::string& W) { return files::Write("folder", "x", false, W); },
       "Is a directory"},
      {"AppendFolder", [](std::string& W) { return files::Write("folder", "x", true, W); },
       "Is a directory"},
      {"WriteInMissingFolder",
       [](std::string& W) { return files::Write("nowhere/f.txt", "x", false, W); },
       "No such file or directory"},
      {"AppendToFolder",
       [](std::string& W) {
         // Starts as true so that Append has to clear it: a flag left set makes the case return
         // true and fail.
         bool Torn = true;
         return files::Append("folder", "x\n", W, &Torn) || Torn;
       },
       "Is a directory"},
      {"ReplaceFolder", [](std::string& W) { return files::Replace("folder", "x", W); },
       "Is a directory"},
      {"ReplaceInMissingFolder",
       [](std::string& W) { return files::Replace("nowhere/f.txt", "x", W); },
       "No such file or directory"},
      {"RemoveMissing", [](std::string& W) { return files::Remove("missing", W); },
       "No such file or directory"},
      {"FolderOverAFile", [](std::string& W) { return files::MakeFolders("plain", W); },
       "File exists"},
      {"FolderUnderAFile", [](std::string& W) { return files::MakeFolders("plain/sub", W); },
       "Not a directory"},
  };
  for (const cCase& C : Cases) {
    // New for each case, so a reason left by the one before cannot pass for this one.
    std::string Reason;
    EXPECT_FALSE(C.Try(Reason)) << C.Name;
    EXPECT_EQ(Reason, C.Reason) << C.Name;
  }
}

TEST_F(FilesTest, ReplacePutsTheWholeTextInPlaceAndLeavesNothingBeside) {
  ASSERT_TRUE(files::Replace("f.txt", "first\nlist\n", Why)) << Why;
  EXPECT_EQ(Contents("f.txt"), "first\nlist\n");
  ASSERT_TRUE(files::Replace("f.txt", "short\n", Why)) << Why;
  EXPECT_EQ(Contents("f.txt"), "short\n");
  // A temporary file a crash left behind is written over.
  std::ofstream("f.txt.new", std::ios::binary) << "left from a crash, and longer";
  // The leftover is longer than the new text, so any of it not cut off would show up in f.txt.
  ASSERT_TRUE(files::Replace("f.txt", "", Why)) << Why;
  EXPECT_EQ(Contents("f.txt"), "");
  EXPECT_FALSE(files::Exists("f.txt.new"));
}

// Something in the temporary file's way: the old file is kept as it was.
TEST_F(FilesTest, AFailedReplaceKeepsTheOldFile) {
  ASSERT_TRUE(files::Write("f.txt", "old\nlist\n", false, Why));
  // A folder under the temporary file's name makes opening that file fail before anything is
  // written.
  std::filesystem::create_directory("f.txt.new");
  EXPECT_FALSE(files::Replace("f.txt", "new list\n", Why));
  EXPECT_EQ(Why, "Is a directory");
  EXPECT_EQ(Contents("f.txt"), "old\nlist\n");
  EXPECT_TRUE(std::filesystem::is_empty("f.txt.new"));
}

TEST_F(FilesTest, FoldersAreMadeDownToTheLastAndMayExist) {
  ASSERT_TRUE(files::MakeFolders("a/b/c", Why)) << Why;
  EXPECT_TRUE(std::filesystem::is_directory("a/b/c"));
  // The same call again succeeds although nothing is left to create.
  ASSERT_TRUE(files::MakeFolders("a/b/c", Why)) << Why;
  const std::string Absolute = (Dir / "x" / "y").string();
  ASSERT_TRUE(files::MakeFolders(Absolute, Why)) << Why;
  EXPECT_TRUE(std::filesystem::is_directory(Absolute));
}

TEST_F(FilesTest, RemoveDeletesAFile) {
  ASSERT_TRUE(files::Write("f.txt", "x", false, Why));
  ASSERT_TRUE(files::Remove("f.txt", Why)) << Why;
  EXPECT_FALSE(files::Exists("f.txt"));
}

// Two names of one file are told from two files with the same bytes.
TEST_F(FilesTest, IdentityTellsOneFileUnderTwoNamesFromACopy) {
  ASSERT_TRUE(files::Write("log.adi", "<eoh>", false, Why));
  ASSERT_TRUE(files::Write("copy.adi", "<eoh>", false, Why));
  std::filesystem::create_hard_link("log.adi", "linked.adi");
  // The folder must exist for "sub/.." to lead anywhere on POSIX systems.
  ASSERT_TRUE(files::MakeFolders("sub", Why));
  const std::optional<files::cIdentity> Log = files::Identity("log.adi");
  // Needed before the comparisons: two empty optionals are equal, so without it failed look-ups
  // would pass as the same file.
  ASSERT_TRUE(Log);
  EXPECT_EQ(files::Identity("linked.adi"), Log);
  EXPECT_EQ(files::Identity("sub/../log.adi"), Log);
  EXPECT_EQ(files::Identity((Dir / "log.adi").string()), Log);
  EXPECT_NE(files::Identity("copy.adi"), Log);
  EXPECT_NE(files::Identity("sub"), Log);
  EXPECT_TRUE(files::Identity("sub"));
  EXPECT_FALSE(files::Identity("missing.adi"));
}

// A logging program keeps its log open for writing while Spotwatch reads it.
TEST_F(FilesTest, AFileHeldOpenByAWriterIsStillReadable) {
  std::ofstream Writer("log.adi", std::ios::binary);
  Writer << "<CALL:4>W1AW<eor>\n";
  // Without the flush the line could still sit in the stream's buffer, unseen by a reader. Writer
  // itself stays open to the end of the test.
  Writer.flush();
  EXPECT_EQ(ReadAll("log.adi"), "<CALL:4>W1AW<eor>\n");
  Writer << "<CALL:4>K1AB<eor>\n";
  Writer.flush();
  EXPECT_EQ(ReadAll("log.adi"), "<CALL:4>W1AW<eor>\n<CALL:4>K1AB<eor>\n");
  std::optional<files::cInfo> Info = files::Info("log.adi", Why);
  ASSERT_TRUE(Info) << Why;
  // Two lines of 18 bytes each: 8 for the tag, 4 for the call, 5 for the end mark and 1 for the
  // line end.
  EXPECT_EQ(Info->Size, 36);
}

}  // namespace
