/*
 * Turns the bytes of one logger into the text to send back, and picks the text a spot has in that
 * logger's format. Received cuts the bytes into lines and hands each to Answer, which goes by the
 * state to Login or Command. The state only moves forward, from Login to LoggedIn to Closing or
 * straight to Closing, and Closing silences both Received and Spotted. Command also sets the
 * format SpotLine uses, for new spots and sh/dx alike.
 */
#include "spotserver/session.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/helpers.h"
#include "base/text.h"
#include "spotserver/dx_line.h"

namespace {

constexpr size_t LongestCall = 16;
constexpr long long DefaultShown = 30;

bool IsCall(std::string_view Text) {
  if (Text.empty() || Text.size() > LongestCall) return false;
  for (char C : Text)
    if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
          C == '/' || C == '-'))
      return false;
  return true;
}

std::string Line(std::string_view Text) { return std::string(Text) + "\r\n"; }

}  // namespace

cSpotSession::cSpotSession(const cClock& Clock, const cRecentSpots& Recent)
    : Clock(Clock), Recent(Recent) {}

std::string_view cSpotSession::LoginPrompt() { return "Please enter your call: "; }

std::string cSpotSession::Received(std::string_view Bytes) {
  if (Closing()) return {};
  std::vector<std::string> Got;
  // Lines completed before an overlong one are still handed over, so they are answered first and
  // the goodbye comes last.
  const bool Whole = Lines.Feed(Bytes, Got);
  std::string Out;
  for (const std::string& One : Got) {
    Out += Answer(One);
    // Lines after a bye or a refused call in the same read are dropped.
    if (Closing()) return Out;
  }
  if (!Whole) {
    Out += Line("Line too long, bye.");
    State = eState::Closing;
  }
  return Out;
}

std::string_view cSpotSession::Spotted(const cRecentSpot& Spot) const {
  return State == eState::LoggedIn ? SpotLine(Spot) : std::string_view();
}

std::string cSpotSession::Answer(std::string_view Text) {
  return State == eState::Login ? Login(Trim(Text)) : Command(Trim(Text));
}

std::string cSpotSession::Login(std::string_view Text) {
  // A client that sends line ends before its call is not refused for them.
  if (Text.empty()) return {};
  if (!IsCall(Text)) {
    State = eState::Closing;
    return Line("Sorry, that is not a callsign.");
  }
  LoggedInCall = ToUpper(Text);
  State = eState::LoggedIn;
  return Line(fmt::format("Hello {}, this is {}: the spots Spotwatch reports.", LoggedInCall,
                          NodeName)) +
         Prompt();
}

std::string cSpotSession::Command(std::string_view Text) {
  // Commands match in any letter case, but Rest is cut from Text at the blank found in Lower, so
  // echo keeps capitals. This needs ToLower to keep the length.
  const std::string Lower = ToLower(Text);
  const std::string_view All = Lower;
  const size_t Blank = All.find(' ');
  const std::string_view Word = All.substr(0, Blank);
  const std::string_view Rest =
      Blank == std::string_view::npos ? std::string_view() : Trim(Text.substr(Blank));

  if (Word == "bye" || Word == "quit" || Word == "exit") {
    State = eState::Closing;
    return Line(fmt::format("73 de {}", NodeName));
  }
  std::string Out;
  if (Word.empty()) {
  } else if (Word == "echo") {
    Out = Line(Stripped(Rest));
  } else if (Word == "set/ve7cc" || Word == "unset/ve7cc") {
    // This branch must stay above the general set/ one, which would acknowledge the command and
    // leave the format alone.
    CcFormat = Word == "set/ve7cc";
    Out = Line(CcFormat ? "Spots in CC-Cluster format." : "Spots in DX cluster format.");
  } else if (Word.starts_with("set/") || Word.starts_with("unset/")) {
    Out = Line(fmt::format("OK: {} sends every spot Spotwatch reports.", NodeName));
  } else if (Word.starts_with("sh/") || Word.starts_with("show/")) {
    // "sh/dx", "sh/dx 5", "sh/dx/5"; the most is what is kept.
    std::string_view Tail = Word.substr(Word.find('/') + 1);
    std::string_view Count = Rest;
    bool Shows = Tail.starts_with("dx");
    // "sh/dx/5" leaves "dx/5" in Tail, so Count is "5". "sh/dxcc" fails on its third letter, and
    // "sh/dx/5 3" is refused for having two counts.
    if (Shows && Tail.size() > 2) {
      Shows = Tail[2] == '/' && Rest.empty();
      Count = Tail.substr(3);
    }
    long long N = DefaultShown;
    if (Shows && !Count.empty()) Shows = ParseWholeNumber(Count, N) && N >= 0;
    if (Shows) {
      N = std::min<long long>(N, static_cast<long long>(cRecentSpots::Most));
      for (const cRecentSpot* Spot : Recent.Newest(static_cast<size_t>(N))) Out += SpotLine(*Spot);
    } else {
      Out = Line(fmt::format("{} shows only its last spots: sh/dx or sh/dx N.", NodeName));
    }
  } else {
    Out = Line(fmt::format("Unknown command; {} knows sh/dx, echo, set/ve7cc and bye.", NodeName));
  }
  return Out + Prompt();
}

std::string cSpotSession::Prompt() const {
  const double Now = Clock.Now();
  // The minute of the UTC day: 1798986210 s falls in minute 863, printed as 14 and 23.
  const long long Minute = static_cast<long long>(Now) / 60 % (24 * 60);
  return Line(fmt::format("{} de {} {} {:02}{:02}Z >", LoggedInCall, NodeName,
                          SpotDate("", Now, true), Minute / 60, Minute % 60));
}

std::string_view cSpotSession::SpotLine(const cRecentSpot& Spot) const {
  return Spot.Line(CcFormat);
}
