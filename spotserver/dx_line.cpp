#include "spotserver/dx_line.h"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/fastdatetime.h"
#include "base/helpers.h"

namespace {

bool IsCallCharacter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '/';
}

// An award as the comment lists it: without blanks ("P(new +12)" is
// "P(new+12)", "Q5Z/3 (20m)" is "Q5Z/3(20m)").
std::string Award(std::string_view Name) {
  std::string Kept;
  for (char C : Stripped(Name))
    if (C != ' ') Kept.push_back(C);
  return Kept;
}

std::string AwardList(std::string_view Heading, const std::vector<std::string>& Awards,
                      size_t Shown, bool Marked) {
  std::string Text(Heading);
  for (size_t I = 0; I < Shown; ++I) {
    if (I > 0) Text += ',';
    Text += Awards[I];
  }
  if (Marked && Shown < Awards.size()) Text += "..";
  return Text;
}

// Fits Text in exactly Width characters: cut, or padded with blanks.
std::string Fitted(std::string Text, size_t Width) {
  Text.resize(Width, ' ');
  return Text;
}

}  // namespace

std::string SpotComment(const cSpotFacts& Spot, size_t Width) {
  std::vector<std::string> Goals, Targets;
  for (const std::string& Goal : Spot.Goals) Goals.push_back(Award(Goal));
  for (const std::string& Target : Spot.Targets) Targets.push_back(Award(Target));
  const std::string Signal = fmt::format("{}dB", Spot.dB);
  const std::string Speed = Spot.WPM > 0 ? fmt::format("{}WPM{}", Spot.WPM, Spot.Fast ? "!" : "")
                                         : std::string();
  // What goes when there is no room, first to last.
  bool Mode = true, HasSignal = true, HasSpeed = !Speed.empty(), Marked = true;
  size_t ShownGoals = Goals.size(), ShownTargets = Targets.size();

  auto Build = [&] {
    std::string Text;
    auto Add = [&Text](std::string_view Item) {
      if (Item.empty()) return;
      if (!Text.empty()) Text += ' ';
      Text += Item;
    };
    if (Mode) Add("CW");
    if (HasSignal) Add(Signal);
    if (HasSpeed) Add(Speed);
    if (!Goals.empty()) Add(AwardList("YOU:", Goals, ShownGoals, Marked));
    if (!Targets.empty()) Add(AwardList("THEY:", Targets, ShownTargets, Marked));
    if (Spot.Friend) Add("friend");
    if (Spot.OffFrequency) Add("OFF-QRG!");
    return Text;
  };
  std::string Text = Build();
  while (Text.size() > Width) {
    if (Mode)
      Mode = false;
    else if (HasSignal)
      HasSignal = false;
    else if (HasSpeed && !Spot.Fast)
      HasSpeed = false;
    else if (ShownTargets > 1 && ShownTargets >= ShownGoals)
      --ShownTargets;
    else if (ShownGoals > 1)
      --ShownGoals;
    else if (Marked)
      Marked = false;
    else
      break;
    Text = Build();
  }
  if (Text.size() > Width) Text.resize(Width);
  return Text;
}

std::string DxSpotter(std::string_view Spotter) {
  std::string Call;
  for (char C : Stripped(Spotter)) {
    if (!IsCallCharacter(C) || Call.size() == 8) break;
    Call.push_back(C);
  }
  return Call;
}

std::string DxLine(const cSpotFacts& Spot) {
  constexpr size_t CallWidth = 12, CommentWidth = 30;
  std::string Call = Stripped(Spot.CallSign);
  if (Call.size() > CallWidth + CommentWidth) Call.resize(CallWidth + CommentWidth);
  const size_t Over = Call.size() > CallWidth ? Call.size() - CallWidth : 0;
  // Eight columns hold 999999.9 kHz; from 1 GHz up the tenth would push the
  // frequency out of them.
  const std::string Frequency = Spot.Frequency < 999999.95
                                    ? fmt::format("{:8.1f}", Spot.Frequency)
                                    : fmt::format("{:8.0f}", Spot.Frequency);
  return fmt::format("DX de {:<9} {}  {:<12} {} {}", DxSpotter(Spot.Spotter) + ":", Frequency,
                     Call, Fitted(SpotComment(Spot, CommentWidth - Over), CommentWidth - Over),
                     Fitted(Stripped(Spot.Zulu), 5));
}

std::string SpotDate(std::string_view Zulu, double When, bool TwoDigitDay) {
  using namespace std::chrono;
  const sys_seconds Moment{seconds{static_cast<long long>(When)}};
  sys_days Day = floor<days>(Moment);
  long long Hhmm;
  if (Zulu.size() >= 4 && ParseWholeNumber(Zulu.substr(0, 4), Hhmm)) {
    const long long SpotMinute = Hhmm / 100 * 60 + Hhmm % 100;
    const long long NowMinute = duration_cast<minutes>(Moment - Day).count();
    if (SpotMinute - NowMinute > 12 * 60) Day -= days{1};
    if (NowMinute - SpotMinute > 12 * 60) Day += days{1};
  }
  const year_month_day Ymd{Day};
  const std::string Month(cFastDateTime::MonthNames[static_cast<unsigned>(Ymd.month()) - 1], 3);
  const unsigned DayOfMonth = static_cast<unsigned>(Ymd.day());
  const int Year = static_cast<int>(Ymd.year());
  return TwoDigitDay ? fmt::format("{:02}-{}-{}", DayOfMonth, Month, Year)
                     : fmt::format("{}-{}-{}", DayOfMonth, Month, Year);
}

// Every spotter of the spot feed is a skimmer, whose call the feed gives
// with "-#" (the spot's facts hold it without); CC-Cluster lines carry it
// as received.
const char* const SkimmerMark = "-#";

std::string CcLine(const cSpotFacts& Spot, double When) {
  // No field may hold the separator.
  auto Field = [](std::string_view Text) {
    std::string Kept;
    for (char C : Stripped(Text))
      if (C != '^') Kept.push_back(C);
    return Kept;
  };
  const std::string Zulu = Field(Spot.Zulu);
  // The spotted station's and the spotter's DXCC number, the node, then
  // the ITU and CQ zones, US states, country prefixes and locators of both.
  return fmt::format("CC11^{:.1f}^{}^{}^{}^{}^{}^^^{}^^^^^^^^^^^", Spot.Frequency,
                     Field(Spot.CallSign), SpotDate(Zulu, When), Zulu,
                     Field(SpotComment(Spot)), Field(Spot.Spotter) + SkimmerMark, NodeName);
}
