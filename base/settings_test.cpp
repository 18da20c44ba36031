/*
 * Runs the configuration checks on small files built in memory, and the file reader on real files
 * in a temporary folder. MakeFile starts from statements that pass all checks, leaves some out and
 * adds others; Parsed turns the text into a cConfigFile, and RunChecks records what was printed
 * and the exit status. Two tables of cCheckCase cover the messages, one for FileChecks and one for
 * WatchChecks. Separate tests look at the values that land in cSettings. A failed check shows up
 * here as a thrown cExit, so the test program itself goes on.
 */
#include "base/settings.h"


#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exit.h"
#include "testing/portable.h"

namespace {

// A file that passes both the file checks and the watch checks. Cases drop
// statements from it by name and append their own (a later statement wins).
const std::vector<std::pair<std::string, std::string>> GoodFile = {
    {"GOALS", "GOALS = 'C,T'"},
    {"TARGETS", "TARGETS = 'C'"},
    {"BANDS", "BANDS = '40,20'"},
    {"EXCLUSIONS", "EXCLUSIONS = ''"},
    {"FRIENDS", "FRIENDS = 'w1aw'"},
    {"HIGH_WPM", "HIGH_WPM = {'ACTION': 'warn', 'THRESHOLD': 35}"},
    {"OFF_FREQUENCY", "OFF_FREQUENCY = {'ACTION': 'suppress', 'TOLERANCE': 0.5}"},
    {"PROGRESS_DOTS", "PROGRESS_DOTS = {'ENABLED': True, 'DISPLAY_SECONDS': 10, 'DOTS_PER_LINE': 75}"},
    {"NOTIFICATION",
     "NOTIFICATION = {'ENABLED': True, 'CONDITION': 'goals,targets', "
     "'RENOTIFICATION_DELAY_SECONDS': 30}"},
    {"MY_GRIDSQUARE", "MY_GRIDSQUARE = 'FN42'"},
    {"SPOTTER_RADIUS", "SPOTTER_RADIUS = 150"},
    {"LOG_FILE", "LOG_FILE = {'ENABLED': True, 'FILE_NAME': 'spots.txt', 'DELETE_ON_STARTUP': False}"},
    {"SKED", "SKED = {'ENABLED': True, 'CHECK_SECONDS': 60}"},
};

// Drop names the statements to leave out, and Add is put after the rest, so it can replace a
// statement without dropping it: adding "BANDS = 40" overrides the good BANDS line. An Add of
// several statements must bring its own line breaks between them.
std::string MakeFile(const std::set<std::string>& Drop, const std::string& Add) {
  std::string Text;
  // Lines keep the order of GoodFile, each closed by a line break, so Add starts on a fresh line.
  for (auto& [Name, Line] : GoodFile)
    if (!Drop.count(Name)) Text += Line + "\n";
  return Text + Add;
}

// What one run of the checks or of the reader left behind.
struct cOutcome {
  std::string Printed;
  int Status = -1;  // -1: the checks passed
};

// For texts a test expects to be readable. A syntax error in such a text is a mistake in the test,
// so it is reported as a failure with its line instead of passing for a failed check. The empty
// file returned then lets the test run to its end.
cConfigFile Parsed(const std::string& Text) {
  auto Result = ParseConfig(Text);
  if (auto* E = std::get_if<cConfigError>(&Result)) {
    ADD_FAILURE() << "line " << E->Line << ": " << E->What;
    return {};
  }
  return std::get<cConfigFile>(Result);
}

// Runs the file checks, and the watch checks when Watch is set, on S.
cOutcome RunChecks(cSettings& S, bool Watch, std::vector<std::string>* Beep = nullptr) {
  // Collects what the checks print, to be compared as a whole.
  std::ostringstream Out;
  cOutcome R;
  try {
    // The file checks run first, as in the program. The watch checks rely on them, for example for
    // the grid square taken from the file.
    FileChecks(S, Out);
    if (Watch) {
      auto Condition = WatchChecks(S, Out);
      // Reached only when both sets of checks pass, so after a failure the caller's vector is as
      // it was.
      if (Beep) *Beep = Condition;
    }
  } catch (const cExit& E) {
    // Without an exit the status stays -1, a value the checks do not end with.
    R.Status = E.Status;
  }
  // Read after the catch, so the line printed just before the exit is included.
  R.Printed = Out.str();
  return R;
}

// Works on settings of its own and drops them, for cases where only the outcome matters. Tests
// that look at the values call RunChecks on their own cSettings.
cOutcome Check(const std::string& Text, bool Watch) {
  cSettings S;
  S.File = Parsed(Text);
  return RunChecks(S, Watch);
}

// One row of the two message tables. Name becomes part of the test's name through the lambda at
// the end of each table, so it must be unique within its suite and hold only letters, digits or
// underscores, as GoogleTest demands.
struct cCheckCase {
  const char* Name;
  // Names as they stand in the first column of GoodFile. A name that is not there drops nothing.
  std::set<std::string> Drop;
  std::string Add;
  std::string Message;  // "" when the checks pass
};

// Compares the whole output, not a part of it. A second message after the first, or a stray line
// on a passing run, makes the case fail.
void ExpectOutcome(const cOutcome& R, const cCheckCase& C) {
  if (C.Message.empty()) {
    EXPECT_EQ(R.Status, -1);
    EXPECT_EQ(R.Printed, "");
  } else {
    EXPECT_EQ(R.Status, 16);
    EXPECT_EQ(R.Printed, C.Message + "\n");
  }
}

// Has nothing of its own. The separate type gives this table its own suite, so a name such as
// GoodFilePasses may appear in the watch table too.
class FileChecksTest : public testing::TestWithParam<cCheckCase> {};

// The watch checks are left out, so a row can pass here with a file that could not start watching.
TEST_P(FileChecksTest, PrintsTheFirstFailure) {
  ExpectOutcome(Check(MakeFile(GetParam().Drop, GetParam().Add), false), GetParam());
}

const std::string Retired = "is no longer supported.";

// Several rows hold more than one error in order to pin down which is reported. HighWpmMissing
// also drops OFF_FREQUENCY, yet only the HIGH_WPM line may appear. RetiredBeforeEverythingElse
// drops four required keys, and the retired SERVER must still come first. Whoever reorders
// FileChecks will see these rows fail.
INSTANTIATE_TEST_SUITE_P(
    Settings, FileChecksTest,
    testing::Values(
        cCheckCase{"GoodFilePasses", {}, "", ""},
        // The retired keys, whatever their value.
        cCheckCase{"Qualifiers", {}, "QUALIFIERS = 'x'",
                   "'QUALIFIERS' is no longer supported and can be removed from 'spotwatch.cfg'."},
        cCheckCase{"Nearby", {}, "NEARBY = 5", "'NEARBY' has been replaced with 'SPOTTERS_NEARBY'."},
        cCheckCase{"SpotterPrefixes", {}, "SPOTTER_PREFIXES = ''",
                   "'SPOTTER_PREFIXES' has been deprecated."},
        cCheckCase{"SpottersNearby", {}, "SPOTTERS_NEARBY = 'K1TTT'",
                   "'SPOTTERS_NEARBY' has been deprecated."},
        cCheckCase{"QvraFrequencies", {}, "QVRA_FREQUENCIES = {'40': 7.055}",
                   "'QVRA_FREQUENCIES' is now caluclated internally.  Remove it from "
                   "'spotwatch.cfg'."},
        cCheckCase{"HitsFile", {}, "HITS_FILE = 'hits.txt'", "'HITS_FILE' is no longer supported."},
        cCheckCase{"HitCriteria", {}, "HitCriteria = True", "'HitCriteria' is no longer supported."},
        cCheckCase{"StatusCriteria", {}, "StatusCriteria = False",
                   "'StatusCriteria' is no longer supported."},
        cCheckCase{"SkedCriteria", {}, "SkedCriteria = 1", "'SkedCriteria' is no longer supported."},
        cCheckCase{"SkedStatusCriteria", {}, "SkedStatusCriteria = ''",
                   "'SkedStatusCriteria' is no longer supported."},
        cCheckCase{"Server", {}, "SERVER = 'relay'", "SERVER is no longer supported."},
        cCheckCase{"Goal", {}, "GOAL = 'C'",
                   "'GOAL' has been replaced with 'GOALS' and has a different syntax and meaning."},
        // Only the first retired key in table order is reported.
        cCheckCase{"QualifiersBeforeSpottersNearby", {},
                   "SPOTTERS_NEARBY = 'x'\nQUALIFIERS = 'x'",
                   "'QUALIFIERS' is no longer supported and can be removed from 'spotwatch.cfg'."},
        cCheckCase{"HitsFileBeforeServer", {}, "SERVER = 1\nHITS_FILE = 1",
                   "'HITS_FILE' is no longer supported."},
        cCheckCase{"GoalBeforeMissingGoals", {"GOALS"}, "GOAL = 'C'",
                   "'GOAL' has been replaced with 'GOALS' and has a different syntax and meaning."},
        cCheckCase{"RetiredBeforeEverythingElse",
                   {"GOALS", "TARGETS", "HIGH_WPM", "OFF_FREQUENCY"}, "SERVER = 'x'",
                   "SERVER is no longer supported."},
        // Letter case matters: these are not the retired names.
        cCheckCase{"RetiredNamesAreCaseSensitive", {}, "HITCRITERIA = 1\nServer = 2\nGoal = 3", ""},
        // Required keys, in order.
        cCheckCase{"GoalsMissing", {"GOALS"}, "", "GOALS must be defined in 'spotwatch.cfg'."},
        cCheckCase{"GoalsBeforeTargets", {"GOALS", "TARGETS"}, "",
                   "GOALS must be defined in 'spotwatch.cfg'."},
        cCheckCase{"TargetsMissing", {"TARGETS"}, "", "TARGETS must be defined in 'spotwatch.cfg'."},
        cCheckCase{"HighWpmMissing", {"HIGH_WPM", "OFF_FREQUENCY"}, "",
                   "HIGH_WPM must be defined in 'spotwatch.cfg'."},
        cCheckCase{"HighWpmActionCapitalised", {}, "HIGH_WPM = {'ACTION': 'Warn', 'THRESHOLD': 35}",
                   "HIGH_WPM['ACTION'] must be one of ('suppress', 'warn', 'always-display')"},
        cCheckCase{"HighWpmActionMissing", {"OFF_FREQUENCY"}, "HIGH_WPM = {'THRESHOLD': 35}",
                   "HIGH_WPM['ACTION'] must be one of ('suppress', 'warn', 'always-display')"},
        cCheckCase{"HighWpmActionNotText", {}, "HIGH_WPM = {'ACTION': 1, 'THRESHOLD': 35}",
                   "HIGH_WPM['ACTION'] must be one of ('suppress', 'warn', 'always-display')"},
        cCheckCase{"HighWpmActionWithSpace", {}, "HIGH_WPM = {'ACTION': 'warn ', 'THRESHOLD': 35}",
                   "HIGH_WPM['ACTION'] must be one of ('suppress', 'warn', 'always-display')"},
        cCheckCase{"HighWpmAlwaysDisplay", {},
                   "HIGH_WPM = {'ACTION': 'always-display', 'THRESHOLD': 35}", ""},
        cCheckCase{"HighWpmSuppress", {}, "HIGH_WPM = {'ACTION': 'suppress', 'THRESHOLD': 35}", ""},
        cCheckCase{"OffFrequencyMissing", {"OFF_FREQUENCY"}, "",
                   "OFF_FREQUENCY must be defined in 'spotwatch.cfg'."},
        cCheckCase{"OffFrequencyAlwaysDisplay", {},
                   "OFF_FREQUENCY = {'ACTION': 'always-display', 'TOLERANCE': 1}",
                   "OFF_FREQUENCY['ACTION'] must be one of ('suppress', 'warn')"},
        cCheckCase{"OffFrequencyActionCapitalised", {},
                   "OFF_FREQUENCY = {'ACTION': 'SUPPRESS', 'TOLERANCE': 1}",
                   "OFF_FREQUENCY['ACTION'] must be one of ('suppress', 'warn')"},
        cCheckCase{"OffFrequencyWarn", {}, "OFF_FREQUENCY = {'ACTION': 'warn', 'TOLERANCE': 1}", ""},
        // Empty goal and target texts are judged later, by the parser.
        cCheckCase{"EmptyGoalsAndTargetsPass", {}, "GOALS = ''\nTARGETS = ''", ""},
        // Keys without checks of their own.
        cCheckCase{"BandsMissing", {"BANDS"}, "", "BANDS must be defined in 'spotwatch.cfg'."},
        cCheckCase{"ExclusionsMissing", {"EXCLUSIONS"}, "",
                   "EXCLUSIONS must be defined in 'spotwatch.cfg'."},
        cCheckCase{"FriendsMissing", {"FRIENDS"}, "", "FRIENDS must be defined in 'spotwatch.cfg'."},
        cCheckCase{"ProgressDotsMissing", {"PROGRESS_DOTS"}, "",
                   "PROGRESS_DOTS must be defined in 'spotwatch.cfg'."},
        cCheckCase{"ProgressDotsEnabledMissing", {}, "PROGRESS_DOTS = {'DISPLAY_SECONDS': 10}",
                   "PROGRESS_DOTS['ENABLED'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"ProgressDotsSecondsMissing", {},
                   "PROGRESS_DOTS = {'ENABLED': True, 'DOTS_PER_LINE': 75}",
                   "PROGRESS_DOTS['DISPLAY_SECONDS'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"ProgressDotsPerLineMissing", {},
                   "PROGRESS_DOTS = {'ENABLED': True, 'DISPLAY_SECONDS': 10}",
                   "PROGRESS_DOTS['DOTS_PER_LINE'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"ProgressDotsDisabledNeedsNoMore", {}, "PROGRESS_DOTS = {'ENABLED': False}", ""},
        // A value of the wrong kind.
        cCheckCase{"GoalsNotText", {}, "GOALS = 5",
                   "GOALS in 'spotwatch.cfg' must be a quoted text."},
        cCheckCase{"BandsNotText", {}, "BANDS = 40", "BANDS in 'spotwatch.cfg' must be a quoted text."},
        cCheckCase{"HighWpmNotMap", {}, "HIGH_WPM = 'warn'",
                   "HIGH_WPM in 'spotwatch.cfg' must be a map."},
        cCheckCase{"GoalsIsMap", {}, "GOALS = {'C': 1}",
                   "GOALS in 'spotwatch.cfg' must be a single value, not a map."},
        cCheckCase{"DotsSecondsNotNumber", {},
                   "PROGRESS_DOTS = {'ENABLED': True, 'DISPLAY_SECONDS': '10', 'DOTS_PER_LINE': 75}",
                   "PROGRESS_DOTS['DISPLAY_SECONDS'] in 'spotwatch.cfg' must be a number."},
        cCheckCase{"PersistenceNotNumber", {}, "SPOT_PERSISTENCE_MINUTES = '15'",
                   "SPOT_PERSISTENCE_MINUTES in 'spotwatch.cfg' must be a number."},
        cCheckCase{"BragMonthsDecimal", {}, "BRAG_MONTHS = 1.5",
                   "BRAG_MONTHS in 'spotwatch.cfg' must be a whole number."},
        cCheckCase{"OfflineDaysNegative", {}, "OFFLINE_DAYS = -1",
                   "OFFLINE_DAYS in 'spotwatch.cfg' must be a whole number of days, 0 or more."},
        cCheckCase{"OfflineDaysDecimal", {}, "OFFLINE_DAYS = 1.5",
                   "OFFLINE_DAYS in 'spotwatch.cfg' must be a whole number of days, 0 or more."},
        cCheckCase{"OfflineDaysText", {}, "OFFLINE_DAYS = '7'",
                   "OFFLINE_DAYS in 'spotwatch.cfg' must be a whole number of days, 0 or more."},
        cCheckCase{"CallsignNotText", {}, "MY_CALLSIGN = 1",
                   "MY_CALLSIGN in 'spotwatch.cfg' must be a quoted text."},
        // Built-in names and unknown names in the file change nothing.
        cCheckCase{"BuiltInsAndUnknownNamesIgnored", {},
                   "CLUSTERS = 'X'\nUS_STATES = 5\nQ5Z_YEAR = 'soon'\nNEW_THING = {}", ""}),
    [](const testing::TestParamInfo<cCheckCase>& Info) { return Info.param.Name; });

// Covers both sides of an optional key: those in the file replace the defaults, those left out
// keep them.
TEST(FileChecksValuesTest, FillsSettingsAndDefaults) {
  cSettings S;
  S.File = Parsed(MakeFile({}, "MY_CALLSIGN = 'k1abc'\nADI_FILE = 'log.adi'\n"
                               "DISTANCE_UNITS = 'KM'\nCLUSTERS = 'X'\n"));
  // Stops the test on failure, since the values below mean little when the checks ended halfway.
  ASSERT_EQ(RunChecks(S, false).Status, -1);
  // Neither this key nor the ones tested in the next four lines are in the file, so these are the
  // defaults of cSettings.
  EXPECT_EQ(S.SPOT_PERSISTENCE_MINUTES, 15);
  EXPECT_FALSE(S.VERBOSE);
  EXPECT_FALSE(S.LOG_BAD_SPOTS);
  EXPECT_FALSE(S.BRAG_MONTHS.has_value());
  EXPECT_EQ(S.OFFLINE_DAYS, 7);
  // The lists are still raw text at this stage. "C,T" is not yet split into GOALS.
  EXPECT_EQ(S.GoalsText, "C,T");
  EXPECT_EQ(S.TargetsText, "C");
  EXPECT_EQ(S.BandsText, "40,20");
  EXPECT_EQ(S.FriendsText, "w1aw");
  EXPECT_EQ(S.HIGH_WPM.ACTION, "warn");
  EXPECT_EQ(S.OFF_FREQUENCY.ACTION, "suppress");
  EXPECT_TRUE(S.PROGRESS_DOTS.ENABLED);
  EXPECT_EQ(S.PROGRESS_DOTS.DISPLAY_SECONDS, 10);
  EXPECT_EQ(S.PROGRESS_DOTS.DOTS_PER_LINE, 75);
  // Upper-casing is the start-up sequence's business.
  EXPECT_EQ(S.MY_CALLSIGN, "k1abc");
  EXPECT_EQ(S.ADI_FILE, "log.adi");
  // The setting is an optional, and an unset one does not equal any text, so this also shows that
  // it was set.
  EXPECT_EQ(S.MY_GRIDSQUARE, "FN42");
  // The unit is stored as written; these checks neither test it nor change its case.
  EXPECT_EQ(S.DISTANCE_UNITS, "KM");
  // The file does define CLUSTERS, but the statement stays among the raw ones and does not reach
  // the built-in value.
  EXPECT_TRUE(S.CLUSTERS.empty());
}

// The switches are given as a number or a text instead of True and False: 1 and 'yes' count as
// true, 0 as false.
TEST(FileChecksValuesTest, ReadsOptionalValuesAndTruth) {
  cSettings S;
  // The added PROGRESS_DOTS replaces the good one as a whole; the two maps are not merged. It
  // passes with nothing but ENABLED because the dots are off.
  S.File = Parsed(MakeFile({}, "SPOT_PERSISTENCE_MINUTES = 30\nVERBOSE = 1\nLOG_BAD_SPOTS = 'yes'\n"
                               "BRAG_MONTHS = -3\nPROGRESS_DOTS = {'ENABLED': 0}\n"
                               "OFFLINE_DAYS = 0\n"));
  ASSERT_EQ(RunChecks(S, false).Status, -1);
  EXPECT_EQ(S.SPOT_PERSISTENCE_MINUTES, 30);
  EXPECT_TRUE(S.VERBOSE);
  EXPECT_TRUE(S.LOG_BAD_SPOTS);
  // A negative number of months is accepted, since only the kind of the value is checked.
  EXPECT_EQ(S.BRAG_MONTHS, -3);
  // The lowest value allowed. It differs from the default of 7, so it can only have come from the
  // file.
  EXPECT_EQ(S.OFFLINE_DAYS, 0);
  EXPECT_FALSE(S.PROGRESS_DOTS.ENABLED);
}

// The suite for the second table, whose rows run through both sets of checks.
class WatchChecksTest : public testing::TestWithParam<cCheckCase> {};

// With the watch checks on, the file checks still come first, so a row here must get past them to
// reach the message it expects.
TEST_P(WatchChecksTest, PrintsTheFirstFailure) {
  ExpectOutcome(Check(MakeFile(GetParam().Drop, GetParam().Add), true), GetParam());
}

// Shared by all the rows with a bad condition, as the message does not repeat what was written.
const char* const BadCondition =
    "NOTIFICATION CONDITION must be 'goals' and/or 'targets' and/or 'friends'";
// Expected for a missing square and for an empty one alike. Any other unreadable square gets the
// BadGrid message.
const char* const NoGrid =
    "'MY_GRIDSQUARE' must be specified in spotwatch.cfg or on the command line.";
const char* const NotWholeRadius = "'SPOTTER_RADIUS' in spotwatch.cfg must an number - in miles.";

// The square is quoted exactly as written, so " FN42 " must show its blanks and "fs42" its lower
// case.
std::string BadGrid(const std::string& Grid) {
  return "'MY_GRIDSQUARE' must be a 4- or 6-character Maidenhead grid square, not '" + Grid +
         "'.";
}

// Builds a complete statement, so that only the condition can fail. The condition is placed
// between single quotes and must not contain one.
std::string Notification(const std::string& Condition) {
  return "NOTIFICATION = {'ENABLED': True, 'CONDITION': '" + Condition +
         "', 'RENOTIFICATION_DELAY_SECONDS': 30}";
}

// The grid rows change one thing at a time. "AR09" and "RA90XA" touch both ends of each range,
// "SN42" and "FN42AY" go one letter too far, and the rows of three, five and eight characters fail
// on length alone. Rows with two errors fix the order: notification, then condition, then grid
// square, then radius. GridMissing, for one, drops the radius too and must report only the square.
INSTANTIATE_TEST_SUITE_P(
    Settings, WatchChecksTest,
    testing::Values(
        cCheckCase{"GoodFilePasses", {}, "", ""},
        cCheckCase{"NotificationMissing", {"NOTIFICATION", "MY_GRIDSQUARE"}, "",
                   "'NOTIFICATION' must be defined in spotwatch.cfg."},
        cCheckCase{"ConditionWithSpaceAfterComma", {}, Notification("goals, targets"), BadCondition},
        cCheckCase{"ConditionUpperCase", {}, Notification("GOALS,Targets,FRIENDS"), ""},
        cCheckCase{"ConditionEmpty", {}, Notification(""), BadCondition},
        cCheckCase{"ConditionTrailingComma", {}, Notification("goals,"), BadCondition},
        cCheckCase{"ConditionSingular", {}, Notification("goal"), BadCondition},
        cCheckCase{"ConditionRepeated", {}, Notification("friends,friends"), ""},
        cCheckCase{"ConditionBeforeGrid", {"MY_GRIDSQUARE"}, Notification("everything"),
                   BadCondition},
        cCheckCase{"GridMissing", {"MY_GRIDSQUARE", "SPOTTER_RADIUS"}, "", NoGrid},
        cCheckCase{"GridEmpty", {}, "MY_GRIDSQUARE = ''", NoGrid},
        cCheckCase{"GridCornersOfTheRanges", {}, "MY_GRIDSQUARE = 'AR09'", ""},
        cCheckCase{"GridSubsquare", {}, "MY_GRIDSQUARE = 'RA90XA'", ""},
        cCheckCase{"GridLowerCase", {}, "MY_GRIDSQUARE = 'fn42ax'", ""},
        cCheckCase{"GridFiveCharacters", {}, "MY_GRIDSQUARE = 'FN42A'", BadGrid("FN42A")},
        cCheckCase{"GridThreeCharacters", {}, "MY_GRIDSQUARE = 'FN4'", BadGrid("FN4")},
        cCheckCase{"GridEightCharacters", {}, "MY_GRIDSQUARE = 'FN42AA00'", BadGrid("FN42AA00")},
        cCheckCase{"GridFieldAfterR", {}, "MY_GRIDSQUARE = 'SN42'", BadGrid("SN42")},
        cCheckCase{"GridSecondFieldAfterR", {}, "MY_GRIDSQUARE = 'fs42'", BadGrid("fs42")},
        cCheckCase{"GridSubsquareAfterX", {}, "MY_GRIDSQUARE = 'FN42AY'", BadGrid("FN42AY")},
        cCheckCase{"GridDigitsWhereLettersBelong", {}, "MY_GRIDSQUARE = '4242'", BadGrid("4242")},
        cCheckCase{"GridLettersWhereDigitsBelong", {}, "MY_GRIDSQUARE = 'FNAB'", BadGrid("FNAB")},
        cCheckCase{"GridDigitsInTheSubsquare", {}, "MY_GRIDSQUARE = 'FN4212'", BadGrid("FN4212")},
        cCheckCase{"GridWithSpaces", {}, "MY_GRIDSQUARE = ' FN42 '", BadGrid(" FN42 ")},
        cCheckCase{"GridBeforeRadius", {"SPOTTER_RADIUS"}, "MY_GRIDSQUARE = 'FN'", BadGrid("FN")},
        cCheckCase{"RadiusMissing", {"SPOTTER_RADIUS"}, "",
                   "'SPOTTER_RADIUS' must be defined in spotwatch.cfg."},
        cCheckCase{"RadiusWithZeroFraction", {}, "SPOTTER_RADIUS = 150.0", NotWholeRadius},
        cCheckCase{"RadiusText", {}, "SPOTTER_RADIUS = '150'", NotWholeRadius},
        cCheckCase{"RadiusMap", {}, "SPOTTER_RADIUS = {'MILES': 150}", NotWholeRadius},
        cCheckCase{"RadiusTruthValue", {}, "SPOTTER_RADIUS = True", NotWholeRadius},
        // Entries that watching reads and that have no check of their own.
        cCheckCase{"NotificationEnabledMissing", {},
                   "NOTIFICATION = {'CONDITION': 'goals', 'RENOTIFICATION_DELAY_SECONDS': 30}",
                   "NOTIFICATION['ENABLED'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"NotificationConditionMissing", {},
                   "NOTIFICATION = {'ENABLED': True, 'RENOTIFICATION_DELAY_SECONDS': 30}",
                   "NOTIFICATION['CONDITION'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"NotificationDelayMissing", {},
                   "NOTIFICATION = {'ENABLED': True, 'CONDITION': 'goals'}",
                   "NOTIFICATION['RENOTIFICATION_DELAY_SECONDS'] must be defined in "
                   "'spotwatch.cfg'."},
        cCheckCase{"NotificationNotMap", {}, "NOTIFICATION = 'goals'",
                   "NOTIFICATION in 'spotwatch.cfg' must be a map."},
        cCheckCase{"ThresholdMissing", {}, "HIGH_WPM = {'ACTION': 'warn'}",
                   "HIGH_WPM['THRESHOLD'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"ToleranceMissing", {}, "OFF_FREQUENCY = {'ACTION': 'warn'}",
                   "OFF_FREQUENCY['TOLERANCE'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"ToleranceNotNumber", {}, "OFF_FREQUENCY = {'ACTION': 'warn', 'TOLERANCE': 'x'}",
                   "OFF_FREQUENCY['TOLERANCE'] in 'spotwatch.cfg' must be a number."},
        cCheckCase{"LogFileMissing", {"LOG_FILE"}, "", "LOG_FILE must be defined in 'spotwatch.cfg'."},
        cCheckCase{"LogFileEnabledMissing", {},
                   "LOG_FILE = {'FILE_NAME': 'x', 'DELETE_ON_STARTUP': False}",
                   "LOG_FILE['ENABLED'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"LogFileDeleteMissing", {}, "LOG_FILE = {'ENABLED': False, 'FILE_NAME': 'x'}",
                   "LOG_FILE['DELETE_ON_STARTUP'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"LogFileNameMissingWhenEnabled", {},
                   "LOG_FILE = {'ENABLED': True, 'DELETE_ON_STARTUP': False}",
                   "LOG_FILE['FILE_NAME'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"LogFileNameMissingWhenDeleting", {},
                   "LOG_FILE = {'ENABLED': False, 'DELETE_ON_STARTUP': True}",
                   "LOG_FILE['FILE_NAME'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"LogFileNameNotNeededWhenUnused", {},
                   "LOG_FILE = {'ENABLED': False, 'DELETE_ON_STARTUP': False}", ""},
        cCheckCase{"SkedMissing", {"SKED"}, "", "SKED must be defined in 'spotwatch.cfg'."},
        cCheckCase{"SkedEnabledMissing", {}, "SKED = {'CHECK_SECONDS': 60}",
                   "SKED['ENABLED'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"SkedSecondsMissingWhenEnabled", {}, "SKED = {'ENABLED': True}",
                   "SKED['CHECK_SECONDS'] must be defined in 'spotwatch.cfg'."},
        cCheckCase{"SkedSecondsNotNeededWhenDisabled", {}, "SKED = {'ENABLED': False}", ""}),
    [](const testing::TestParamInfo<cCheckCase>& Info) { return Info.param.Name; });

// Three written pieces give three entries, in the same order and with the repeated "goals" kept.
TEST(WatchChecksValuesTest, BeepConditionIsLowerCasedPieces) {
  cSettings S;
  S.File = Parsed(MakeFile({}, Notification("Goals,FRIENDS,goals")));
  std::vector<std::string> Beep;
  // Passes the vector along so that RunChecks can hand back what WatchChecks returned.
  ASSERT_EQ(RunChecks(S, true, &Beep).Status, -1);
  EXPECT_EQ(Beep, (std::vector<std::string>{"goals", "friends", "goals"}));
}

// Uses values unlike those of GoodFile where it can, so a setting that was not read from the added
// statements would show.
TEST(WatchChecksValuesTest, FillsTheWatchingEntries) {
  cSettings S;
  S.File = Parsed(MakeFile(
      {}, "NOTIFICATION = {'ENABLED': 0, 'CONDITION': 'friends', "
          "'RENOTIFICATION_DELAY_SECONDS': 2.5}\n"
          "LOG_FILE = {'ENABLED': False, 'FILE_NAME': 'spots.txt', 'DELETE_ON_STARTUP': 'yes'}\n"));
  ASSERT_EQ(RunChecks(S, true).Status, -1);
  EXPECT_FALSE(S.NOTIFICATION.ENABLED);
  EXPECT_EQ(S.NOTIFICATION.CONDITION, "friends");
  // A fraction must survive, which it would not if the delay were read as a whole number.
  EXPECT_EQ(S.NOTIFICATION.RENOTIFICATION_DELAY_SECONDS, 2.5);
  // This number and the next come from the maps in GoodFile whose ACTION the file checks had
  // already read.
  EXPECT_EQ(S.HIGH_WPM.THRESHOLD, 35);
  EXPECT_EQ(S.OFF_FREQUENCY.TOLERANCE, 0.5);
  EXPECT_EQ(S.SPOTTER_RADIUS, 150);
  // Writing is off but deleting is on, and that alone is enough for the file name to be read.
  EXPECT_FALSE(S.LOG_FILE.ENABLED);
  EXPECT_TRUE(S.LOG_FILE.DELETE_ON_STARTUP);
  EXPECT_EQ(S.LOG_FILE.FILE_NAME, "spots.txt");
  EXPECT_TRUE(S.SKED.ENABLED);
  EXPECT_EQ(S.SKED.CHECK_SECONDS, 60);
}

// Calls the two checks itself instead of using RunChecks, because the values must be set between
// them.
TEST(WatchChecksValuesTest, CommandLineStandsInForGridAndRadius) {
  // As after -m FN31 -r 100 with a file lacking both.
  cSettings S;
  S.File = Parsed(MakeFile({"MY_GRIDSQUARE", "SPOTTER_RADIUS"}, ""));
  std::ostringstream Out;
  // Passes although square and radius are both missing, as only watching needs them.
  FileChecks(S, Out);
  // Set after the file checks: set earlier, it would be overwritten whenever the file has a square
  // of its own.
  S.MY_GRIDSQUARE = "FN31";
  S.SPOTTER_RADIUS = 100;
  // A failed check would throw cExit, so getting through without an exception means that it
  // passed.
  EXPECT_NO_THROW(WatchChecks(S, Out));
  EXPECT_EQ(Out.str(), "");
  EXPECT_EQ(S.SPOTTER_RADIUS, 100);

  // -r also wins over a decimal radius in the file.
  cSettings T;
  // Refused when it comes from the file, as the RadiusWithZeroFraction row shows. It passes here
  // only because a radius that is already set keeps the file's from being read.
  T.File = Parsed(MakeFile({}, "SPOTTER_RADIUS = 150.0"));
  FileChecks(T, Out);
  T.SPOTTER_RADIUS = 150;
  EXPECT_NO_THROW(WatchChecks(T, Out));
  // Both halves print to the same stream, so this covers the second pair of checks as well.
  EXPECT_EQ(Out.str(), "");
}

// Reading "spotwatch.cfg" from the working directory.
class ReadConfigFileTest : public testing::Test {
 protected:
  // ReadConfigFile opens a bare file name, so the test has to move into a folder of its own. The
  // old folder is noted before the move, as it could not be found afterwards.
  void SetUp() override {
    Home = std::filesystem::current_path();
    Dir = testing_support::MakeTempFolder("spotwatch-settings-");
    std::filesystem::current_path(Dir);
  }
  // Leaves the folder before deleting it, since Windows does not remove a folder that is some
  // process's working directory. Going back also matters for later tests, because the working
  // directory belongs to the whole process.
  void TearDown() override {
    std::filesystem::current_path(Home);
    std::filesystem::remove_all(Dir);
  }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before Read opens the file.
  void Write(const std::string& Text) { std::ofstream(Dir / "spotwatch.cfg") << Text; }

  // Does for the reader what RunChecks does for the checks: an exit becomes a status, and -1 means
  // the file was read.
  cOutcome Read(cSettings& S) {
    std::ostringstream Out;
    cOutcome R;
    try {
      ReadConfigFile(S, Out);
    } catch (const cExit& E) {
      R.Status = E.Status;
    }
    R.Printed = Out.str();
    return R;
  }

  // Home is where the process was before the test; Dir is the temporary folder, deleted with all
  // it holds.
  std::filesystem::path Home, Dir;
};

// The folder is fresh and nothing was written to it. Status 1 sets a file that cannot be opened
// apart from one that cannot be understood, which gives 16.
TEST_F(ReadConfigFileTest, MissingFileEndsWithStatusOne) {
  cSettings S;
  cOutcome R = Read(S);
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Printed, "Unable to open configuration file 'spotwatch.cfg'.\n");
}

// On Linux a folder can be opened like a file and only reading it fails, so the reader has to
// notice that as well and give the same message.
TEST_F(ReadConfigFileTest, FolderInsteadOfFileEndsWithStatusOne) {
  std::filesystem::create_directory(Dir / "spotwatch.cfg");
  cSettings S;
  cOutcome R = Read(S);
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Printed, "Unable to open configuration file 'spotwatch.cfg'.\n");
}

TEST_F(ReadConfigFileTest, SyntaxErrorNamesTheLine) {
  Write("GOALS = 'C'\nTARGETS = C\n");
  cSettings S;
  cOutcome R = Read(S);
  EXPECT_EQ(R.Status, 16);
  EXPECT_EQ(R.Printed, "Error in 'spotwatch.cfg' at line 2: unknown value.\n");
}

TEST_F(ReadConfigFileTest, ReadsTheStatements) {
  // Windows line ends, a map that runs over two lines and a comma before its closing brace must
  // all be accepted. TARGETS is missing, which the reader does not mind: required keys are left to
  // FileChecks.
  Write("GOALS = 'C'\r\nHIGH_WPM = {'ACTION': 'warn',\r\n}\r\n");
  cSettings S;
  cOutcome R = Read(S);
  EXPECT_EQ(R.Status, -1);
  EXPECT_EQ(R.Printed, "");
  EXPECT_TRUE(S.File.Has("GOALS"));
  // A null here would mean that the statement was lost or stored as something other than a map.
  ASSERT_NE(S.File.FindMap("HIGH_WPM"), nullptr);
}

}  // namespace
