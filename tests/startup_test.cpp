// Runs build/spotwatch in a folder of its own and compares everything it
// prints, and its exit status, for every way the start-up can stop before
// anything is downloaded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/process.h"

namespace {

// Fits the VERSION.txt of "9.9.9" that most tests here write, followed by one empty line. Output
// is compared whole, so a change to the banner's spacing fails every test that builds its expected
// text from this.
const std::string Banner = "Spotwatch version 9.9.9\n\n";

// Builds the usage text in two halves, long options and then short ones, one option to a line. It
// must match the program's output to the character, the order of the options included. The lists
// hold what the program prints, not all it accepts: cases below also pass -d, -s and -B.
std::string UsageText() {
  // Nineteen spaces in front of each option, in both halves.
  const std::string Pad(19, ' ');
  std::string U = "Usage:\n\n   spotwatch\n";
  for (const char* L :
       {"[--adi <adi-file>]", "[--bands <comma-separated-bands>]",
        "[--brag-months <number-of-months-back>]", "[--callsign <your-callsign>]",
        "[--goals <goals>]", "[--help]", "[--interactive]", "[--logfile <logfile-name>]",
        "[--maidenhead <grid-square>]", "[--notification <on|off>]",
        "[--radius <distance-in-miles>]", "[--targets <targets>]", "[--verbose]", "[--web]"})
    U += Pad + L + "\n";
  U += " or...\n\n   spotwatch\n";
  for (const char* S : {"[-a <adi-file>]", "[-b <comma-separated-bands>]", "[-c <your-callsign>]",
                        "[-g <goals>]", "[-h]", "[-i]", "[-l <logfile-name>]", "[-m <grid-square>]",
                        "[-n <on|off>]", "[-r <distance-in-miles>]", "[-t <targets>]", "[-v]",
                        "[-w]"})
    U += Pad + S + "\n";
  // The added newline leaves an empty line after the last option. Messages that come with the
  // usage text are therefore put before it, as in "invalid option -- 'x'\n" + Usage.
  return U + "\n";
}
const std::string Usage = UsageText();

// A configuration that passes every check up to the log file check.
const std::vector<std::pair<std::string, std::string>> GoodConfig = {
    {"MY_CALLSIGN", "MY_CALLSIGN = 'k1abc'"},
    {"ADI_FILE", "ADI_FILE = 'log.adi'"},
    {"GOALS", "GOALS = 'C,T'"},
    {"TARGETS", "TARGETS = 'C'"},
    {"BANDS", "BANDS = '40,20'"},
    {"EXCLUSIONS", "EXCLUSIONS = ''"},
    {"FRIENDS", "FRIENDS = ''"},
    {"HIGH_WPM", "HIGH_WPM = {'ACTION': 'warn', 'THRESHOLD': 35}"},
    {"OFF_FREQUENCY", "OFF_FREQUENCY = {'ACTION': 'warn', 'TOLERANCE': 0.5}"},
    {"PROGRESS_DOTS", "PROGRESS_DOTS = {'ENABLED': True, 'DISPLAY_SECONDS': 10, 'DOTS_PER_LINE': 75}"},
    {"NOTIFICATION",
     "NOTIFICATION = {'ENABLED': False, 'CONDITION': 'goals', 'RENOTIFICATION_DELAY_SECONDS': 30}"},
    {"MY_GRIDSQUARE", "MY_GRIDSQUARE = 'FN42'"},
    {"SPOTTER_RADIUS", "SPOTTER_RADIUS = 100"},
    {"LOG_FILE", "LOG_FILE = {'ENABLED': False, 'FILE_NAME': 'spots.txt', 'DELETE_ON_STARTUP': False}"},
    {"SKED", "SKED = {'ENABLED': False, 'CHECK_SECONDS': 60}"},
};

// Makes a configuration from GoodConfig without the keys in Drop, with Add at the end. A key in
// Add that GoodConfig also has appears twice in the file, and the cases count on the later
// assignment winning: adding "GOALS = ''" is expected to give "Unrecognized goal ''." although
// 'C,T' stands above it. A name in Drop that GoodConfig lacks is passed over silently.
std::string Config(const std::vector<std::string>& Drop, const std::string& Add) {
  std::string Text = "# written by the test\n";
  for (auto& [Name, Line] : GoodConfig)
    if (std::find(Drop.begin(), Drop.end(), Name) == Drop.end()) Text += Line + "\n";
  // Add is taken as it is, so it has to bring its own newline.
  return Text + Add;
}

// The servers all point at a loopback port nobody listens on, so that a
// run that gets further than it should never leaves this machine.
std::vector<std::pair<std::string, std::string>> LoopbackServers() {
  return {{"SPOTWATCH_CLUB_SERVER", "127.0.0.1:9"},
          {"SPOTWATCH_RBN_SERVER", "127.0.0.1:9"},
          {"SPOTWATCH_SKED_SERVER", "127.0.0.1:9"},
          {"SPOTWATCH_QVRA_RELAY", "127.0.0.1:9"},
          {"SPOTWATCH_Q2TRW_RELAY", "127.0.0.1:9"}};
}

// One run of the program and what must come of it. The cases are written as brace lists in this
// order of fields, so a new field belongs at the end with a default, as Environment has.
struct cStartCase {
  // Becomes the last part of the test's name, so gtest wants it unique within the suite and made
  // of letters, digits and underscores only.
  const char* Name;
  std::vector<std::string> Arguments;
  std::string ConfigText;  // "-" for no configuration file at all
  std::string Expected;    // everything after the banner
  // In the cases below this is 1 when the configuration file cannot be opened and 16 for every
  // other stop.
  int Status;
  std::vector<std::pair<std::string, std::string>> Environment = {};
};

// Runs the program in Dir to its end and returns what it printed and how it ended. The caller
// writes the files first: without VERSION.txt or spotwatch.cfg the run takes another path, which
// some tests want.
cProcessResult RunSpotwatchIn(const cTempDir& Dir, const std::vector<std::string>& Arguments,
                              std::vector<std::pair<std::string, std::string>> Extra = {}) {
  cProcessOptions O;
  O.Program = SPOTWATCH_BINARY;
  O.Arguments = Arguments;
  O.WorkingDirectory = Dir.Path();
  O.Environment = LoopbackServers();
  // A fixed time, so that the result does not hang on when the tests are run.
  O.Environment.push_back({"SPOTWATCH_TEST_CLOCK", "2026-12-15T13:30:00"});
  for (auto& E : Extra) O.Environment.push_back(E);
  // A case that wrongly gets past its check could go on running; the limit ends it, and TimedOut
  // then tells the test.
  O.TimeLimit = 30;
  return RunProcess(O);
}

class StartupErrorTest : public testing::TestWithParam<cStartCase> {};

// Runs one cStartCase in a fresh folder. Output, status and the error stream are checked with
// EXPECT, so one failing run shows all its differences at once.
TEST_P(StartupErrorTest, PrintsExactlyAndStops) {
  const cStartCase& C = GetParam();
  cTempDir Dir;
  // The newline at the end is not part of the version shown, or the banner would have one empty
  // line more than Banner.
  Dir.Write("VERSION.txt", "9.9.9\n");
  // The log that GoodConfig names. Since it exists, the "does not exist" message can come only
  // from a case that names another file.
  Dir.Write("log.adi", "<EOH>\n");
  if (C.ConfigText != "-") Dir.Write("spotwatch.cfg", C.ConfigText);
  cProcessResult R = RunSpotwatchIn(Dir, C.Arguments, C.Environment);
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Out, Banner + C.Expected);
  EXPECT_EQ(R.Status, C.Status);
  // Error messages belong on standard output, where R.Out has them; nothing may go to the error
  // stream.
  EXPECT_EQ(R.Err, "");
}

// Calls Config while the program's globals are being set up, so it has to stay below GoodConfig:
// globals of one file are initialised from top to bottom.
const std::string Good = Config({}, "");
// Doubles as the sign that a run passed all the earlier checks, as the log file check is the last
// one before anything is downloaded. The message starts with an empty line of its own, after the
// one that ends the banner.
const char* const MissingLog = "\nFile 'missing.adi' does not exist.\n\n";
// Added to cases whose options should be accepted, so that they stop at the log file check with a
// known message and do not go on to the downloads.
const std::vector<std::string> NoLog = {"-a", "missing.adi"};

// Joins two argument lists, A first. The order matters to the reader of options: NoLog goes last
// after options under test, but first in WordsAfterNonOptionIgnored, where whatever follows
// "extra" is to be ignored.
std::vector<std::string> With(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Puts a retired key into a configuration that is good otherwise, so that nothing else can stop
// the run. The argument may hold several lines; Qualifiers passes two retired keys to show which
// one is reported.
std::string Retired(const std::string& Assignment) { return Config({}, Assignment + "\n"); }

// Many cases hold two faults at once to pin down which is found first. Options are read in full
// before any is acted on, so "-h -x" reports the unknown option; after that they take effect from
// left to right, so "-d feet -h" complains of the units while "-h -d feet" prints the usage. In
// "-ivamissing.adi" i and v take no argument, and a takes the rest, "missing.adi". Messages are
// matched letter for letter, spelling included.
INSTANTIATE_TEST_SUITE_P(
    Startup, StartupErrorTest,
    testing::Values(
        // The configuration file.
        cStartCase{"NoConfigFile", {}, "-", "Unable to open configuration file 'spotwatch.cfg'.\n", 1},
        cStartCase{"ConfigSyntaxError", {}, Config({}, "TARGETS = C\n"),
                   "Error in 'spotwatch.cfg' at line 17: unknown value.\n", 16},
        cStartCase{"ConfigUnclosedQuote", {}, "GOALS = 'C\n",
                   "Error in 'spotwatch.cfg' at line 1: the quoted text is not closed on its line.\n",
                   16},
        // Syntax errors stop before the command line is looked at.
        cStartCase{"ConfigErrorBeforeHelp", {"-h"}, "X = 15abc\n",
                   "Error in 'spotwatch.cfg' at line 1: unknown value.\n", 16},
        // The retired keys, first in table order.
        cStartCase{"Qualifiers", {}, Retired("QUALIFIERS = 1\nSPOTTERS_NEARBY = 1"),
                   "'QUALIFIERS' is no longer supported and can be removed from 'spotwatch.cfg'.\n",
                   16},
        cStartCase{"Nearby", {}, Retired("NEARBY = 1"),
                   "'NEARBY' has been replaced with 'SPOTTERS_NEARBY'.\n", 16},
        cStartCase{"SpotterPrefixes", {}, Retired("SPOTTER_PREFIXES = 1"),
                   "'SPOTTER_PREFIXES' has been deprecated.\n", 16},
        cStartCase{"SpottersNearby", {}, Retired("SPOTTERS_NEARBY = 'K1TTT'"),
                   "'SPOTTERS_NEARBY' has been deprecated.\n", 16},
        cStartCase{"QvraFrequencies", {}, Retired("QVRA_FREQUENCIES = 1"),
                   "'QVRA_FREQUENCIES' is now caluclated internally.  Remove it from "
                   "'spotwatch.cfg'.\n",
                   16},
        cStartCase{"HitsFile", {}, Retired("HITS_FILE = 1"), "'HITS_FILE' is no longer supported.\n",
                   16},
        cStartCase{"HitCriteria", {}, Retired("HitCriteria = 1"),
                   "'HitCriteria' is no longer supported.\n", 16},
        cStartCase{"StatusCriteria", {}, Retired("StatusCriteria = 1"),
                   "'StatusCriteria' is no longer supported.\n", 16},
        cStartCase{"SkedCriteria", {}, Retired("SkedCriteria = 1"),
                   "'SkedCriteria' is no longer supported.\n", 16},
        cStartCase{"SkedStatusCriteria", {}, Retired("SkedStatusCriteria = 1"),
                   "'SkedStatusCriteria' is no longer supported.\n", 16},
        cStartCase{"Server", {}, Retired("SERVER = 1"), "SERVER is no longer supported.\n", 16},
        cStartCase{"GoalInsteadOfGoals", {}, Config({"GOALS"}, "GOAL = 'C'\n"),
                   "'GOAL' has been replaced with 'GOALS' and has a different syntax and meaning.\n",
                   16},
        // The file checks.
        cStartCase{"GoalsMissing", {}, Config({"GOALS"}, ""),
                   "GOALS must be defined in 'spotwatch.cfg'.\n", 16},
        cStartCase{"TargetsMissing", {}, Config({"TARGETS"}, ""),
                   "TARGETS must be defined in 'spotwatch.cfg'.\n", 16},
        cStartCase{"HighWpmMissing", {}, Config({"HIGH_WPM"}, ""),
                   "HIGH_WPM must be defined in 'spotwatch.cfg'.\n", 16},
        cStartCase{"HighWpmActionCapitalised", {},
                   Config({}, "HIGH_WPM = {'ACTION': 'Warn', 'THRESHOLD': 35}\n"),
                   "HIGH_WPM['ACTION'] must be one of ('suppress', 'warn', 'always-display')\n", 16},
        cStartCase{"OffFrequencyMissing", {}, Config({"OFF_FREQUENCY"}, ""),
                   "OFF_FREQUENCY must be defined in 'spotwatch.cfg'.\n", 16},
        cStartCase{"OffFrequencyActionWrong", {},
                   Config({}, "OFF_FREQUENCY = {'ACTION': 'always-display', 'TOLERANCE': 1}\n"),
                   "OFF_FREQUENCY['ACTION'] must be one of ('suppress', 'warn')\n", 16},
        cStartCase{"BandsMissing", {}, Config({"BANDS"}, ""),
                   "BANDS must be defined in 'spotwatch.cfg'.\n", 16},
        cStartCase{"DotsEntryMissing", {}, Config({}, "PROGRESS_DOTS = {'ENABLED': True}\n"),
                   "PROGRESS_DOTS['DISPLAY_SECONDS'] must be defined in 'spotwatch.cfg'.\n", 16},
        // File checks come before the command line.
        cStartCase{"FileCheckBeforeHelp", {"--help"}, Config({"GOALS"}, ""),
                   "GOALS must be defined in 'spotwatch.cfg'.\n", 16},
        // Where the servers are.
        cStartCase{"MalformedClubServer", {}, Good,
                   "SPOTWATCH_CLUB_SERVER must be host:port, not 'qvra.club'.\n", 16,
                   {{"SPOTWATCH_CLUB_SERVER", "qvra.club"}}},
        // The command line.
        cStartCase{"HelpShort", {"-h"}, Good, Usage, 16},
        cStartCase{"HelpLong", {"--help"}, Good, Usage, 16},
        cStartCase{"HelpAbbreviated", {"--he"}, Good, Usage, 16},
        cStartCase{"UnknownShortOption", {"-x"}, Good, "invalid option -- 'x'\n" + Usage, 16},
        cStartCase{"UnknownLongOption", {"--colour"}, Good,
                   "unrecognized option '--colour'\n" + Usage, 16},
        cStartCase{"AmbiguousLongOption", {"--b", "40"}, Good,
                   "option '--b' is ambiguous; possibilities: '--bands' '--brag-months'\n" + Usage,
                   16},
        cStartCase{"MissingShortArgument", {"-a"}, Good,
                   "option requires an argument -- 'a'\n" + Usage, 16},
        cStartCase{"MissingLongArgument", {"--callsign"}, Good,
                   "option '--callsign' requires an argument\n" + Usage, 16},
        cStartCase{"ArgumentToHelp", {"--help=now"}, Good,
                   "option '--help' doesn't allow an argument\n" + Usage, 16},
        cStartCase{"ReaderErrorBeforeHelp", {"-h", "-x"}, Good, "invalid option -- 'x'\n" + Usage,
                   16},
        cStartCase{"BadDistanceUnits", {"-d", "yards"}, Good,
                   "DISTANCE_UNITS option must be either 'mi' or 'km'.\n", 16},
        cStartCase{"HelpAfterBadDistanceUnits", {"-d", "feet", "-h"}, Good,
                   "DISTANCE_UNITS option must be either 'mi' or 'km'.\n", 16},
        cStartCase{"BadDistanceUnitsAfterHelp", {"-h", "-d", "feet"}, Good, Usage, 16},
        cStartCase{"BadNotification", {"--notification", "yes"}, Good,
                   "Notificiation option must be either 'on' or 'off'.\n", 16},
        cStartCase{"BadSked", {"-s", "1"}, Good, "SKED option must be either 'on' or 'off'.\n", 16},
        cStartCase{"BadBragMonths", {"-B", "two"}, Good,
                   "The -B option needs a whole number of months, not 'two'.\n", 16},
        cStartCase{"BadRadius", {"-r", "150.0"}, Good,
                   "The -r option needs a whole number of miles, not '150.0'.\n", 16},
        // Options accepted in any case reach the log file check.
        cStartCase{"UpperCaseOptionArguments",
                   With({"-d", "KM", "-n", "ON", "-s", "Off", "-B", "-2", "-r", "50"}, NoLog), Good,
                   MissingLog, 16},
        cStartCase{"LaterOptionWins", {"-a", "first.adi", "--adi=missing.adi"}, Good, MissingLog,
                   16},
        // Words after the first word without a hyphen are ignored.
        cStartCase{"WordsAfterNonOptionIgnored", With(NoLog, {"extra", "-x", "-h"}), Good,
                   MissingLog, 16},
        cStartCase{"DoubleHyphenEndsOptions", With(NoLog, {"--", "-h"}), Good, MissingLog, 16},
        // Callsign and log file.
        cStartCase{"NoCallsign", {}, Config({"MY_CALLSIGN"}, ""),
                   "You must specify your callsign, either on the command line or in "
                   "'spotwatch.cfg'.\n\n" +
                       Usage,
                   16},
        cStartCase{"EmptyCallsign", {}, Config({}, "MY_CALLSIGN = ''\n"),
                   "You must specify your callsign, either on the command line or in "
                   "'spotwatch.cfg'.\n\n" +
                       Usage,
                   16},
        cStartCase{"CallsignBeforeAdiFile", {}, Config({"MY_CALLSIGN", "ADI_FILE"}, ""),
                   "You must specify your callsign, either on the command line or in "
                   "'spotwatch.cfg'.\n\n" +
                       Usage,
                   16},
        cStartCase{"CallsignFromCommandLine", With({"-c", "w1aw"}, NoLog),
                   Config({"MY_CALLSIGN"}, ""), MissingLog, 16},
        cStartCase{"NoAdiFile", {}, Config({"ADI_FILE"}, ""),
                   "You must supply an ADI file, either on the command line or in "
                   "'spotwatch.cfg'.\n\n" +
                       Usage,
                   16},
        cStartCase{"EmptyAdiFileOption", {"--adi="}, Good,
                   "You must supply an ADI file, either on the command line or in "
                   "'spotwatch.cfg'.\n\n" +
                       Usage,
                   16},
        cStartCase{"BadOptionBeforeNoCallsign", {"-n", "maybe"}, Config({"MY_CALLSIGN"}, ""),
                   "Notificiation option must be either 'on' or 'off'.\n", 16},
        // Goals, targets and bands.
        cStartCase{"UnrecognizedGoal", {"-g", "c,foo"}, Good, "Unrecognized goal 'FOO'.\n", 16},
        cStartCase{"UnrecognizedTarget", {"--targets", "WAS"}, Good,
                   "Unrecognized target 'WAS'.\n", 16},
        cStartCase{"EmptyGoalsInFile", {}, Config({}, "GOALS = ''\n"), "Unrecognized goal ''.\n",
                   16},
        cStartCase{"SpaceBeforeCommaInGoals", {"-g", "C ,T"}, Good, "Unrecognized goal ''.\n", 16},
        cStartCase{"GoalBeforeTarget", {"-g", "X", "-t", "Y"}, Good, "Unrecognized goal 'X'.\n",
                   16},
        cStartCase{"BadWordAfterAllIgnored", With({"-g", "ALL,X", "-t", "none,Y"}, NoLog), Good,
                   MissingLog, 16},
        cStartCase{"NoGoalNoTarget", {"-g", "NONE", "-t", "none"}, Good,
                   "You must specify at least one goal or target.\n", 16},
        cStartCase{"BadBand", {"-b", "40,x"}, Good,
                   "BANDS must list whole numbers of metres; 'x' is not one.\n", 16},
        cStartCase{"BadBandBeforeNoGoals", {"-g", "NONE", "-t", "NONE", "-b", "40m"}, Good,
                   "BANDS must list whole numbers of metres; '40m' is not one.\n", 16},
        cStartCase{"UnknownBandAccepted", With({"-b", "11"}, NoLog), Good, MissingLog, 16},
        // The contact log must exist.
        cStartCase{"MissingLogFromFile", {}, Config({}, "ADI_FILE = 'missing.adi'\n"), MissingLog,
                   16},
        cStartCase{"MissingLogFromOption", NoLog, Good, MissingLog, 16},
        cStartCase{"MissingLogClusteredOption", {"-ivamissing.adi"}, Good, MissingLog, 16},
        cStartCase{"MissingLogAfterGoalChecks", With({"-g", "NONE", "-t", "C"}, NoLog), Good,
                   MissingLog, 16}),
    [](const testing::TestParamInfo<cStartCase>& Info) { return Info.param.Name; });

// gtest makes a new fixture object for each test, so each has a folder of its own and writes only
// the files it needs.
class StartupTest : public testing::Test {
 protected:
  cTempDir Dir;
};

// The run goes on to the servers, which refuse the connection, so only the missing message and the
// banner are checked, not the status.
TEST_F(StartupTest, LogFileFolderCountsAsExisting) {
  // Anything at the path passes the check; the folder named here exists, so
  // the program goes past the check (nothing after it is asserted here).
  Dir.Write("VERSION.txt", "9.9.9\n");
  // Good names log.adi, which is not written here; the -a option has to override it for the check
  // to pass.
  Dir.Write("spotwatch.cfg", Good);
  cProcessResult R = RunSpotwatchIn(Dir, {"-a", Dir.Path()});
  EXPECT_EQ(R.Out.find("does not exist"), std::string::npos) << R.Out;
  // rfind with position 0 looks only at the very start, so this asks whether the output begins
  // with the banner.
  EXPECT_EQ(R.Out.rfind(Banner, 0), 0u) << R.Out;
}

// The folder "logs" does not exist either, and the message is the same as for a missing file, with
// the whole path in it. VERSION.txt has no newline here and must still give the same banner.
TEST_F(StartupTest, AbsoluteMissingLogPathIsShownAsGiven) {
  Dir.Write("VERSION.txt", "9.9.9");
  Dir.Write("spotwatch.cfg", Good);
  const std::string Path = Dir.Path() + "/logs/none.adi";
  cProcessResult R = RunSpotwatchIn(Dir, {"--adi", Path});
  EXPECT_EQ(R.Out, Banner + "\nFile '" + Path + "' does not exist.\n\n");
  EXPECT_EQ(R.Status, 16);
}

// Only the end is trimmed: the space, carriage return, newlines and tab after "beta" go, while the
// two spaces in front stay and follow the banner's own, which makes three before "2.0". No
// configuration is written, so the run stops right after the banner.
TEST_F(StartupTest, BannerTrimsWhiteSpaceAtTheEndOfVersion) {
  Dir.Write("VERSION.txt", "  2.0 beta \r\n\n\t");
  cProcessResult R = RunSpotwatchIn(Dir, {});
  EXPECT_EQ(R.Out,
            "Spotwatch version   2.0 beta\n\nUnable to open configuration file 'spotwatch.cfg'.\n");
  EXPECT_EQ(R.Status, 1);
}

// With no VERSION.txt in the folder the version compiled into the program is shown.
TEST_F(StartupTest, BannerFallsBackToTheBuiltInVersion) {
  cProcessResult R = RunSpotwatchIn(Dir, {});
  EXPECT_EQ(R.Out, std::string("Spotwatch version ") + SPOTWATCH_BUILT_VERSION +
                       "\n\nUnable to open configuration file 'spotwatch.cfg'.\n");
  EXPECT_EQ(R.Status, 1);
}

// On Linux a folder can often be opened for reading like a file, and only the read fails. The
// program has to report it like a missing file, with status 1, and not take it for an empty
// configuration.
TEST_F(StartupTest, ConfigFolderCannotBeOpened) {
  Dir.Write("VERSION.txt", "9.9.9\n");
  ASSERT_EQ(mkdir((Dir.Path() + "/spotwatch.cfg").c_str(), 0755), 0);
  cProcessResult R = RunSpotwatchIn(Dir, {});
  EXPECT_EQ(R.Out, Banner + "Unable to open configuration file 'spotwatch.cfg'.\n");
  EXPECT_EQ(R.Status, 1);
}

// A loopback listener that accepts connections into its backlog and never
// answers, so that a download started by the program waits.
class cSilentServer {
 public:
  // Leaves Port at 0 when the socket cannot be set up, and the test checks for that. A failed
  // socket() needs no check of its own, as bind then fails on the descriptor -1.
  cSilentServer() {
    // Close-on-exec keeps the listening socket out of the program under test, which is started
    // while it is open.
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so that test runs side by side do not collide;
    // getsockname below tells which one it was.
    A.sin_port = 0;
    if (bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || listen(Fd, 8) != 0) return;
    socklen_t Len = sizeof A;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len);
    Port = ntohs(A.sin_port);
  }
  ~cSilentServer() { close(Fd); }
  // True once a connection waits to be accepted.
  bool Connected(int Milliseconds) {
    // A listening socket turns readable when a connection is ready to be accepted. As nothing here
    // accepts it, it stays readable while that connection waits. A timeout gives 0 and an error
    // -1, and both count as not connected.
    pollfd P{Fd, POLLIN, 0};
    return poll(&P, 1, Milliseconds) > 0;
  }
  int Fd = -1;
  int Port = 0;
};

// Interrupts the program while it waits for an answer to its first download, a point where it
// would stay for a while by itself, so the signal does not race with the start-up checks.
TEST_F(StartupTest, InterruptAfterTheChecksEndsWithSixteen) {
  cSilentServer Server;
  ASSERT_NE(Server.Port, 0);
  Dir.Write("VERSION.txt", "9.9.9\n");
  Dir.Write("spotwatch.cfg", Good);
  // Without this file the program would stop at the log file check, also with status 16, and never
  // connect.
  Dir.Write("log.adi", "<EOH>\n");
  cProcessOptions O;
  O.Program = SPOTWATCH_BINARY;
  O.WorkingDirectory = Dir.Path();
  O.Environment = LoopbackServers();
  const std::string Club = "127.0.0.1:" + std::to_string(Server.Port);
  // Follows the loopback entry of the same name and is meant to take its place; the other servers
  // keep the port where nobody listens.
  O.Environment.push_back({"SPOTWATCH_CLUB_SERVER", Club});
  O.Environment.push_back({"SPOTWATCH_TEST_CLOCK", "2026-12-15T13:30:00"});
  // The program runs alongside the test from here on, unlike in RunSpotwatchIn, which returns only
  // when it has ended.
  cProcess P(O);
  // Wait for the program either to connect to the club's server (it then
  // waits for an answer) or to end by itself.
  bool Waiting = false;
  // Up to 100 waits of 100 milliseconds, 10 seconds in all. It stops early once the program
  // connects or ends.
  for (int I = 0; I < 100 && !Waiting && P.Running(); ++I) Waiting = Server.Connected(100);
  // No connection came: Finish collects the program, which must then have ended with 0, and the
  // test is skipped, as there was nothing to interrupt.
  if (!Waiting) {
    cProcessResult R = P.Finish();
    ASSERT_EQ(R.Status, 0) << R.Out;
    GTEST_SKIP() << "the program does not wait anywhere after the log file check yet";
  }
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, 16) << R.Out;
  // Signal 0 beside status 16 means the program caught the interrupt and left by its own exit, and
  // was not killed by SIGINT.
  EXPECT_EQ(R.Signal, 0);
}

}  // namespace
