
/*
 * Checks what the spot filter prints, rings, logs and remembers, by feeding it hand-built relay
 * lines against a small made-up club and a clock that moves only when told. The fixture fills the
 * settings, members and spotter directory, then writes a contact log to a temporary folder and
 * builds the filter there. Most tests pass one line to HandleSpot and compare the captured output;
 * others call HandleNotification directly or push several lines through RawData. Filter, output
 * stream and clock are shared within a test, so a showing affects later ones until the clock
 * advances, the notifications are cleared or the filter is rebuilt.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "RBN/rbn_filter.h"
#include "awards/qso.h"
#include "base/context.h"
#include "base/display.h"
#include "base/helpers.h"
#include "events/socket_loop.h"
#include "refdata/qvra.h"
#include "refdata/spotters.h"
#include "testing/portable.h"

namespace {

// Works by calendar arithmetic in UTC, so the machine's time zone cannot shift the dates expected
// in the spot log.
double UtcSeconds(int Year, unsigned Month, unsigned Day, int Hour) {
  using namespace std::chrono;
  auto Moment = sys_days{year{Year} / month{Month} / day{Day}} + hours{Hour};
  return static_cast<double>(duration_cast<seconds>(Moment.time_since_epoch()).count());
}

// A relay line with the given fields, in the relay's columns.
std::string SpotLine(const std::string& Spotter, double Frequency, const std::string& Call,
                     int Wpm = 20, const std::string& Zulu = "1200Z", int Signal = 15) {
  // The spotter with its mark and the frequency share the 18 columns 6-23. "NEAR1-#:" takes 8 and
  // "14050.0" takes 7, leaving 3 blanks. Together they must not exceed 18, because the unsigned
  // subtraction below would wrap to a huge count.
  std::string Head = Spotter + "-#:";
  std::string Freq = fmt::format("{:.2f}", Frequency);
  // Drops at most one zero, so 14050.0 becomes "14050.0" while 14050.06 keeps both decimals for
  // the rounding case.
  if (Freq.back() == '0') Freq.pop_back();
  // The widths match the parser's columns: callsign from 26, mode from 41, signal 47-48, speed
  // 53-55, type from 62 and time 70-74. The callsign is padded to 15, but the parser reads only
  // its first nine columns.
  std::string Line =
      "DX de " + Head + std::string(18 - Head.size() - Freq.size(), ' ') + Freq +
      fmt::format("  {:<15}CW    {:>2} dB {:>3} WPM  CQ      {}", Call, Signal, Wpm, Zulu);
  // The parser rejects any other length, and a rejected line prints nothing. Without this check, a
  // badly built line could satisfy a case that expects silence.
  EXPECT_EQ(Line.size(), 75u) << Line;
  return Line;
}

// One row of the RBN status page.
std::string StatusRow(const std::string& Call, const std::string& Grid) {
  return "<tr class=\"online24h online7d total\"><td class=\"call\"><a href=\"/dxsd1.php?f=0&c=" +
         Call + "&t=dx\" target=\"_blank\">" + Call +
         "</a></td>\n  <td><a href=\"/x?b=20\">20m</a></td>\n  <td>" + Grid +
         "</td><td>online</td></tr>\n";
}

// ADIF fields are read by their stated length, so the callsign's is computed. The date's is fixed
// at 8 and Date must be yyyymmdd.
std::string AdifContact(const std::string& Call, const std::string& Date) {
  return fmt::format("<CALL:{}>{} <QSO_DATE:8>{} <TIME_ON:4>1200 <MODE:2>CW <EOR>\n", Call.size(),
                     Call, Date);
}

// A small club around the user K1ME (who holds no award yet), in a working
// folder of its own:
//   W1NEED  needs the user and is needed (no C, not worked);
//   W2HASC  holds C and is needed for C;
//   W3DONE  holds C and was worked: nobody needs anybody;
//   W4FRND  like W3DONE, and a friend;
//   W5EXCL  needed, and excluded;
//   KA1LONG needed, with a callsign longer than the callsign column.
// Spotter NEAR1 is 69 miles away and nearby; NEAR2 is nearby but not in the
// directory; FAR1 is 690 miles away.
class SpotFilterTest : public ::testing::Test {
 protected:
  // Sets only what lives in memory. Whatever reads or writes files by relative name waits for
  // SetUp, when the temporary folder is current.
  SpotFilterTest() {
    cSettings& S = Ctx.Settings;
    S.MY_CALLSIGN = "K1ME";
    S.ADI_FILE = "log.adi";
    S.BANDS = {40, 30, 20};
    S.US_STATES = Split(BuiltInUsStates);
    S.Levels = {{"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
    S.Q5Z_YEAR = 2024;
    S.GOALS = {"C", "Q5Z"};
    S.TARGETS = {"C"};
    S.EXCLUSIONS = {"W5EXCL"};
    S.FRIENDS = {"W4FRND", "Q5Z/9"};
    // The threshold itself counts as fast: 29 WPM passes without remark, 30 is warned of.
    S.HIGH_WPM = {"warn", 30};
    // With a tolerance of 5, 14050.0 passes and 14030.0 is warned of; the case that raises it to
    // 20 lets 14030.0 through.
    S.OFF_FREQUENCY = {"warn", 5};
    S.NOTIFICATION = {true, "goals,targets,friends", 600};
    S.LOG_FILE = {true, "spots.log", false};
    // The conditions already split into a list. The bell test replaces this list alone and leaves
    // the text in NOTIFICATION as it is.
    Ctx.BeepCondition = {"goals", "targets", "friends"};
    Ctx.SPOTTERS_NEARBY = {"NEAR1", "NEAR2"};
    Ctx.QVRA = &Club;
    Ctx.Spotters = &Spotters;
    Ctx.Display = std::make_unique<cDisplay>(Ctx.StateMachines, Clock, S, Out);
    // Home is JJ00. In the locator grid JJ01 lies one degree of latitude north of it and JK00 ten
    // degrees, which gives the 69 and 690 miles. NEAR2 gets no row, so its spots show no distance.
    Spotters.ReadStatusPage(
        "<table>\n" + StatusRow("NEAR1", "JJ01") + StatusRow("FAR1", "JK00") + "</table>\n",
        "JJ00");
    Member("K1ME", "1000", "");
    Member("W1NEED", "2000", "");
    Member("W2HASC", "2100", "20150101000000");
    Member("W3DONE", "3000", "20150101000000");
    Member("W4FRND", "4000", "20150101000000");
    Member("W5EXCL", "5000", "");
    Member("KA1LONG", "6000", "");
  }

  // The order matters: the old folder is noted before it is left, the log exists before the
  // contacts are read, and the contacts are in the context before the filter is built.
  void SetUp() override {
    Dir = testing_support::MakeTempFolder("spot_filter_");
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    // The stream is a temporary, closed at the end of this statement, so the log is complete on
    // disk when it is read below.
    std::ofstream("log.adi") << "log\n<EOH>\n" + AdifContact("W3DONE", "20230101") +
                                    AdifContact("W4FRND", "20230101");
    QSO = std::make_unique<cQSO>(Ctx);
    Ctx.QSOs = QSO.get();
    QSO->GetGoalQSOs();
    Filter = std::make_unique<cRBN_Filter>(Ctx, Loop, "K1ME", "QVRA");
    // Discards whatever the setup printed, so a test compares only its own output.
    Out.str("");
  }

  // The filter goes before the contacts it was built over, and the folder is left before it is
  // removed, since some systems refuse to delete the current one.
  void TearDown() override {
    Filter.reset();
    QSO.reset();
    std::filesystem::current_path(Previous);
    std::filesystem::remove_all(Dir);
  }

  // An empty C means the member does not hold that award; otherwise it is the date it was earned,
  // as yyyymmddhhmmss.
  void Member(const std::string& Call, const std::string& Number, const std::string& C) {
    Club.Members[Call] = MemberEntry{"Pat", Number, "MA", "20100101000000", C, "", "", "", Call};
  }

  // What one line makes the filter print; the output is taken away.
  std::string Handle(const std::string& Line) {
    // Goes past the line framing of RawData, so Line carries no CR LF.
    Filter->HandleSpot(Line);
    std::string Printed = Out.str();
    Out.str("");
    return Printed;
  }

  // A missing file reads as "", which is how the cases see that nothing was logged. Binary mode
  // keeps line ends as they were written.
  std::string SpotLog() const {
    std::ifstream F("spots.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
  }

  // Expected lines take the member text from the same club data, so these tests check where it
  // stands, not its format.
  std::string Info(const std::string& Call) const { return Club.BuildMemberInfo(Call); }

  // Declaration order is construction order: the context takes the streams and the clock, and the
  // loop takes the context's state machines, so each must follow what it refers to.
  std::ostringstream Out, Err;
  std::istringstream In;
  cFakeClock Clock{UtcSeconds(2024, 3, 15, 12)};
  cContext Ctx{Out, Err, In, Clock};
  cSocketLoop Loop{Ctx.StateMachines, Clock};
  cQVRA Club{Clock};
  cSpotters Spotters;
  std::unique_ptr<cQSO> QSO;
  std::unique_ptr<cRBN_Filter> Filter;
  std::filesystem::path Dir, Previous;
};

// Adjust changes the settings before the case's filter is built. Bell is separate from Shown
// because a line can appear silently, as the user's own call does.
struct cSpotCase {
  std::string Name;
  std::function<void(cSettings&)> Adjust;
  std::string Line;
  std::string Shown;  // the line without the bell, "" when nothing is shown
  bool Bell;
};

// Member information stands between the callsign column and " on "; the
// cases write it as "@".
TEST_F(SpotFilterTest, DecidesWhatIsShownAndHow) {
  auto Keep = [](cSettings&) {};
  const std::string Need = "YOU need them for C; THEY need you for C";
  const cSpotCase Cases[] = {
      {"NeededByANearbySpotter", Keep, SpotLine("NEAR1", 14050.0, "W1NEED"),
       "1200Z+W1NEED @ on  14050.0 by NEAR1(69mi, 15dB); " + Need, true},
      {"NeededByAFarSpotter", Keep, SpotLine("FAR1", 14050.0, "W1NEED"), "", false},
      {"NearbySpotterNotInTheDirectory", Keep, SpotLine("NEAR2", 14050.0, "W1NEED"),
       "1200Z+W1NEED @ on  14050.0 by NEAR2(15dB); " + Need, true},
      {"Kilometres", [](cSettings& S) { S.DISTANCE_UNITS = "km"; },
       SpotLine("NEAR1", 14050.0, "W1NEED", 20, "1200Z", 7),
       "1200Z+W1NEED @ on  14050.0 by NEAR1(111km, 7dB); " + Need, true},
      {"OnlyNeeded", Keep, SpotLine("NEAR1", 7055.0, "W2HASC"),
       "1200Z+W2HASC @ on   7055.0 by NEAR1(69mi, 15dB); YOU need them for C", true},
      {"PortableCallResolved", Keep, SpotLine("NEAR1", 14050.0, "W1NEED/P"),
       "1200Z+W1NEED @ on  14050.0 by NEAR1(69mi, 15dB); " + Need, true},
      {"NeitherNeededNorNeeding", Keep, SpotLine("NEAR1", 14050.0, "W3DONE"), "", false},
      {"FriendHeardAnywhere", Keep, SpotLine("FAR1", 14050.0, "W4FRND"),
       "1200Z+W4FRND @ on  14050.0 friend", true},
      {"FriendNearby", Keep, SpotLine("NEAR1", 14050.0, "W4FRND"),
       "1200Z+W4FRND @ on  14050.0 by NEAR1(69mi, 15dB); friend", true},
      {"OwnCallFarAway", Keep, SpotLine("FAR1", 14050.0, "K1ME"),
       "1200Z+K1ME   @ on  14050.0 by FAR1(690mi, 15dB); (you)", false},
      {"Excluded", Keep, SpotLine("NEAR1", 14050.0, "W5EXCL"), "", false},
      {"NoMember", Keep, SpotLine("NEAR1", 14050.0, "N9ZZZ"), "", false},
      {"NotOnTheUsersBands", Keep, SpotLine("NEAR1", 21050.0, "W1NEED"), "", false},
      {"OffFrequencyWarned", Keep, SpotLine("NEAR1", 14030.0, "W1NEED"),
       "1200Z+W1NEED @ on  14030.0 by NEAR1(69mi, 15dB); OFF QVRA FREQUENCY!; " + Need, true},
      {"OffFrequencySuppressed", [](cSettings& S) { S.OFF_FREQUENCY.ACTION = "suppress"; },
       SpotLine("NEAR1", 14030.0, "W1NEED"), "", false},
      {"OwnCallOffFrequencySuppressed", [](cSettings& S) { S.OFF_FREQUENCY.ACTION = "suppress"; },
       SpotLine("FAR1", 14030.0, "K1ME"), "", false},
      {"WithinTolerance", [](cSettings& S) { S.OFF_FREQUENCY.TOLERANCE = 20; },
       SpotLine("NEAR1", 14030.0, "W1NEED"),
       "1200Z+W1NEED @ on  14030.0 by NEAR1(69mi, 15dB); " + Need, true},
      {"SpeedBelowThreshold", Keep, SpotLine("NEAR1", 14050.0, "W1NEED", 29),
       "1200Z+W1NEED @ on  14050.0 by NEAR1(69mi, 15dB); " + Need, true},
      {"SpeedAtThresholdWarned", Keep, SpotLine("NEAR1", 14050.0, "W1NEED", 30),
       "1200Z+W1NEED @ on  14050.0 by NEAR1(69mi, 15dB); 30 WPM!; " + Need, true},
      {"SpeedAtThresholdSuppressed", [](cSettings& S) { S.HIGH_WPM.ACTION = "suppress"; },
       SpotLine("NEAR1", 14050.0, "W1NEED", 30), "", false},
      {"SpeedAlwaysDisplayed", [](cSettings& S) { S.HIGH_WPM.ACTION = "always-display"; },
       SpotLine("NEAR1", 14050.0, "W1NEED", 45),
       "1200Z+W1NEED @ on  14050.0 by NEAR1(69mi, 15dB); 45 WPM; " + Need, true},
      {"EveryItemInOrder",
       [](cSettings& S) {
         S.HIGH_WPM.ACTION = "always-display";
         S.FRIENDS = {"K1ME"};
       },
       SpotLine("NEAR1", 7030.0, "K1ME", 12, "0001Z"),
       "0001Z+K1ME   @ on   7030.0 by NEAR1(69mi, 15dB); (you); OFF QVRA FREQUENCY!; 12 WPM; "
       "friend",
       true},
      {"LongCallsignNotCut", Keep, SpotLine("NEAR1", 10120.0, "KA1LONG"),
       "1200Z+KA1LONG @ on  10120.0 by NEAR1(69mi, 15dB); " + Need, true},
      {"FrequencyRoundedToOneDecimal", Keep, SpotLine("NEAR1", 14050.06, "W1NEED"),
       "1200Z+W1NEED @ on  14050.1 by NEAR1(69mi, 15dB); " + Need, true},
      {"SpecialEventNeededOnItsBand", Keep, SpotLine("NEAR1", 14050.0, "Q5Z/3"),
       "1200Z+Q5Z/3 on 14050.0 by NEAR1(69mi, 15dB); YOU need them for Q5Z/3 (20m)", true},
      {"SpecialEventInLowerCaseIsNoStation", Keep, SpotLine("NEAR1", 7055.0, "q5z/kh6"), "", false},
      {"SpecialEventUpperCaseOnBand", Keep, SpotLine("NEAR1", 7055.0, "Q5Z/kh6"),
       "1200Z+Q5Z/KH6 on 7055.0 by NEAR1(69mi, 15dB); YOU need them for Q5Z/KH6 (40m)", true},
      // On the user's 40 m band, but above the special-event table's 40 m.
      {"SpecialEventOutsideTheTableBands", Keep, SpotLine("NEAR1", 7125.0, "Q5Z/3"), "", false},
      {"SpecialEventWorkedOnThatBand", Keep, SpotLine("NEAR1", 14050.0, "Q5Z/7"), "", false},
      {"SpecialEventWorkedOnAnotherBand", Keep, SpotLine("NEAR1", 7055.0, "Q5Z/7"),
       "1200Z+Q5Z/7 on 7055.0 by NEAR1(69mi, 15dB); YOU need them for Q5Z/7 (40m)", true},
      {"SpecialEventWithoutSuffix", Keep, SpotLine("NEAR1", 14050.0, "Q5Z"), "", false},
      {"SpecialEventNotAGoal", [](cSettings& S) { S.GOALS = {"C"}; },
       SpotLine("NEAR1", 14050.0, "Q5Z/3"), "", false},
      // The friend item looks for "Q5Z" among the friends, the bell for the
      // station with its suffix.
      {"SpecialEventFriendItem",
       [](cSettings& S) {
         // With the Q5Z goal taken away and a far spotter, friendship is the only reason left to
         // show the line.
         S.FRIENDS = {"Q5Z"};
         S.GOALS = {"C"};
       },
       SpotLine("FAR1", 14050.0, "Q5Z/4"), "1200Z+Q5Z/4 on 14050.0 friend", false},
      {"SpecialEventFriendBell",
       [](cSettings& S) {
         S.FRIENDS = {"Q5Z", "Q5Z/4"};
         S.GOALS = {"C"};
       },
       SpotLine("FAR1", 14050.0, "Q5Z/4"), "1200Z+Q5Z/4 on 14050.0 friend", true},
  };
  for (const cSpotCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    cSettings Saved = Ctx.Settings;
    C.Adjust(Ctx.Settings);
    // Built after the settings are adjusted, and with empty memories: otherwise a callsign from an
    // earlier case would show " " instead of "+", and LastSpotted would hold more than one entry.
    Filter = std::make_unique<cRBN_Filter>(Ctx, Loop, "K1ME", "QVRA");
    // Marks Q5Z/7 as worked on 20 m only, so its spot at 14050.0 stays silent while the one at
    // 7055.0 is still needed.
    QSO->ContactsForQ5Z["7"][20] = "Q5Z/7";
    std::filesystem::remove("spots.log");
    std::string Printed = Handle(C.Line);
    std::string Want = C.Shown;
    size_t At = Want.find('@');
    if (At != std::string::npos) {
      // The time and the flag fill positions 0-5, so the callsign starts at 6 and ends at the next
      // blank. In "1200Z+K1ME   @" that gives "K1ME", and the padding before "@" stays in the
      // expected text.
      std::string Call = Want.substr(6, Want.find(' ', 6) - 6);
      Want.replace(At, 1, Info(Call));
    }
    // A spot that is not shown must leave no trace: no output, no log line and no last-spotted
    // entry.
    if (Want.empty()) {
      EXPECT_EQ(Printed, "");
      EXPECT_EQ(SpotLog(), "");
      EXPECT_TRUE(Filter->LastSpotted.empty());
    } else {
      // The bell goes to the screen alone; the log has the same text with the clock's UTC date in
      // front.
      EXPECT_EQ(Printed, (C.Bell ? "\a" : "") + Want + "\n");
      EXPECT_EQ(SpotLog(), "2024-03-15 " + Want + "\n");
      EXPECT_EQ(Filter->LastSpotted.size(), 1u);
    }
    Ctx.Settings = Saved;
  }
}

// What the band map hears of a spot is what its line shows; a spot not
// shown is not heard.
TEST_F(SpotFilterTest, AnObserverHearsTheFactsOfEachShownSpot) {
  struct cHeard : cWatchObserver {
    std::vector<cSpotFacts> Spots;
    void Spotted(const cSpotFacts& Spot) override { Spots.push_back(Spot); }
    void SkedPolled(const std::vector<cSkedMember>&) override {}
    void Refreshed() override {}
  } Heard;
  Ctx.Observer = &Heard;
  EXPECT_EQ(Handle(SpotLine("FAR1", 14050.0, "W1NEED")), "");
  Handle(SpotLine("NEAR1", 14030.0, "W1NEED", 30, "1201Z", 17));
  Handle(SpotLine("FAR1", 7055.0, "W4FRND"));
  // Cleared before the ASSERT, which may leave the test early, so the context does not keep the
  // address of a local object.
  Ctx.Observer = nullptr;
  ASSERT_EQ(Heard.Spots.size(), 2u);

  const cSpotFacts& Needed = Heard.Spots[0];
  EXPECT_EQ(Needed.CallSign, "W1NEED");
  EXPECT_EQ(Needed.MemberInfo, Info("W1NEED"));
  EXPECT_EQ(Needed.Zulu, "1201Z");
  EXPECT_EQ(Needed.Frequency, 14030.0);
  EXPECT_EQ(Needed.Spotter, "NEAR1");
  EXPECT_TRUE(Needed.Nearby);
  EXPECT_EQ(Needed.Distance, 69);
  EXPECT_EQ(Needed.dB, 17);
  EXPECT_EQ(Needed.WPM, 30);
  EXPECT_TRUE(Needed.OffFrequency);
  EXPECT_TRUE(Needed.Fast);
  EXPECT_FALSE(Needed.Friend);
  EXPECT_EQ(Needed.Goals, std::vector<std::string>{"C"});
  EXPECT_EQ(Needed.Targets, std::vector<std::string>{"C"});

  const cSpotFacts& Friend = Heard.Spots[1];
  EXPECT_TRUE(Friend.Friend);
  EXPECT_FALSE(Friend.Nearby);
  // FAR1 is in the directory, yet no distance is reported, just as the printed line of a far
  // friend names no spotter.
  EXPECT_FALSE(Friend.Distance);
  EXPECT_FALSE(Friend.OffFrequency);
  EXPECT_TRUE(Friend.Goals.empty());
  EXPECT_TRUE(Friend.Targets.empty());
}

// When, on the monotonic clock: the wall clock set back an hour (a machine
// reaching a time server) changes no age.
TEST_F(SpotFilterTest, RemembersWhereAndWhenAStationWasLastShown) {
  Handle(SpotLine("NEAR1", 14050.0, "W1NEED/P"));
  Clock.Advance(30);
  Clock.StepWall(-3600);
  Handle(SpotLine("NEAR1", 7055.5, "W1NEED"));
  Handle(SpotLine("NEAR1", 14050.0, "Q5Z/3"));
  // Three showings make two entries: "W1NEED/P" and "W1NEED" share one, where the later frequency
  // replaces the earlier, and Q5Z/3 is kept under "Q5Z" without its suffix.
  ASSERT_EQ(Filter->LastSpotted.size(), 2u);
  EXPECT_EQ(Filter->LastSpotted["W1NEED"].fFrequency, 7055.5);
  EXPECT_EQ(Filter->LastSpotted["W1NEED"].Time, Clock.Monotonic());
  EXPECT_EQ(Filter->LastSpotted.count("Q5Z"), 1u);
}

TEST_F(SpotFilterTest, AStationIsAnnouncedAgainOnlyAfterTheDelay) {
  const std::string Line = SpotLine("NEAR1", 14050.0, "W1NEED");
  // The flag follows the five characters of the time, at index 5, or at 6 when a bell comes first.
  // If nothing was printed, substr throws and the test fails instead of reporting a blank.
  auto Flag = [&] {
    std::string Printed = Handle(Line);
    bool Bell = !Printed.empty() && Printed[0] == '\a';
    return (Bell ? "bell " : "") + Printed.substr(Bell ? 6 : 5, 1);
  };
  EXPECT_EQ(Flag(), "bell +");
  Clock.Advance(500);
  EXPECT_EQ(Flag(), " ");
  // Showings inside the delay do not extend it.
  Clock.Advance(100);
  EXPECT_EQ(Flag(), " ");  // exactly at the end of the delay
  Clock.Advance(0.5);
  // 600.5 seconds after the first showing. Had the showing at 500 restarted the delay, it would
  // run to 1100 and this one would be blank.
  EXPECT_EQ(Flag(), "bell +");
  // Every special-event station has a delay of its own.
  EXPECT_EQ(Handle(SpotLine("NEAR1", 14050.0, "Q5Z/3")).substr(0, 7), "\a1200Z+");
  EXPECT_EQ(Handle(SpotLine("NEAR1", 14050.0, "Q5Z/4")).substr(0, 7), "\a1200Z+");
  EXPECT_EQ(Handle(SpotLine("NEAR1", 14050.0, "Q5Z/3")).substr(0, 6), "1200Z ");
}

// Goals and Targets go straight to HandleNotification, so the club's awards play no part; only
// friendship is looked up, by Key.
struct cBellCase {
  std::string Name;
  bool Enabled;
  std::vector<std::string> Conditions;
  std::vector<std::string> Goals, Targets;
  std::string Key;
  bool Bell;
};

TEST_F(SpotFilterTest, TheBellRingsForTheChosenConditionsOnly) {
  const cBellCase Cases[] = {
      {"GoalsRing", true, {"goals"}, {"C"}, {}, "W1NEED", true},
      {"TargetsRing", true, {"targets"}, {}, {"C"}, "W1NEED", true},
      {"FriendsRing", true, {"friends"}, {}, {}, "W4FRND", true},
      {"GoalsWithoutCondition", true, {"targets", "friends"}, {"C"}, {}, "W1NEED", false},
      {"TargetsWithoutCondition", true, {"goals", "friends"}, {}, {"C"}, "W1NEED", false},
      {"FriendWithoutCondition", true, {"goals", "targets"}, {}, {}, "W4FRND", false},
      {"NoFriendNoLists", true, {"goals", "targets", "friends"}, {}, {}, "W1NEED", false},
      {"Disabled", false, {"goals", "targets", "friends"}, {"C"}, {"C"}, "W4FRND", false},
  };
  for (const cBellCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Ctx.Settings.NOTIFICATION.ENABLED = C.Enabled;
    Ctx.BeepCondition = C.Conditions;
    // The clock stands still between cases, so a repeated key such as W1NEED would otherwise count
    // as already announced and return " ".
    Filter->Notified.clear();
    Out.str("");
    // The first showing is marked whether or not the bell rings.
    EXPECT_EQ(Filter->HandleNotification(C.Key, C.Goals, C.Targets), "+");
    EXPECT_EQ(Out.str(), C.Bell ? "\a" : "");
    // The delay is recorded even when the bell is disabled. A missing key would be created here as
    // 0 and fail the comparison.
    EXPECT_EQ(Filter->Notified[C.Key], Clock.Now() + 600);
  }
}

// A runs out at 600 seconds and B at 900. The showing of C at 601 does the forgetting, so A goes
// and B stays. Looking up with count avoids inserting the key being tested.
TEST_F(SpotFilterTest, ExpiredKeysAreForgotten) {
  Filter->HandleNotification("A", {}, {});
  Clock.Advance(300);
  Filter->HandleNotification("B", {}, {});
  Clock.Advance(301);
  Filter->HandleNotification("C", {}, {});
  EXPECT_EQ(Filter->Notified.count("A"), 0u);
  EXPECT_EQ(Filter->Notified.count("B"), 1u);
}

TEST_F(SpotFilterTest, LinesOfOneReadAreHandledInOrderAndEchoedWhenVerbose) {
  Ctx.Settings.VERBOSE = true;
  const std::string A = SpotLine("NEAR1", 14050.0, "W1NEED");
  const std::string B = SpotLine("FAR1", 14050.0, "W4FRND", 20, "1201Z");
  // Both lines arrive in one read. Each echo, indented by three blanks, must come directly before
  // its own spot, which shows that the first line is finished before the second is begun.
  Filter->RawData(A + "\r\n" + B + "\r\n");
  EXPECT_EQ(Out.str(), "   " + A + "\n\a1200Z+W1NEED " + Info("W1NEED") +
                           " on  14050.0 by NEAR1(69mi, 15dB); YOU need them for C; THEY need "
                           "you for C\n   " +
                           B + "\n\a1201Z+W4FRND " + Info("W4FRND") + " on  14050.0 friend\n");
}

}  // namespace
