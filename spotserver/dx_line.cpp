#include "spotserver/dx_line.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/fastdatetime.h"
#include "base/helpers.h"
#include "base/text.h"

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

// Writes into a buffer of fixed room; what does not fit is dropped.
class cWriter {
 public:
  cWriter(char* Start, size_t Room) : Start(Start), At(Start), End(Start + Room) {}

  void Add(char C) {
    if (At < End) *At++ = C;
  }
  void Add(std::string_view Text) {
    const size_t Kept = std::min(Text.size(), static_cast<size_t>(End - At));
    std::memcpy(At, Text.data(), Kept);
    At += Kept;
  }
  void Add(int Number) {
    char Digits[16];
    Add(std::string_view(Digits, std::to_chars(Digits, Digits + sizeof Digits, Number).ptr));
  }
  // Blanks up to Width characters from the start.
  void PadTo(size_t Width) {
    const size_t Blanks = std::min(Width > Size() ? Width - Size() : 0, static_cast<size_t>(End - At));
    std::memset(At, ' ', Blanks);
    At += Blanks;
  }
  size_t Size() const { return static_cast<size_t>(At - Start); }
  // Takes in N characters another writer wrote at this one's end.
  void Took(size_t N) { At = std::min(At + N, End); }

 private:
  char* Start;
  char* At;
  char* End;
};

size_t NumberSize(int Number) {
  char Digits[16];
  return static_cast<size_t>(std::to_chars(Digits, Digits + sizeof Digits, Number).ptr - Digits);
}

// A list of awards with its heading: "YOU:C,WAS", the first Shown of
// them, ".." after them where some are left out and Marked.
struct cAwardList {
  cAwardList(std::string_view Heading, const std::vector<std::string>& Awards)
      : Heading(Heading), Awards(Awards), Shown(Awards.size()) {
    for (const std::string& A : Awards) Characters += AwardSize(A);
  }
  std::string_view Heading;
  const std::vector<std::string>& Awards;
  size_t Shown;
  // Of the awards shown, without the commas: kept as they go, so that
  // weighing a long list does not count its characters again each time.
  size_t Characters = 0;

  void ShowOneLess() { Characters -= AwardSize(Awards[--Shown]); }
  size_t Size(bool Marked) const {
    return Heading.size() + Characters + (Shown > 0 ? Shown - 1 : 0) +
           (Marked && Shown < Awards.size() ? 2 : 0);
  }

  void Write(cWriter& Out, bool Marked) const {
    Out.Add(Heading);
    for (size_t I = 0; I < Shown; ++I) {
      if (I > 0) Out.Add(',');
      for (char C : Awards[I])
        if (IsAwardCharacter(C)) Out.Add(C);
    }
    if (Marked && Shown < Awards.size()) Out.Add("..");
  }
};

// The report of SpotComment, into a writer with room for Width characters.
void WriteComment(cWriter& Out, const cSpotFacts& Spot, size_t Width) {
  cAwardList Goals("YOU:", Spot.Goals);
  cAwardList Targets("THEY:", Spot.Targets);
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
      Targets.ShowOneLess();
    else if (Goals.Shown > 1)
      Goals.ShowOneLess();
    else if (Marked)
      Marked = false;
    else
      break;
  }

  // What still does not fit is cut by the writer's room.
  auto Blank = [&] {
    if (Out.Size() > 0) Out.Add(' ');
  };
  if (Mode) Out.Add("CW");
  if (HasSignal) {
    Blank();
    Out.Add(Spot.dB);
    Out.Add("dB");
  }
  if (HasSpeed) {
    Blank();
    Out.Add(Spot.WPM);
    Out.Add(Spot.Fast ? "WPM!" : "WPM");
  }
  if (!Goals.Awards.empty()) {
    Blank();
    Goals.Write(Out, Marked);
  }
  if (!Targets.Awards.empty()) {
    Blank();
    Targets.Write(Out, Marked);
  }
  if (Spot.Friend) {
    Blank();
    Out.Add("friend");
  }
  if (Spot.OffFrequency) {
    Blank();
    Out.Add("OFF-QRG!");
  }
}

// The printable characters of Text, at most Most of them; how many.
size_t WritePrintable(cWriter& Out, std::string_view Text, size_t Most) {
  size_t Kept = 0;
  for (char C : Text) {
    if (Kept == Most) break;
    if (IsPrintable(C)) {
      Out.Add(C);
      ++Kept;
    }
  }
  return Kept;
}

// The frequency in the eight columns "{:8.1f}" fills, or from 1 GHz up
// (where the tenth would push it out of them) "{:8.0f}". Tenths are
// rounded here where the nearest is plain; a frequency within a hair of
// a half (or out of range) is left to fmt, which rounds the exact value.
void WriteFrequency(cWriter& Out, double Frequency) {
  char Text[32];
  if (Frequency >= 0 && Frequency < 999999.95) {
    const double Tenths = Frequency * 10;
    const double Whole = std::floor(Tenths);
    const double Fraction = Tenths - Whole;
    if (std::fabs(Fraction - 0.5) > 1e-6) {
      long long N = static_cast<long long>(Whole) + (Fraction > 0.5);
      char* At = Text + sizeof Text;
      *--At = static_cast<char>('0' + N % 10);
      *--At = '.';
      N /= 10;
      do {
        *--At = static_cast<char>('0' + N % 10);
        N /= 10;
      } while (N > 0);
      while (Text + sizeof Text - At < 8) *--At = ' ';
      Out.Add(std::string_view(At, static_cast<size_t>(Text + sizeof Text - At)));
      return;
    }
  }
  const auto Written = Frequency < 999999.95
                           ? fmt::format_to_n(Text, sizeof Text, "{:8.1f}", Frequency)
                           : fmt::format_to_n(Text, sizeof Text, "{:8.0f}", Frequency);
  Out.Add(std::string_view(Text, std::min(Written.size, sizeof Text)));
}

}  // namespace

std::string SpotComment(const cSpotFacts& Spot, size_t Width) {
  std::string Text(Width, ' ');
  cWriter Out(Text.data(), Width);
  WriteComment(Out, Spot, Width);
  Text.resize(Out.Size());
  return Text;
}

std::string DxLine(const cSpotFacts& Spot) {
  std::string Line;
  AppendDxLine(Line, Spot);
  return Line;
}

void AppendDxLine(std::string& To, const cSpotFacts& Spot) {
  constexpr size_t CallWidth = 12, CommentWidth = 30;
  char Line[160];
  cWriter Out(Line, sizeof Line);
  Out.Add("DX de ");
  // The spotter's callsign is at most 8 characters: with its ":" it fits 9.
  size_t Spotter = 0;
  for (char C : Spot.Spotter) {
    if (!IsPrintable(C)) continue;
    if (!IsCallCharacter(C) || Spotter == 8) break;
    Out.Add(C);
    ++Spotter;
  }
  Out.Add(':');
  Out.PadTo(6 + 9 + 1);
  WriteFrequency(Out, Spot.Frequency);
  Out.Add("  ");
  const size_t CallStart = Out.Size();
  const size_t Call = WritePrintable(Out, Spot.CallSign, CallWidth + CommentWidth);
  Out.PadTo(CallStart + CallWidth);
  const size_t Over = Call > CallWidth ? Call - CallWidth : 0;
  Out.Add(' ');
  const size_t CommentStart = Out.Size();
  cWriter Comment(Line + CommentStart, CommentWidth - Over);
  WriteComment(Comment, Spot, CommentWidth - Over);
  Out.Took(Comment.Size());
  Out.PadTo(CommentStart + CommentWidth - Over);
  Out.Add(' ');
  const size_t ZuluStart = Out.Size();
  WritePrintable(Out, Spot.Zulu, 5);
  Out.PadTo(ZuluStart + 5);
  To.append(Line, Out.Size());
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
