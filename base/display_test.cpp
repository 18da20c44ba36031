#include "base/display.h"


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "testing/portable.h"

namespace {

class DisplayTest : public testing::Test {
 protected:
  DisplayTest() {
    Settings.PROGRESS_DOTS.ENABLED = true;
    Settings.PROGRESS_DOTS.DISPLAY_SECONDS = 10;
    Settings.PROGRESS_DOTS.DOTS_PER_LINE = 3;
  }

  // A test that changes the dot settings must do so before calling this, because the constructor
  // already arms the first timeout.
  cDisplay& Make() {
    Display = std::make_unique<cDisplay>(Registry, Clock, Settings, Out);
    return *Display;
  }
  // Moves the clock on and runs the machines once, as one loop cycle does.
  void Cycle(double Seconds) {
    Clock.Advance(Seconds);
    Registry.RunAll();
  }

  cSettings Settings;
  cStateMachineRegistry Registry;
  cFakeClock Clock{5000};
  std::ostringstream Out;
  // Declared last so that it is destroyed first: the display holds references to the settings and
  // the stream above.
  std::unique_ptr<cDisplay> Display;
};

// The constructor itself starts the machine, so the first dot is due at 5000 + 10 = 5010 without a
// run of the registry.
TEST_F(DisplayTest, RunningAtOnceWithDotsArmed) {
  cDisplay& D = Make();
  ASSERT_NE(D.State(), nullptr);
  EXPECT_EQ(D.State()->Name, "STATE_Running");
  EXPECT_EQ(D.Timeout(), 5010.0);
  EXPECT_EQ(D.DotsOutput, 0);
  EXPECT_EQ(Out.str(), "");
}

// Each period counts from the moment the last dot was written, not from when it was due. The first
// dot comes at 5010.5, so the next is due at 5020.5: nothing at 5011.5, a dot at 5021. The others
// follow at 5031.5 and 5042, where the fourth ends the row, and the fifth opens a new row at
// 5052.5.
TEST_F(DisplayTest, FourthDotEndsTheLine) {
  cDisplay& D = Make();
  Cycle(9);  // not yet ten seconds
  EXPECT_EQ(Out.str(), "");
  Cycle(1.5);
  EXPECT_EQ(Out.str(), ".");
  EXPECT_EQ(D.DotsOutput, 1);
  Cycle(1);  // the next dot waits another full period
  EXPECT_EQ(Out.str(), ".");
  Cycle(9.5);
  Cycle(10.5);
  EXPECT_EQ(Out.str(), "...");
  Cycle(10.5);
  EXPECT_EQ(Out.str(), "....\n");
  EXPECT_EQ(D.DotsOutput, 0);
  Cycle(10.5);
  EXPECT_EQ(Out.str(), "....\n.");
  EXPECT_EQ(D.DotsOutput, 1);
}

TEST_F(DisplayTest, PrintAfterDotsStartsOnANewLine) {
  cDisplay& D = Make();
  Cycle(10.5);
  Cycle(10.5);
  D.Print("K1ABC (Cx2) on 7.055");
  EXPECT_EQ(Out.str(), "..\nK1ABC (Cx2) on 7.055\n");
  EXPECT_EQ(D.DotsOutput, 0);
}

// The fourth dot has already ended its row and set the counter back to zero, so Print must not add
// a line feed of its own.
TEST_F(DisplayTest, PrintAfterAFullLineOfDotsWritesNoEmptyLine) {
  cDisplay& D = Make();
  for (int I = 0; I < 4; ++I) Cycle(10.5);
  D.Print("line");
  EXPECT_EQ(Out.str(), "....\nline\n");
}

TEST_F(DisplayTest, PrintAfterPrintWritesNoExtraLine) {
  cDisplay& D = Make();
  D.Print("one");
  D.Print("two");
  EXPECT_EQ(Out.str(), "one\ntwo\n");
}

// A tab is removed and not replaced by a space, so the words around it close up. Both bytes of the
// accented letter go as well.
TEST_F(DisplayTest, PrintStripsControlCharacters) {
  cDisplay& D = Make();
  D.Print("\aK1ABC\tneeds you\r");
  D.Print(std::string("caf\xc3\xa9"));
  EXPECT_EQ(Out.str(), "K1ABCneeds you\ncaf\n");
}

TEST_F(DisplayTest, PrintWithoutTextPrintsAnEmptyLine) {
  cDisplay& D = Make();
  D.Print();
  EXPECT_EQ(Out.str(), "\n");
}

// The dot at 5010.5 made the next one due at 5020.5. Printing at 5015 moves that to 5025, so 5024
// is still quiet and 5025.5 brings the dot.
TEST_F(DisplayTest, DotsRestartOnlyAfterAFullQuietPeriod) {
  cDisplay& D = Make();
  Cycle(10.5);  // one dot at 5010.5
  Clock.Advance(4.5);
  D.Print("report");  // at 5015: dots next after 5025
  EXPECT_EQ(D.Timeout(), 5025.0);
  Cycle(9);
  EXPECT_EQ(Out.str(), ".\nreport\n");
  Cycle(1.5);
  EXPECT_EQ(Out.str(), ".\nreport\n.");
}

// Neither the start nor a printed line may arm a timeout, so both are checked.
TEST_F(DisplayTest, DisabledDotsNeverAppear) {
  Settings.PROGRESS_DOTS.ENABLED = false;
  cDisplay& D = Make();
  EXPECT_FALSE(D.Timeout().has_value());
  for (int I = 0; I < 20; ++I) Cycle(100);
  D.Print("line");
  for (int I = 0; I < 20; ++I) Cycle(100);
  EXPECT_EQ(Out.str(), "line\n");
  EXPECT_FALSE(D.Timeout().has_value());
}

TEST(BeepTest, WritesTheBellAlone) {
  std::ostringstream Out;
  Beep(Out);
  EXPECT_EQ(Out.str(), "\a");
}

// The spot log and the bad-spot log, in a folder of their own.
class LogFilesTest : public testing::Test {
 protected:
  // The bad-spot log has a relative name, so the tests must work inside the temporary folder. Home
  // is read before the change, as TearDown returns to it.
  void SetUp() override {
    Home = std::filesystem::current_path();
    Dir = testing_support::MakeTempFolder("spotwatch-display-");
    std::filesystem::current_path(Dir);
    Settings.LOG_FILE.FILE_NAME = (Dir / "spots.txt").string();
  }
  // The folder is left before it is removed, since Windows does not delete a process's current
  // folder.
  void TearDown() override {
    std::filesystem::current_path(Home);
    std::filesystem::remove_all(Dir);
  }
  static std::string Contents(const std::filesystem::path& P) {
    // Binary mode, so line ends are compared exactly as they were written.
    std::ifstream In(P, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }

  std::filesystem::path Home, Dir;
  cSettings Settings;
  std::ostringstream Err;
};

TEST_F(LogFilesTest, DisabledSpotLogCreatesNoFile) {
  Settings.LOG_FILE.ENABLED = false;
  Log(Settings, "2026-12-15 K1ABC", Err);
  EXPECT_FALSE(std::filesystem::exists(Settings.LOG_FILE.FILE_NAME));
  EXPECT_EQ(Err.str(), "");
}

// The spot log holds the console's lines without what could drive a
// terminal (an ESC sequence in a member's name from the club's data), and
// with their UTF-8 kept.
TEST_F(LogFilesTest, EnabledSpotLogAppendsLinesWithoutControlCharacters) {
  Settings.LOG_FILE.ENABLED = true;
  std::ofstream(Settings.LOG_FILE.FILE_NAME, std::ios::binary) << "earlier\n";
  Log(Settings, "2026-12-15 K1ABC\tCx2", Err);
  Log(Settings, "2026-12-15 W2XYZ (Jos\u00e9\x1b[2J\x1b]0;owned\x07) \r\x7f\u009b31m", Err);
  EXPECT_EQ(Contents(Settings.LOG_FILE.FILE_NAME),
            "earlier\n2026-12-15 K1ABCCx2\n2026-12-15 W2XYZ (Jos\u00e9[2J]0;owned) 31m\n");
  EXPECT_EQ(Err.str(), "");
}

TEST_F(LogFilesTest, RelativeSpotLogLandsInTheWorkingDirectory) {
  Settings.LOG_FILE.ENABLED = true;
  Settings.LOG_FILE.FILE_NAME = "relative.txt";
  Log(Settings, "line", Err);
  EXPECT_EQ(Contents(Dir / "relative.txt"), "line\n");
}

TEST_F(LogFilesTest, UnwritableSpotLogSaysSoOnceAndCarriesOn) {
  Settings.LOG_FILE.ENABLED = true;
  Settings.LOG_FILE.FILE_NAME = Dir.string();  // a folder
  EXPECT_NO_THROW(Log(Settings, "line", Err));
  EXPECT_EQ(Err.str(), "Cannot write to '" + Dir.string() + "': Is a directory\n");
}

// A file that cannot be written is said once, not at every line, and said
// again only once a write to it has worked in between; each file is said on
// its own.
TEST_F(LogFilesTest, AFailingFileIsSaidOnceUntilAWriteWorks) {
  Settings.LOG_FILE.ENABLED = true;
  Settings.LOG_BAD_SPOTS = true;
  const std::string Spots = Settings.LOG_FILE.FILE_NAME;
  const std::string SaidSpots = "Cannot write to '" + Spots + "': Is a directory\n";
  const std::string SaidBad = "Cannot write to 'Bad_RBN_Spots.log': Is a directory\n";
  std::filesystem::create_directory(Spots);
  // The bad-spot log's path is the same text in each test, and its failure record lives in the one
  // cAppendLog of the process. That is why the test ends with a write that works.
  std::filesystem::create_directory(BadSpotLogName);
  for (int I = 0; I < 3; ++I) {
    Log(Settings, "spot", Err);
    LogError(Settings, "garbage", Err);
  }
  EXPECT_EQ(Err.str(), SaidSpots + SaidBad);

  // The spot log works again, then fails again: said a second time. The
  // bad-spot log, failing all along, is not said again.
  std::filesystem::remove(Spots);
  Log(Settings, "written", Err);
  EXPECT_EQ(Contents(Spots), "written\n");
  std::filesystem::remove(Spots);
  std::filesystem::create_directory(Spots);
  Log(Settings, "spot", Err);
  Log(Settings, "spot", Err);
  LogError(Settings, "garbage", Err);
  EXPECT_EQ(Err.str(), SaidSpots + SaidBad + SaidSpots);
  // (The bad-spot log's name is the same in every test: leave it working.)
  std::filesystem::remove(BadSpotLogName);
  LogError(Settings, "garbage", Err);
  EXPECT_EQ(Contents(Dir / BadSpotLogName), "garbage\n");
}

// A failure that left part of a line at the end of the file (it could not be
// cut back): the next line that is written starts on a line of its own.
TEST(AppendLogTest, ALineLeftCutShortIsEndedBeforeTheNext) {
  struct cResult {
    bool Written;
    bool Torn;
  };
  // One result for each write, in order. The first leaves a fragment. The second fails without
  // adding to it, so the third must still begin with a line feed. That one works and clears the
  // record, so the fourth line goes out plain.
  std::vector<cResult> Results = {{false, true}, {false, false}, {true, false}, {true, false}};
  std::vector<std::string> Texts;
  cAppendLog Files([&](const std::string&, std::string_view Text, std::string& Why, bool* Torn) {
    // Texts.size() is the number of writes so far, so it is read before this text is added. A
    // fifth write would make at() throw.
    cResult R = Results.at(Texts.size());
    Texts.emplace_back(Text);
    *Torn = R.Torn;
    // Set on success too; Append uses the reason only when the writer returns false.
    Why = "No space left on device";
    return R.Written;
  });
  std::ostringstream Err;
  EXPECT_FALSE(Files.Append("spots.log", "one", Err));
  EXPECT_FALSE(Files.Append("spots.log", "two", Err));  // nothing more left: still cut short
  EXPECT_TRUE(Files.Append("spots.log", "three", Err));
  EXPECT_TRUE(Files.Append("spots.log", "four", Err));
  EXPECT_EQ(Texts, (std::vector<std::string>{"one\n", "\ntwo\n", "\nthree\n", "four\n"}));
  EXPECT_EQ(Err.str(), "Cannot write to 'spots.log': No space left on device\n");
}

TEST_F(LogFilesTest, BadSpotLogOnlyWhenEnabled) {
  Settings.LOG_BAD_SPOTS = false;
  LogError(Settings, "DX de garbage", Err);
  EXPECT_FALSE(std::filesystem::exists(Dir / BadSpotLogName));
  Settings.LOG_BAD_SPOTS = true;
  LogError(Settings, "DX de garbage", Err);
  LogError(Settings, "more\tgarbage\x1b[8m\rhidden", Err);
  EXPECT_EQ(Contents(Dir / "Bad_RBN_Spots.log"), "DX de garbage\nmoregarbage[8mhidden\n");
  EXPECT_EQ(Err.str(), "");
}

// Deleting depends on DELETE_ON_STARTUP alone: the log stays disabled throughout, yet the file
// goes once that setting is on.
TEST_F(LogFilesTest, DeleteSpotLogIgnoresEnabled) {
  std::ofstream(Settings.LOG_FILE.FILE_NAME) << "old\n";
  Settings.LOG_FILE.ENABLED = false;
  Settings.LOG_FILE.DELETE_ON_STARTUP = false;
  DeleteSpotLog(Settings, Err);
  EXPECT_TRUE(std::filesystem::exists(Settings.LOG_FILE.FILE_NAME));
  Settings.LOG_FILE.DELETE_ON_STARTUP = true;
  DeleteSpotLog(Settings, Err);
  EXPECT_FALSE(std::filesystem::exists(Settings.LOG_FILE.FILE_NAME));
  // Nothing to delete is no trouble.
  DeleteSpotLog(Settings, Err);
  EXPECT_EQ(Err.str(), "");
}

// The path is a folder into which the test puts nothing, so a removal that also accepts empty
// folders could delete it and fail the test.
TEST_F(LogFilesTest, UndeletableSpotLogSaysSoAndCarriesOn) {
  Settings.LOG_FILE.DELETE_ON_STARTUP = true;
  Settings.LOG_FILE.FILE_NAME = Dir.string();
  EXPECT_NO_THROW(DeleteSpotLog(Settings, Err));
  EXPECT_TRUE(std::filesystem::is_directory(Dir));
  const std::string Said = Err.str();
  // The wording of the system's reason is left open; only the start of the message and its single
  // line end are fixed.
  EXPECT_EQ(Said.rfind("Cannot delete the spot log '" + Dir.string() + "': ", 0), 0u) << Said;
  EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1);
}

}  // namespace
