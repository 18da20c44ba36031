/*
 * Drives sessions with a fake clock and a real store of recent spots: bytes go in through Received
 * and the whole answer is compared, prompt included. Expected spot lines come from DxLine and
 * CcLine, so the tests check which spots are sent, in what order and format, not the layout of a
 * line. The clock stands at Afternoon unless a test advances it, so one fixed Prompt can serve the
 * others.
 */
#include "spotserver/session.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spotserver/dx_line.h"

namespace {

// 2027-01-03 14:23:30 UTC.
constexpr double Afternoon = 1798986210;
const std::string Prompt = "K1USR de SPOTWATCH 03-Jan-2027 1423Z >\r\n";
// Copies Prompt, so it must stay below it: strings of one file are initialized in order.
const std::string Greeting =
    "Hello K1USR, this is SPOTWATCH: the spots Spotwatch reports.\r\n" + Prompt;

class SpotSession : public testing::Test {
 protected:
  // Session keeps references to Clock and Recent, so both are declared before it and outlive it.
  cFakeClock Clock{Afternoon};
  cRecentSpots Recent;
  cSpotSession Session{Clock, Recent};

  // Spots 0 to Count - 1, the last the newest; spot I is on 7000 + I kHz.
  void Report(int Count) {
    for (int I = 0; I < Count; ++I) {
      cSpotFacts S;
      S.CallSign = "W" + std::to_string(I) + "AW";
      S.Spotter = "K1TTT";
      S.Frequency = 7000 + I;
      S.Zulu = "1423Z";
      S.dB = 10;
      S.WPM = 20;
      S.Goals = {"C"};
      Recent.Add(S, Clock.Now());
    }
  }
  // The lines of the spots First, First - 1, ... (Count of them).
  std::string Lines(int First, int Count) const {
    std::string Text;
    for (const cRecentSpot* Spot : Recent.Newest(cRecentSpots::Most)) {
      // Skips spots newer than First, then the rest once Count is used up: Lines(149, 5) gives
      // 7149 down to 7145.
      if (Spot->Facts.Frequency > 7000 + First || Count == 0) continue;
      Text += DxLine(Spot->Facts) + "\r\n";
      --Count;
    }
    return Text;
  }
  void LogIn() { ASSERT_EQ(Session.Received("K1USR\r\n"), Greeting); }
};

// The carriage return alone ends the line and brings the greeting. The line feed in the next read
// must not count as an empty line, which would bring a second prompt.
TEST_F(SpotSession, LogsInAfterThePrompt) {
  EXPECT_EQ(cSpotSession::LoginPrompt(), "Please enter your call: ");
  EXPECT_EQ(Session.Received("k1u"), "");
  EXPECT_EQ(Session.Received("sr\r"), Greeting);
  EXPECT_EQ(Session.Received("\n"), "");
  EXPECT_EQ(Session.Call(), "K1USR");
  EXPECT_FALSE(Session.Closing());
}

TEST_F(SpotSession, TakesTheCallAndABurstOfCommandsAtOnce) {
  Report(3);
  const cRecentSpot& Newest = *Recent.Newest(1)[0];
  // The empty first line is skipped while no call is given; sh/dx already uses the format set just
  // before it in the same read.
  EXPECT_EQ(Session.Received("\r\nK1USR\r\nset/ve7cc\r\nsh/dx 1\r\necho ready\r\n"),
            Greeting + "Spots in CC-Cluster format.\r\n" + Prompt + CcLine(Newest.Facts, Afternoon) +
                "\a\r\n" + Prompt + "ready\r\n" + Prompt);
}

TEST_F(SpotSession, RefusesWhatIsNoCallOnce) {
  // A blank, a punctuation mark, 18 characters, a UTF-8 letter and a control byte. The fourth
  // literal is split because its next A would otherwise be read as part of the hex escape.
  for (std::string Bad : {"K1 USR", "K1USR!", "VE3/W1ABCD/P-12345", "W1\xc3\xa9" "AW", "K1\x01USR"}) {
    cSpotSession One(Clock, Recent);
    EXPECT_EQ(One.Received(Bad + "\r\nsh/dx\r\n"), "Sorry, that is not a callsign.\r\n") << Bad;
    EXPECT_TRUE(One.Closing());
    EXPECT_EQ(One.Received("K1USR\r\n"), "");
    Report(1);
    EXPECT_EQ(One.Spotted(*Recent.Newest(1)[0]), "");
  }
  // Sixteen characters, the longest call taken.
  cSpotSession Longest(Clock, Recent);
  EXPECT_EQ(Longest.Received("VE3/W1ABCD/P-123\r\n"),
            "Hello VE3/W1ABCD/P-123, this is SPOTWATCH: the spots Spotwatch reports.\r\n"
            "VE3/W1ABCD/P-123 de SPOTWATCH 03-Jan-2027 1423Z >\r\n");
}

TEST_F(SpotSession, SendsSpotsOnlyOnceLoggedIn) {
  Report(1);
  const cRecentSpot& Spot = *Recent.Newest(1)[0];
  EXPECT_EQ(Session.Spotted(Spot), "");
  LogIn();
  EXPECT_EQ(Session.Spotted(Spot), DxLine(Spot.Facts) + "\r\n");
}

TEST_F(SpotSession, ShowsTheLastSpotsNewestFirst) {
  Report(150);
  LogIn();
  struct {
    const char* Command;
    int Count;
  } Cases[] = {{"sh/dx", 30}, {"sh/dx 5", 5}, {"SH/DX 5", 5}, {"sh/dx/5", 5},
               {"show/dx 2", 2}, {"sh/dx 500", 100}, {"sh/dx 0", 0}};
  // Of the 150 reported, 7050 to 7149 are kept, so asking for 500 gives 100 lines and asking for 0
  // the prompt alone.
  for (const auto& Case : Cases)
    EXPECT_EQ(Session.Received(std::string(Case.Command) + "\r\n"), Lines(149, Case.Count) + Prompt)
        << Case.Command;
  // Only the last hundred are kept.
  ASSERT_EQ(Recent.Newest(500).size(), cRecentSpots::Most);
  EXPECT_EQ(Recent.Newest(500).back()->Facts.Frequency, 7050);
  // Newest first, across the place where the oldest were taken over.
  double Before = 7150;
  // Before is lowered ahead of each comparison, so the first expected is 7149 and a gap or swap
  // fails.
  for (const cRecentSpot* Spot : Recent.Newest(500)) EXPECT_EQ(Spot->Facts.Frequency, --Before);
}

TEST_F(SpotSession, EchoesTheText) {
  LogIn();
  EXPECT_EQ(Session.Received("echo Ready Now\r\n"), "Ready Now\r\n" + Prompt);
  // The text is trimmed before the accented letter's two bytes are taken out, so the blank in
  // front of them stays.
  EXPECT_EQ(Session.Received("ECHO  x \xc3\xa9\r\n"), "x \r\n" + Prompt);
  EXPECT_EQ(Session.Received("echo\r\n"), "\r\n" + Prompt);
}

TEST_F(SpotSession, SwitchesOnlyItsOwnClientToTheCaretFormat) {
  Report(1);
  const cRecentSpot& Spot = *Recent.Newest(1)[0];
  cSpotSession Other(Clock, Recent);
  ASSERT_EQ(Other.Received("K1USR\r\n"), Greeting);
  LogIn();
  EXPECT_EQ(Session.Received("SET/VE7CC\r\n"), "Spots in CC-Cluster format.\r\n" + Prompt);
  EXPECT_EQ(Session.Spotted(Spot), CcLine(Spot.Facts, Spot.When) + "\a\r\n");
  EXPECT_EQ(Other.Spotted(Spot), DxLine(Spot.Facts) + "\r\n");
  EXPECT_EQ(Session.Received("unset/ve7cc\r\n"), "Spots in DX cluster format.\r\n" + Prompt);
  EXPECT_EQ(Session.Spotted(Spot), DxLine(Spot.Facts) + "\r\n");
}

TEST_F(SpotSession, ClientsOfOneFormatTakeTheSpotsOneText) {
  Report(1);
  const cRecentSpot& Spot = *Recent.Newest(1)[0];
  cSpotSession Other(Clock, Recent), Caret(Clock, Recent);
  LogIn();
  ASSERT_EQ(Other.Received("K1USR\r\n"), Greeting);
  ASSERT_EQ(Caret.Received("K1USR\r\nset/ve7cc\r\n"),
            Greeting + "Spots in CC-Cluster format.\r\n" + Prompt);
  const auto Line = Session.Spotted(Spot), Same = Other.Spotted(Spot);
  EXPECT_EQ(Caret.Spotted(Spot), CcLine(Spot.Facts, Spot.When) + "\a\r\n");
  // Equal text would also pass with a copy per client, so the addresses are compared. As void
  // pointers they are printed on failure, not read as C strings.
  EXPECT_EQ(static_cast<const void*>(Same.data()), static_cast<const void*>(Line.data()));
  EXPECT_EQ(Line, DxLine(Spot.Facts) + "\r\n");
  EXPECT_EQ(Session.Received("sh/dx 1\r\n"), DxLine(Spot.Facts) + "\r\n" + Prompt);
}

TEST_F(SpotSession, AnswersOtherCommandsAndGoesOn) {
  Report(2);
  LogIn();
  const std::string SetAck = "OK: SPOTWATCH sends every spot Spotwatch reports.\r\n";
  const std::string ShowAck = "SPOTWATCH shows only its last spots: sh/dx or sh/dx N.\r\n";
  const std::string Unknown = "Unknown command; SPOTWATCH knows sh/dx, echo, set/ve7cc and bye.\r\n";
  struct {
    std::string Command, Answer;
  } Cases[] = {{"set/nofilter", SetAck},  {"unset/skimmer", SetAck},  {"Set/Name Hiram", SetAck},
               {"sh/wwv", ShowAck},       {"sh/dx W1AW", ShowAck},     {"sh/dx -3", ShowAck},
               {"sh/dxcc", ShowAck},      {"dir", Unknown},            {"accept/spots", Unknown},
               {"  ", ""},                {"\xc3\xa9\x01", Unknown},   {std::string(1024, 'x'), Unknown}};
  // One session takes the cases in turn, so none may close it or spoil the next. The 1024 letters
  // are the longest line accepted.
  for (const auto& Case : Cases) {
    EXPECT_EQ(Session.Received(Case.Command + "\r\n"), Case.Answer + Prompt) << Case.Command;
    EXPECT_FALSE(Session.Closing());
  }
  EXPECT_EQ(Session.Received("sh/dx\r\n"), Lines(1, 2) + Prompt);
}

TEST_F(SpotSession, ClosesOnALineOverOneKibibyte) {
  LogIn();
  // 1025 characters are too many even before a line end comes.
  EXPECT_EQ(Session.Received("echo a\r\n" + std::string(1025, 'x')),
            "a\r\n" + Prompt + "Line too long, bye.\r\n");
  EXPECT_TRUE(Session.Closing());
  EXPECT_EQ(Session.Received("\r\nsh/dx\r\n"), "");

  cSpotSession BeforeLogin(Clock, Recent);
  EXPECT_EQ(BeforeLogin.Received(std::string(600, 'K')), "");
  // The limit counts across reads: 600 and 600 make 1200, over 1024.
  EXPECT_EQ(BeforeLogin.Received(std::string(600, 'K')), "Line too long, bye.\r\n");
  EXPECT_TRUE(BeforeLogin.Closing());
}

TEST_F(SpotSession, SaysGoodbye) {
  for (const char* Bye : {"bye", "QUIT", "exit", " Bye "}) {
    cSpotSession One(Clock, Recent);
    ASSERT_EQ(One.Received("K1USR\r\n"), Greeting);
    // The echo behind the goodbye gets no answer, and no prompt follows the goodbye.
    EXPECT_EQ(One.Received(std::string(Bye) + "\r\necho more\r\n"), "73 de SPOTWATCH\r\n") << Bye;
    EXPECT_TRUE(One.Closing());
    Report(1);
    EXPECT_EQ(One.Spotted(*Recent.Newest(1)[0]), "");
  }
}

TEST_F(SpotSession, PromptsWithTheTimeOfTheAnswer) {
  LogIn();
  // 14:23:30 plus 9 h 30 min 30 s is 23:54:00; six minutes more is exactly midnight, where the
  // date must change with the time.
  Clock.Advance(9.5 * 3600 + 30);  // 2027-01-03 23:54
  EXPECT_EQ(Session.Received("\r\n"), "K1USR de SPOTWATCH 03-Jan-2027 2354Z >\r\n");
  Clock.Advance(6 * 60);
  EXPECT_EQ(Session.Received("\r\n"), "K1USR de SPOTWATCH 04-Jan-2027 0000Z >\r\n");
}

}  // namespace
