// The logs written while watching are never the files the program reads or
// makes: a spot log, bad-spot log or DEBUG.txt that is the ADIF log, the
// configuration or an award file under any name ends the start before
// anything is downloaded, deleted or written, and so does a spot log to be
// deleted that holds ADIF records. A real spot log is deleted as before.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string Banner = "Spotwatch version 9.9.9\n\n";
const std::string FirstDownload =
    "Retrieving QVRA award dates...\nNo apparent network connection.";

struct cRefusalCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Extra;  // appended to the configuration
  std::string Line;   // what follows the banner, up to the last line end
  // Links made in the home folder beside the tiny home, and its award file:
  // name, then what it points to.
  std::vector<std::pair<std::string, std::string>> Links = {};
};

void PrintTo(const cRefusalCase& C, std::ostream* Os) { *Os << C.Name; }

class RefusedLogTest : public testing::TestWithParam<cRefusalCase> {
 protected:
  cTempDir Home;
};

// Every server is down: a start that got as far as a download says so.
TEST_P(RefusedLogTest, StopsBeforeAnythingIsTouched) {
  const cRefusalCase& C = GetParam();
  WriteTinyHome(Home, C.Extra);
  fs::create_directory(Home.Path() + "/QSOs");
  Home.Write("QSOs/K1ABC-C.txt", "1     2020-01-05   K2BB\n");
  Home.Write("copy.adi", TinyLog());
  for (const auto& [Name, Target] : C.Links) fs::create_symlink(Target, Home.Path() + "/" + Name);
  const std::string Config = ReadFile(Home.Path() + "/spotwatch.cfg");
  cProcessResult R = RunProcess(SpotwatchOptions(Home, C.Arguments, SpotwatchEnvironment(0)));
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Out, Banner + C.Line + "\n");
  EXPECT_EQ(R.Status, 16);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(ReadFile(Home.Path() + "/log.adi"), TinyLog());
  EXPECT_EQ(ReadFile(Home.Path() + "/copy.adi"), TinyLog());
  EXPECT_EQ(ReadFile(Home.Path() + "/spotwatch.cfg"), Config);
  EXPECT_EQ(ReadFile(Home.Path() + "/QSOs/K1ABC-C.txt"), "1     2020-01-05   K2BB\n");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedLogTest,
    testing::Values(
        cRefusalCase{"SpotLogIsTheLog", {"-l", "log.adi"}, "",
                     "The spot log 'log.adi' is the same file as the ADIF log 'log.adi'; choose "
                     "another file name."},
        cRefusalCase{"SpotLogFromTheFileIsTheLog", {},
                     "LOG_FILE = {'ENABLED': True, 'FILE_NAME': './log.adi', "
                     "'DELETE_ON_STARTUP': False}\n",
                     "The spot log './log.adi' is the same file as the ADIF log 'log.adi'; "
                     "choose another file name."},
        cRefusalCase{"SpotLogOnlyDeletedIsTheLog", {},
                     "LOG_FILE = {'ENABLED': False, 'FILE_NAME': 'log.adi', "
                     "'DELETE_ON_STARTUP': True}\n",
                     "The spot log 'log.adi' is the same file as the ADIF log 'log.adi'; choose "
                     "another file name."},
        cRefusalCase{"SpotLogIsALinkToTheLog", {"-l", "link.adi"}, "",
                     "The spot log 'link.adi' is the same file as the ADIF log 'log.adi'; choose "
                     "another file name.",
                     {{"link.adi", "log.adi"}}},
        cRefusalCase{"LogIsALinkToTheSpotLog", {"-a", "link.adi", "-l", "log.adi"}, "",
                     "The spot log 'log.adi' is the same file as the ADIF log 'link.adi'; choose "
                     "another file name.",
                     {{"link.adi", "log.adi"}}},
        cRefusalCase{"SpotLogIsTheConfiguration", {"-l", "spotwatch.cfg"}, "",
                     "The spot log 'spotwatch.cfg' is the same file as the configuration file "
                     "'spotwatch.cfg'; choose another file name."},
        cRefusalCase{"SpotLogIsAnAwardFile", {"-l", "QSOs/K1ABC-C.txt"}, "",
                     "The spot log 'QSOs/K1ABC-C.txt' is the same file as the award file "
                     "'QSOs/K1ABC-C.txt'; choose another file name."},
        cRefusalCase{"SpotLogIsACopyOfTheLog", {"-l", "copy.adi"}, "",
                     "The spot log 'copy.adi' holds ADIF records and is not deleted; choose "
                     "another file name."},
        cRefusalCase{"BadSpotLogIsTheLog", {}, "",
                     "The bad-spot log 'Bad_RBN_Spots.log' is the same file as the ADIF log "
                     "'log.adi'; they must be different files.",
                     {{"Bad_RBN_Spots.log", "log.adi"}}},
        cRefusalCase{"ProblemFileIsTheLog", {}, "SKED = {'ENABLED': True, 'CHECK_SECONDS': 2}\n",
                     "The problem file 'DEBUG.txt' is the same file as the ADIF log 'log.adi'; "
                     "they must be different files.",
                     {{"DEBUG.txt", "log.adi"}}},
        // What is not written is not looked at: the start goes on to its
        // first download.
        cRefusalCase{"BadSpotLogOff", {}, "LOG_BAD_SPOTS = False\n", FirstDownload,
                     {{"Bad_RBN_Spots.log", "log.adi"}}},
        cRefusalCase{"ProblemFileWithoutTheSkedPage", {}, "", FirstDownload,
                     {{"DEBUG.txt", "log.adi"}}},
        cRefusalCase{"SpotLogOff", {}, "LOG_FILE = {'ENABLED': False, 'FILE_NAME': 'log.adi', "
                     "'DELETE_ON_STARTUP': False}\n", FirstDownload}),
    [](const testing::TestParamInfo<cRefusalCase>& I) { return std::string(I.param.Name); });

class OwnFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFiles(World.Path(), TinyWorldFiles());
    WriteTinyHome(Home);
  }
  cTempDir World, Home;
};

// A watching start up to the empty line before "Running...".
std::string StartBeforeRunning() {
  const std::string Start = TinyWatchingStart();
  return Start.substr(0, Start.rfind("\nRunning...\n"));
}

TEST_F(OwnFilesTest, ARealSpotLogIsDeletedAsBefore) {
  Home.Write("spots.log", "2026-03-09 1201Z KL7EEE an old spot line\n");
  cSimServer Sim(World.Path());
  cProcess P(SpotwatchOptions(Home, {"-l", "spots.log"}, SpotwatchEnvironment(Sim.HttpPort())));
  ASSERT_TRUE(P.WaitForOutput("\nRunning...\n\n", 15)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Out.substr(0, TinyWatchingStart().size()), TinyWatchingStart());
  EXPECT_EQ(R.Status, 16);
  EXPECT_FALSE(fs::exists(Home.Path() + "/spots.log"));
}

// An award file made by this very start is refused all the same, before
// the spot log is deleted.
TEST_F(OwnFilesTest, AnAwardFileWrittenForTheFirstTimeIsRefusedBeforeTheDeletion) {
  cSimServer Sim(World.Path());
  cProcessResult R = RunProcess(
      SpotwatchOptions(Home, {"-l", "QSOs/K1ABC-T.txt"}, SpotwatchEnvironment(Sim.HttpPort())));
  EXPECT_EQ(R.Out, StartBeforeRunning() +
                       "The spot log 'QSOs/K1ABC-T.txt' is the same file as the award file "
                       "'QSOs/K1ABC-T.txt'; choose another file name.\n");
  EXPECT_EQ(R.Status, 16);
  EXPECT_TRUE(fs::exists(Home.Path() + "/QSOs/K1ABC-T.txt"));
}

// Look-ups write no log: the spot log named is never looked at.
TEST_F(OwnFilesTest, LookUpsMayNameTheLogAsSpotLog) {
  cSimServer Sim(World.Path());
  cProcessOptions O =
      SpotwatchOptions(Home, {"-i", "-l", "log.adi"}, SpotwatchEnvironment(Sim.HttpPort()));
  O.Input = "q\n";
  cProcessResult R = RunProcess(O);
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out.rfind(TinyStartup() + InteractiveGreeting, 0), 0u) << R.Out;
  EXPECT_EQ(ReadFile(Home.Path() + "/log.adi"), TinyLog());
}

}  // namespace
