#include "spotserver/dx_line.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/fastdatetime.h"
#include "base/helpers.h"

namespace {

bool IsPrintable(char C) {
  const unsigned char U = static_cast<unsigned char>(C);
  return U >= 32 && U <= 126;
}

bool IsCallCharacter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '/';
}

// Whether an award's character is listed: the awards go without blanks
// ("P(new +12)" is "P(new+12)", "Q5Z/3 (20m)" is "Q5Z/3(20m)").
bool IsAwardCharacter(char C) { return IsPrintable(C) && C != ' '; }

size_t AwardSize(std::string_view Name) {
  size_t Size = 0;
  for (char C : Name) Size += IsAwardCharacter(C);
  return Size;
}

void AppendNumber(std::string& Out, int Number) {
  char Digits[16];
  const auto End = std::to_chars(Digits, Digits + sizeof Digits, Number).ptr;
  Out.append(Digits, End);
}

size_t NumberSize(int Number) {
  char Digits[16];
  return static_cast<size_t>(std::to_chars(Digits, Digits + sizeof Digits, Number).ptr - Digits);
}

// A list of awards with its heading: "YOU:C,WAS", the first Shown of
// them, ".." after them where some are left out and Marked.
struct cAwardList {
  std::string_view Heading;
  const std::vector<std::string>& Awards;
  size_t Shown;

  size_t Size(bool Marked) const {
    size_t Size = Heading.size() + (Shown > 0 ? Shown - 1 : 0);
    for (size_t I = 0; I < Shown; ++I) Size += AwardSize(Awards[I]);
    return Size + (Marked && Shown < Awards.size() ? 2 : 0);
  }

  void Append(std::string& Out, bool Marked) const {
    Out += Heading;
    for (size_t I = 0; I < Shown; ++I) {
      if (I > 0) Out += ',';
      for (char C : Awards[I])
        if (IsAwardCharacter(C)) Out += C;
    }
    if (Marked && Shown < Awards.size()) Out += "..";
  }
};

// The report of SpotComment appended to Out, at most Width characters.
void AppendComment(std::string& Out, const cSpotFacts& Spot, size_t Width) {
  cAwardList Goals{"YOU:", Spot.Goals, Spot.Goals.size()};
  cAwardList Targets{"THEY:", Spot.Targets, Spot.Targets.size()};
  const size_t SignalSize = NumberSize(Spot.dB) + 2;
  const size_t SpeedSize = Spot.WPM > 0 ? NumberSize(Spot.WPM) + 3 + Spot.Fast : 0;
  // What goes when there is no room, first to last.
  bool Mode = true, HasSignal = true, HasSpeed = SpeedSize > 0, Marked = true;

  // The size of the report as it stands: its items with a blank between.
  auto Size = [&] {
    size_t Total = 0, Items = 0;
    auto Add = [&](size_t Item) {
      Total += Item;
      ++Items;
    };
    if (Mode) Add(2);
    if (HasSignal) Add(SignalSize);
    if (HasSpeed) Add(SpeedSize);
    if (!Goals.Awards.empty()) Add(Goals.Size(Marked));
    if (!Targets.Awards.empty()) Add(Targets.Size(Marked));
    if (Spot.Friend) Add(6);
    if (Spot.OffFrequency) Add(8);
    return Total + (Items > 0 ? Items - 1 : 0);
  };
  while (Size() > Width) {
    if (Mode)
      Mode = false;
    else if (HasSignal)
      HasSignal = false;
    else if (HasSpeed && !Spot.Fast)
      HasSpeed = false;
    else if (Targets.Shown > 1 && Targets.Shown >= Goals.Shown)
      --Targets.Shown;
    else if (Goals.Shown > 1)
      --Goals.Shown;
    else if (Marked)
      Marked = false;
    else
      break;
  }

  const size_t Start = Out.size();
  auto Blank = [&] {
    if (Out.size() > Start) Out += ' ';
  };
  if (Mode) Out += "CW";
  if (HasSignal) {
    Blank();
    AppendNumber(Out, Spot.dB);
    Out += "dB";
  }
  if (HasSpeed) {
    Blank();
    AppendNumber(Out, Spot.WPM);
    Out += Spot.Fast ? "WPM!" : "WPM";
  }
  if (!Goals.Awards.empty()) {
    Blank();
    Goals.Append(Out, Marked);
  }
  if (!Targets.Awards.empty()) {
    Blank();
    Targets.Append(Out, Marked);
  }
  if (Spot.Friend) {
    Blank();
    Out += "friend";
  }
  if (Spot.OffFrequency) {
    Blank();
    Out += "OFF-QRG!";
  }
  if (Out.size() - Start > Width) Out.resize(Start + Width);
}

// Appends the printable characters of Text, at most Most of them, then
// blanks up to Width.
void AppendFitted(std::string& Out, std::string_view Text, size_t Most, size_t Width) {
  size_t Kept = 0;
  for (char C : Text) {
    if (Kept == Most) break;
    if (IsPrintable(C)) {
      Out += C;
      ++Kept;
    }
  }
  if (Kept < Width) Out.append(Width - Kept, ' ');
}

}  // namespace

std::string SpotComment(const cSpotFacts& Spot, size_t Width) {
  std::string Text;
  AppendComment(Text, Spot, Width);
  return Text;
}

std::string DxSpotter(std::string_view Spotter) {
  std::string Call;
  for (char C : Spotter) {
    if (!IsPrintable(C)) continue;
    if (!IsCallCharacter(C) || Call.size() == 8) break;
    Call.push_back(C);
  }
  return Call;
}

std::string DxLine(const cSpotFacts& Spot) {
  constexpr size_t CallWidth = 12, CommentWidth = 30;
  std::string Line;
  Line.reserve(80);
  Line = "DX de ";
  // The spotter's callsign is at most 8 characters: with its ":" it fits 9.
  size_t Spotter = 0;
  for (char C : Spot.Spotter) {
    if (!IsPrintable(C)) continue;
    if (!IsCallCharacter(C) || Spotter == 8) break;
    Line += C;
    ++Spotter;
  }
  Line += ':';
  Line.append(9 - (Spotter + 1), ' ');
  Line += ' ';
  // Eight columns hold 999999.9 kHz; from 1 GHz up the tenth would push the
  // frequency out of them.
  char Frequency[32];
  const auto Written = Spot.Frequency < 999999.95
                           ? fmt::format_to_n(Frequency, sizeof Frequency, "{:8.1f}", Spot.Frequency)
                           : fmt::format_to_n(Frequency, sizeof Frequency, "{:8.0f}", Spot.Frequency);
  Line.append(Frequency, std::min(Written.size, sizeof Frequency));
  Line += "  ";
  const size_t CallStart = Line.size();
  AppendFitted(Line, Spot.CallSign, CallWidth + CommentWidth, CallWidth);
  const size_t Call = Line.size() - CallStart;
  const size_t Over = Call > CallWidth ? Call - CallWidth : 0;
  Line += ' ';
  const size_t CommentStart = Line.size();
  AppendComment(Line, Spot, CommentWidth - Over);
  Line.append(CommentWidth - Over - (Line.size() - CommentStart), ' ');
  Line += ' ';
  AppendFitted(Line, Spot.Zulu, 5, 5);
  return Line;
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
