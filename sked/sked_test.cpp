#include "sked/sked.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "RBN/rbn_filter.h"
#include "events/socket_loop.h"
#include "testing/awards_fixture.h"
#include "testing/loopback_server.h"

namespace {

TEST(FindStatusStation, ReadsTheStationAndTheNumberAfterIt) {
  struct {
    const char* Status;
    const char* Suffix;  // "" when no station is named
    bool HasNumber;
    double Frequency;  // 0 when the number is no frequency
  } Cases[] = {
      {"Q5Z/EU on 14.055 now", "EU", true, 14055},
      {"q5z-7 7055", "7", true, 7055},
      {"Q5Z/3 on 7.0", "3", true, 7.0},
      {"Q5Z/3 on 160", "3", true, 0},
      {"Q5Z/KH6 QRV soon", "KH6", false, 0},
      {"Q5Z/10 on 14.050", "1", true, 14050},   // a digit after the suffix is not part of it
      {"Q5Z/ 3 on 7055", "", false, 0},          // a space after the separator
      {"Q5Z/XY then Q5Z/NA 3.530", "NA", true, 3530},
      {"Q5Z/4 at 7.0555", "4", true, 7055.5},    // MHz with more than three decimals
      {"Q5Z/4 at 114.050", "4", true, 114.05},   // three digits before the point: kHz
      {"Q5Z/5 a14 x7.055", "5", true, 0},        // "055" after the point is the first free number
      {"Q5Z/6 on 1830", "6", true, 1830},
      {"no station\nQ5Z/2 7055", "", false, 0},  // only the first line counts
      {"Q5Z/8\n14.050", "8", false, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Status);
    auto Found = FindStatusStation(C.Status);
    if (*C.Suffix == '\0') {
      EXPECT_FALSE(Found);
      continue;
    }
    ASSERT_TRUE(Found);
    EXPECT_EQ(Found->Suffix, C.Suffix);
    EXPECT_EQ(Found->HasNumber, C.HasNumber);
    if (C.Frequency == 0) {
      EXPECT_FALSE(Found->Frequency);
    } else {
      ASSERT_TRUE(Found->Frequency);
      EXPECT_DOUBLE_EQ(*Found->Frequency, C.Frequency);
    }
  }
}

TEST(FrequencyText, ShortestTextWithADecimalPoint) {
  EXPECT_EQ(FrequencyText(14050.0), "14050.0");
  EXPECT_EQ(FrequencyText(7055.5), "7055.5");
  EXPECT_EQ(FrequencyText(14050.25), "14050.25");
  EXPECT_EQ(FrequencyText(3530.1), "3530.1");
}

// A club with the user K1ME (no awards yet, so every member who is not yet
// worked is needed for C), a spot filter for the last-spotted times, and a
// Sked Page that answers from a script of bodies.
class SkedTest : public cAwardsTest {
 protected:
  SkedTest() {
    cSettings& S = Ctx.Settings;
    S.GOALS = {"C"};
    S.NOTIFICATION.ENABLED = true;
    Ctx.BeepCondition = {"goals"};
    S.SKED.CHECK_SECONDS = 60;
    AddMember({"W1AW", "2000", "Hiram", "CT"});
    AddMember({"N2XY", "2001", "Ann", "NY"});
    AddMember({"K3PAL", "2002", "Bob", "PA"});
  }

  void SetUp() override {
    cAwardsTest::SetUp();
    Tally({Contact("K3PAL", "20240101", "1200")});  // K3PAL is not needed
    Filter = std::make_unique<cRBN_Filter>(Ctx, Loop, "K1ME", "QVRA");
    Ctx.RBN = Filter.get();
    Sked = std::make_unique<cSked>(Ctx, [this]() -> std::optional<std::string> {
      if (Bodies.empty()) return std::nullopt;
      auto Body = Bodies.front();
      Bodies.pop_front();
      return Body;
    });
    Out.str("");
  }

  void TearDown() override {
    Sked.reset();
    Filter.reset();
    cAwardsTest::TearDown();
  }

  // One poll with this body; returns what it printed.
  std::vector<std::string> Poll(std::optional<std::string> Body) {
    Bodies.push_back(std::move(Body));
    Sked->DisplayLogins();
    return OutputLines();
  }

  cSocketLoop Loop{Ctx.StateMachines, Clock};
  std::unique_ptr<cRBN_Filter> Filter;
  std::unique_ptr<cSked> Sked;
  std::deque<std::optional<std::string>> Bodies;
};

const std::string Heading = "=========== QVRA Sked Page ============";
const std::string Closing(39, '=');

TEST_F(SkedTest, FirstPollHasBlankFlagsAndNoBell) {
  auto Lines = Poll(R"([["W1AW", "QRV 40m"], ["N2XY", null], ["K3PAL", "hi"]])");
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       Heading,
                       "1200Z N2XY   ( 2001      Ann        NY); YOU need them for C",
                       "1200Z W1AW   ( 2000      Hiram      CT); YOU need them for C; STATUS: QRV 40m",
                       Closing,
                   }));
  EXPECT_EQ(Out.str().find('\a'), std::string::npos);
}

// The band map hears the members of each report, their status texts whole
// (UTF-8 and markup as sent) while the console keeps to ASCII; a poll that
// finds nobody is heard too, one that failed is not (the page keeps the
// last good list).
TEST_F(SkedTest, AnObserverHearsTheReportedMembersWithTheirWholeStatus) {
  struct cHeard : cWatchObserver {
    std::vector<std::vector<cSkedMember>> Polls;
    void Spotted(const cSpotFacts&) override {}
    void SkedPolled(const std::vector<cSkedMember>& Members) override { Polls.push_back(Members); }
    void Refreshed() override {}
  } Heard;
  Ctx.Observer = &Heard;
  auto Lines = Poll("[[\"W1AW\", \"<b>QRV</b> Gr\u00fc\u00dfe\"], [\"K3PAL\", \"hi\"]]");
  Poll(std::nullopt);
  Poll("[]");
  Ctx.Observer = nullptr;
  EXPECT_EQ(Lines[1], "1200Z W1AW   ( 2000      Hiram      CT); YOU need them for C; STATUS: <b>QRV</b> Gre");
  ASSERT_EQ(Heard.Polls.size(), 2u);
  ASSERT_EQ(Heard.Polls[0].size(), 1u);
  const cSkedMember& M = Heard.Polls[0][0];
  EXPECT_EQ(M.CallSign, "W1AW");
  EXPECT_EQ(M.Status, "<b>QRV</b> Gr\u00fc\u00dfe");
  EXPECT_EQ(M.MemberInfo, "( 2000      Hiram      CT)");
  EXPECT_EQ(M.Goals, std::vector<std::string>{"C"});
  EXPECT_TRUE(M.Targets.empty());
  EXPECT_TRUE(Heard.Polls[1].empty());
}

TEST_F(SkedTest, NewHitsOfLaterPollsAreFlaggedAndRing) {
  Poll(R"([["W1AW", ""]])");
  std::string Second = R"([["W1AW", ""], ["N2XY", ""]])";
  Bodies.push_back(Second);
  Sked->DisplayLogins();
  std::string Printed = Out.str();
  EXPECT_NE(Printed.find('\a'), std::string::npos);
  auto Lines = OutputLines();
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[1].substr(0, 7), "\a1200Z+");
  EXPECT_EQ(Lines[2].substr(0, 6), "1200Z ");

  // Gone for one poll, then back: new again.
  Poll(R"([["N2XY", ""]])");
  Lines = Poll(Second);
  EXPECT_EQ(Lines[2].substr(0, 11), "\a1200Z+W1AW");
}

TEST_F(SkedTest, AnEmptyPollMakesEveryNextHitNew) {
  Poll(R"([["W1AW", ""]])");
  for (const char* Nobody : {"", "[]"}) {
    SCOPED_TRACE(Nobody);
    EXPECT_TRUE(Poll(std::string(Nobody)).empty());
    auto Lines = Poll(R"([["W1AW", ""]])");
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[1].substr(0, 11), "\a1200Z+W1AW");
  }
}

// A poll that failed (no answer: no connection, a time-out, too large; or
// an answer that is no list) is no poll in which nobody is logged in:
// after an outage nobody of the last good poll is new, and nothing rings.
TEST_F(SkedTest, AFailedPollLeavesTheLastGoodListInPlace) {
  const std::string Ten = R"([["W1AW", ""], ["N2XY", ""]])";
  for (std::optional<std::string> Failed :
       {std::optional<std::string>(), std::optional<std::string>("<html>busy</html>")}) {
    SCOPED_TRACE(Failed.value_or("no answer"));
    Poll(Ten);
    Poll(Failed);
    Poll(Failed);
    EXPECT_EQ(Sked->PreviousLogins.size(), 2u);
    Out.str("");
    auto Lines = Poll(R"([["W1AW", ""], ["N2XY", ""], ["K3PAL", ""]])");
    EXPECT_EQ(Lines, (std::vector<std::string>{
                         Heading,
                         "1200Z N2XY   ( 2001      Ann        NY); YOU need them for C",
                         "1200Z W1AW   ( 2000      Hiram      CT); YOU need them for C",
                         Closing,
                     }));
    EXPECT_EQ(Out.str().find('\a'), std::string::npos);
  }
}

// A first poll that fails leaves the next one the first: blank flags, no
// bell, however many are logged in.
TEST_F(SkedTest, AFailedFirstPollLeavesTheNextOneTheFirst) {
  Poll(std::nullopt);
  auto Lines = Poll(R"([["W1AW", ""], ["N2XY", ""]])");
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[1].substr(0, 6), "1200Z ");
  EXPECT_EQ(Lines[2].substr(0, 6), "1200Z ");
  EXPECT_EQ(Out.str().find('\a'), std::string::npos);
}

TEST_F(SkedTest, TheBellFollowsEachHitsOwnConditions) {
  Ctx.Settings.FRIENDS = {"K3PAL"};
  Poll("[]");
  // K3PAL is only a friend; the bell waits for "friends".
  std::string Body = R"([["K3PAL", ""]])";
  auto Lines = Poll(Body);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1], "1200Z+K3PAL  ( 2002      Bob        PA); friend");
  Ctx.BeepCondition = {"friends"};
  Poll("[]");
  Lines = Poll(Body);
  EXPECT_EQ(Lines[1], "\a1200Z+K3PAL  ( 2002      Bob        PA); friend");
}

TEST_F(SkedTest, LastSpottedAges) {
  struct {
    double Age;
    const char* Item;  // "" when the entry is too old
  } Cases[] = {
      {1, "Last spotted 1 second ago on 7055.5"},
      {0.4, "Last spotted 1 second ago on 7055.5"},
      {60, "Last spotted 60 seconds ago on 7055.5"},
      {61, "Last spotted 1 minute ago on 7055.5"},
      {120.9, "Last spotted 2 minutes ago on 7055.5"},
      {900, "Last spotted 15 minutes ago on 7055.5"},
      {901, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Age);
    Filter->LastSpotted["W1AW"] = cLastSpot{7055.5, Clock.Monotonic() - C.Age};
    auto Lines = Poll(R"([["W1AW", ""]])");
    ASSERT_EQ(Lines.size(), 3u);
    if (*C.Item) {
      EXPECT_NE(Lines[1].find(std::string("; ") + C.Item + "; YOU need"), std::string::npos)
          << Lines[1];
      EXPECT_EQ(Filter->LastSpotted.count("W1AW"), 1u);
    } else {
      EXPECT_EQ(Lines[1].find("Last spotted"), std::string::npos);
      EXPECT_EQ(Filter->LastSpotted.count("W1AW"), 0u);
    }
  }
}

// The ages run on the monotonic clock: a spot of two minutes ago stays two
// minutes old with the wall clock set an hour back or forward, and one
// older than the persistence goes either way.
TEST_F(SkedTest, LastSpottedAgesFollowRealTimeWhenTheWallClockSteps) {
  for (double Step : {-3600.0, 3600.0}) {
    SCOPED_TRACE(Step);
    // Shown as the spot filter shows it, two minutes before the step.
    Filter->LastSpotted["W1AW"] = cLastSpot{7055.5, Clock.Monotonic()};
    Clock.Advance(120);
    Clock.StepWall(Step);
    auto Lines = Poll(R"([["W1AW", ""]])");
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_NE(Lines[1].find("; Last spotted 2 minutes ago on 7055.5; "), std::string::npos)
        << Lines[1];
    Clock.Advance(15 * 60 - 120 + 1);
    Lines = Poll(R"([["W1AW", ""]])");
    EXPECT_EQ(Lines[1].find("Last spotted"), std::string::npos) << Lines[1];
    EXPECT_EQ(Filter->LastSpotted.count("W1AW"), 0u);
  }
}

TEST_F(SkedTest, SpecialEventAnnouncementsInStatusTexts) {
  Ctx.Settings.GOALS = {"Q5Z", "C"};
  auto Lines = Poll(
      R"([["W1AW", "Q5Z/EU on 14.055"], ["N2XY", "q5z-7 7055"], ["K3PAL", "Q5Z/KH6 later"]])");
  ASSERT_EQ(Lines.size(), 5u);
  EXPECT_EQ(Lines[1], "1200Z K3PAL  ( 2002      Bob        PA); YOU need them for Q5Z/KH6; "
                      "STATUS: Q5Z/KH6 later");
  EXPECT_NE(Lines[2].find("YOU need them for Q5Z/7 (40m),C;"), std::string::npos) << Lines[2];
  EXPECT_NE(Lines[3].find("YOU need them for Q5Z/EU (20m),C;"), std::string::npos) << Lines[3];

  // Worked already on that band: no special-event goal.
  QSO->ContactsForQ5Z["EU"][20] = "W1AW";
  Lines = Poll(R"([["W1AW", "Q5Z/EU on 14.055"]])");
  EXPECT_NE(Lines[1].find("YOU need them for C;"), std::string::npos) << Lines[1];
}

TEST_F(SkedTest, BadPayloadsAreKeptInDebugFileAndPollingGoesOn) {
  std::string Bad = "<html>\x1b[31mdown</html>";
  auto Lines = Poll(Bad);
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       "*** Problem parsing data sent from the QVRA Sked Page: '<html>[31mdown</html>'."}));
  // DEBUG.txt gets what the console gets: no control characters.
  EXPECT_EQ(ReadFile("DEBUG.txt"), "<html>[31mdown</html>\n");
  for (const char* Shape : {R"({"W1AW": "x"})", R"([["W1AW"]])", R"([[1, "x"]])"}) {
    SCOPED_TRACE(Shape);
    Lines = Poll(Shape);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].rfind("*** Problem parsing", 0), 0u);
  }
  Lines = Poll(R"([["W1AW", ""]])");
  EXPECT_EQ(Lines.size(), 3u);
}

// However much a broken page sends, a record in DEBUG.txt and the console
// line keep its first 4096 bytes only.
TEST_F(SkedTest, LongBadPayloadsAreCutInDebugFileAndOnTheConsole) {
  const struct {
    size_t Size;
    bool Cut;
  } Cases[] = {{4096, false}, {4097, true}, {size_t{1} << 20, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Size);
    std::filesystem::remove("DEBUG.txt");
    std::string Bad = "<html>";
    for (size_t I = 0; Bad.size() < C.Size; ++I) Bad += static_cast<char>('a' + I % 26);
    const std::string Kept = C.Cut ? Bad.substr(0, 4096) + "..." : Bad;
    EXPECT_EQ(Poll(Bad), (std::vector<std::string>{
                             "*** Problem parsing data sent from the QVRA Sked Page: '" + Kept +
                             "'."}));
    EXPECT_EQ(ReadFile("DEBUG.txt"), Kept + "\n");
  }
}

// One member the page sent that cannot be read leaves that member out:
// said once, in DEBUG.txt and on the console, and the others reported.
TEST_F(SkedTest, AMemberThatCannotBeReadIsLeftOutAndTheOthersReported) {
  const struct {
    const char* Member;
  } Cases[] = {
      {R"(["W1AW", "QRV \ud800 40m"])"},  // a lone high surrogate
      {R"(["W1AW", "\udc00"])"},          // a lone low one
      {R"(["W1AW", "\ud800\u0041"])"},    // a high one and no low one
      {R"(["W1AW"])"},
      {R"(["W1AW", 7])"},
      {R"([W1AW, "x"])"},
      {R"("W1AW")"},
      {R"([[[[[[[[["W1AW"]]]]]]]]])"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Member);
    std::filesystem::remove("DEBUG.txt");
    auto Lines = Poll(std::string("[ ") + C.Member + R"(, ["N2XY", "QRV, [x] {y}"], ["W1AW!", "up"]])");
    EXPECT_EQ(Lines, (std::vector<std::string>{
                         std::string("*** Problem parsing data sent from the QVRA Sked Page: '") +
                             C.Member + "'.",
                         Heading,
                         "1200Z N2XY   ( 2001      Ann        NY); YOU need them for C; STATUS: QRV, [x] {y}",
                         "1200Z W1AW   ( 2000      Hiram      CT); YOU need them for C; STATUS: up",
                         Closing,
                     }));
    EXPECT_EQ(ReadFile("DEBUG.txt"), std::string(C.Member) + "\n");
  }
  // A surrogate pair is one character, and read.
  auto Lines = Poll(R"([["W1AW", "\ud83d\ude00 hi"]])");
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1], "1200Z W1AW   ( 2000      Hiram      CT); YOU need them for C; STATUS:  hi");
}

// Any member sets their own status, and the page's answer may be 1 MiB:
// the console, the spot log and the page get its first 200 characters and
// "...". A status of 200 characters is shown whole.
TEST_F(SkedTest, ALongStatusIsCutOnTheConsoleInTheSpotLogAndForThePage) {
  struct cHeard : cWatchObserver {
    std::vector<cSkedMember> Members;
    void Spotted(const cSpotFacts&) override {}
    void SkedPolled(const std::vector<cSkedMember>& M) override { Members = M; }
    void Refreshed() override {}
  } Heard;
  Ctx.Observer = &Heard;
  Ctx.Settings.LOG_FILE = {true, "spots.txt", false};
  const std::string Whole(cSked::LongestStatus, 'a');
  const std::string Wide = std::string(cSked::LongestStatus - 1, 'a') + "\u00fc";
  const std::string Prefix = "1200Z W1AW   ( 2000      Hiram      CT); YOU need them for C; STATUS: ";
  auto Lines = Poll("[[\"W1AW\", \"" + Whole + "\"], [\"N2XY\", \"" + Wide + "\u00fc" +
                    std::string(600000, 'z') + "\"]]");
  Ctx.Observer = nullptr;
  ASSERT_EQ(Lines.size(), 4u);
  // The console keeps to ASCII: the "\u00fc" are dropped before the cut.
  const std::string N2XY = "1200Z N2XY   ( 2001      Ann        NY); YOU need them for C; STATUS: " +
                           std::string(cSked::LongestStatus - 1, 'a') + "z...";
  EXPECT_EQ(Lines[1], N2XY);
  EXPECT_EQ(Lines[2], Prefix + Whole);
  EXPECT_EQ(ReadFile("spots.txt"), "2024-03-15 " + N2XY + "\n2024-03-15 " + Prefix + Whole + "\n");
  ASSERT_EQ(Heard.Members.size(), 2u);
  EXPECT_EQ(Heard.Members[0].Status, Wide + "...");  // 200 characters, 201 bytes
  EXPECT_EQ(Heard.Members[1].Status, Whole);
  EXPECT_LT(Sked->PreviousLogins.at("N2XY").Status.size(), 300u);
}

TEST_F(SkedTest, BareSpecialEventLoginIsSkippedAndTheRestOfThePollKept) {
  auto Lines = Poll(R"([["Q5Z", "QRV"], ["W1AW", ""]])");
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1].substr(0, 10), "1200Z W1AW");
}

TEST_F(SkedTest, OwnAndExcludedCallsAreNotReported) {
  Ctx.Settings.EXCLUSIONS = {"N2XY"};
  EXPECT_TRUE(Poll(R"([["K1ME", ""], ["N2XY", ""], ["K1ME/P", ""]])").empty());
  // The user's call with a suffix resolves to the user: shown only as a friend.
  Ctx.Settings.FRIENDS = {"K1ME"};
  auto Lines = Poll(R"([["K1ME/P", ""]])");
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1].substr(0, 11), "1200Z+K1ME ");  // nothing was shown before
}

TEST(ParseSkedPage, RefusesTextNestedDeeperThanEightLevels) {
  const struct {
    std::string Text;
    bool Read;
  } Cases[] = {
      {R"([["W1AW", "QRV"], ["N2XY", null]])", true},
      {std::string(8, '[') + std::string(8, ']'), true},
      {std::string(9, '[') + std::string(9, ']'), false},
      {R"([{"a":{"b":{"c":{"d":{"e":{"f":{"g":[1]}}}}}}}])", false},
      {std::string(100000, '['), false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text.substr(0, 60));
    if (C.Read)
      EXPECT_NO_THROW(ParseSkedPage(C.Text));
    else
      EXPECT_ANY_THROW(ParseSkedPage(C.Text));
  }
}

// A Sked Page that answers only when the test says so. Shared with the
// poll's thread, which may outlive the test when the watcher is wrong.
class cGate {
 public:
  std::optional<std::string> Fetch() {
    std::unique_lock<std::mutex> Lock(Mutex);
    ++Polls;
    Changed.notify_all();
    // Bounded: a watcher that waits for its poll on the loop's thread
    // fails the test instead of hanging it.
    if (!Changed.wait_for(Lock, std::chrono::seconds(10), [&] { return !Answers.empty(); })) {
      TimedOut = true;
      return std::nullopt;
    }
    std::optional<std::string> Answer = Answers.front();
    if (Answers.size() > 1 || !KeepLast) Answers.pop_front();
    return Answer;
  }

  void Answer(std::string Body, bool Forever = false) {
    std::lock_guard<std::mutex> Lock(Mutex);
    Answers.push_back(std::move(Body));
    KeepLast = Forever;
    Changed.notify_all();
  }

  // True once Count polls have reached the page, waiting at most Seconds.
  bool WaitForPolls(int Count, double Seconds) {
    std::unique_lock<std::mutex> Lock(Mutex);
    return Changed.wait_for(Lock, std::chrono::duration<double>(Seconds),
                            [&] { return Polls >= Count; });
  }

  bool WaitedInVain() {
    std::lock_guard<std::mutex> Lock(Mutex);
    return TimedOut;
  }

 private:
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<std::string> Answers;
  bool KeepLast = false;
  int Polls = 0;
  bool TimedOut = false;
};

class SkedMachineTest : public SkedTest {
 protected:
  void SetUp() override {
    SkedTest::SetUp();
    Sked = std::make_unique<cSked>(Ctx, [Gate = Gate] { return Gate->Fetch(); });
  }
  void TearDown() override {
    Gate->Answer("[]", true);
    SkedTest::TearDown();
  }

  // Turns of the watcher, as the loop would make them, until Done holds
  // (10 seconds at most); what it printed at the last turn.
  std::vector<std::string> RunUntil(const std::function<bool()>& Done) {
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Done() && std::chrono::steady_clock::now() < Until) {
      Out.str("");
      Clock.Advance(0.06);
      Sked->Run();
      if (!Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return OutputLines();
  }

  std::shared_ptr<cGate> Gate = std::make_shared<cGate>();
};

TEST_F(SkedMachineTest, PollsOffTheLoopOneAtATime) {
  Sked->Run();  // enters, and starts the first poll
  ASSERT_TRUE(Gate->WaitForPolls(1, 10));
  ASSERT_FALSE(Gate->WaitedInVain()) << "the turn waited for the Sked Page";

  // However long the page takes, the turns go on, and no other poll
  // starts meanwhile.
  for (int I = 0; I < 300; ++I) {
    Clock.Advance(0.5);
    Sked->Run();
  }
  EXPECT_FALSE(Gate->WaitForPolls(2, 0.2));
  EXPECT_TRUE(OutputLines().empty());

  // The answer's lines come out together, at one turn.
  Gate->Answer(R"([["W1AW", ""], ["K3PAL", ""], ["N2XY", "QRV"]])");
  EXPECT_EQ(RunUntil([&] { return !Out.str().empty(); }),
            (std::vector<std::string>{
                Heading,
                "1202Z N2XY   ( 2001      Ann        NY); YOU need them for C; STATUS: QRV",
                "1202Z W1AW   ( 2000      Hiram      CT); YOU need them for C",
                Closing,
            }));

  // The next poll is due CHECK_SECONDS after the end of this one.
  Clock.Advance(60);
  Sked->Run();
  EXPECT_FALSE(Gate->WaitForPolls(2, 0.2)) << "exactly at the deadline: not yet";
  Clock.Advance(0.01);
  Sked->Run();
  EXPECT_TRUE(Gate->WaitForPolls(2, 10));

  // A poll that finds nobody ends quietly, and the one after it is due
  // in turn.
  Gate->Answer("[]");
  EXPECT_TRUE(RunUntil([&] { return Sked->PreviousLogins.empty(); }).empty());
  Clock.Advance(60.01);
  Sked->Run();
  EXPECT_TRUE(Gate->WaitForPolls(3, 10));
}

// The page's answer through the real fetcher, at the size limit of a poll
// and around it: a body of nothing but "[" up to 1 MiB is read (cheaply,
// however deep it goes) and fails as any text that is not the list of
// logins; a larger one is dropped unread, as a poll that failed. Either
// leaves the last good poll's list.
TEST_F(SkedTest, BodiesOfBracketsUpTo1MiBFailToParseAndLargerOnesAreDropped) {
  constexpr size_t MiB = size_t{1} << 20;
  const struct {
    size_t Bytes;
    bool Read;
  } Cases[] = {{MiB - 1024, true}, {MiB, true}, {MiB + 1, false}, {8 * MiB, false}};
  const std::string Ok = "HTTP/1.0 200 OK\r\n\r\n";
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    std::filesystem::remove("DEBUG.txt");
    int Request = 0;
    cLoopbackServer Server(
        [&](const std::string&) {
          return std::vector<std::string>{
              Ok, Request++ == 0 ? R"([["W1AW", ""]])" : std::string(C.Bytes, '[')};
        },
        2);
    Ctx.Servers.Sked = {"127.0.0.1", Server.Port()};
    cSked Page(Ctx);
    Page.DisplayLogins();
    ASSERT_EQ(OutputLines().size(), 3u);  // a hit, so that its loss shows
    Page.DisplayLogins();
    if (C.Read) {
      const std::string Kept = std::string(4096, '[') + "...";
      EXPECT_EQ(OutputLines(), (std::vector<std::string>{
                                   "*** Problem parsing data sent from the QVRA Sked Page: '" +
                                   Kept + "'."}));
      EXPECT_EQ(ReadFile("DEBUG.txt"), Kept + "\n");
    } else {
      EXPECT_TRUE(OutputLines().empty());
      EXPECT_FALSE(std::filesystem::exists("DEBUG.txt"));
    }
    EXPECT_EQ(Page.PreviousLogins.count("W1AW"), 1u);
  }
}

}  // namespace
