/*
 * Makes one spot line per call to Next, repeatable from a seed. The constructor copies the world's
 * lists, falls back to built-in ones where a list ends up empty, and draws a pool of other
 * callsigns. Next then picks a spotter, a signal, a speed and a kind of line, has FormatSpotLine
 * lay out the columns, and passes a share of the lines through Malformed. The draws share one
 * random engine, so adding, dropping or moving a draw changes what a seed produces from there on.
 */
#include "sim/spot_generator.h"

#include <ctime>
#include <fstream>

#include <fmt/format.h>

namespace {

// The club's calling frequencies (kHz), where members are mostly heard.
const double ClubFrequencies[] = {1813,  3530,  3550,  7055,  7120,  10120, 14050, 14114,
                                  18080, 21050, 21114, 24910, 28050, 28114, 50090};
// Stretches of the CW bands away from them.
const double OffFrequencies[][2] = {{1820, 1840},   {3505, 3520},   {7005, 7040},
                                    {10105, 10110}, {14005, 14040}, {18070, 18075},
                                    {21005, 21040}, {24895, 24900}, {28005, 28040}};
const char* const Q5zSuffixes[] = {"0",   "1",   "2",   "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                   "KH6", "KL7", "KP4", "AF", "AS", "EU", "NA", "OC", "SA"};
const char* const BuiltInMembers[] = {"K1ABC", "W2DEF", "N3GH", "KA4IJK", "WB5LMN",
                                      "K6OP",  "AA7QR", "W8ST", "KD9UVW", "N0XYZ"};
// These bypass the constructor's length filter, so each must itself stay within LongestSpotter.
const char* const BuiltInSpotters[] = {"W3LPL", "K1TTT", "KM3T-2", "AC0C-1", "WZ7I", "VE6WZ",
                                       "N4ZR",  "K9LC",  "DF4UE", "G4ZFE"};

// A spotter fits before any frequency in the 18 columns it shares with it.
constexpr size_t LongestSpotter = 8;

// UTC hour and minute, with seconds dropped: 1700000000 gives "2213Z".
std::string ZuluOf(double Now) {
  time_t T = static_cast<time_t>(Now);
  tm Utc{};
  gmtime_r(&T, &Utc);
  return fmt::format("{:02}{:02}Z", Utc.tm_hour, Utc.tm_min);
}

// The result is a view into Text, so it must not outlive the caller's string.
std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r'))
    Text.remove_suffix(1);
  return Text;
}

}  // namespace

// Appends to Calls without clearing it. Duplicates are kept, and a callsign listed twice is drawn
// twice as often by the generator.
bool ReadCallList(const std::string& Path, std::vector<std::string>& Calls, std::string& Error) {
  // Binary mode can leave the CR of a CR LF line ending in Line; Trimmed takes it off.
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    Error = "cannot read " + Path;
    return false;
  }
  std::string Line;
  while (std::getline(File, Line)) {
    std::string_view Call = Trimmed(Line);
    if (Call.empty() || Call.front() == '#') continue;
    // A copy is needed, as the next getline overwrites the text Call points into.
    Calls.emplace_back(Call);
  }
  return true;
}

std::string FormatSpotLine(std::string_view Spotter, double Frequency, std::string_view Call,
                           std::string_view Mode, int Signal, int Wpm, std::string_view Type,
                           std::string_view Zulu) {
  std::string Marked = fmt::format("{}-#:", Spotter);
  std::string FrequencyText = fmt::format("{:.1f}", Frequency);
  // Sizes are unsigned, so the comparison comes before the subtraction. "KM3T-2-#:" (9) and
  // "14100.0" (7) leave a gap of 2; an 8-character spotter with a 7-character frequency fills all
  // 18 columns and leaves none.
  size_t Gap =
      Marked.size() + FrequencyText.size() < 18 ? 18 - Marked.size() - FrequencyText.size() : 0;
  std::string Line = "DX de " + Marked + std::string(Gap, ' ') + FrequencyText;
  // Both layouts end the signal in the same column (6 + 2 or 5 + 3 characters) and come to 75
  // characters when every field fits. The wider signal field outside CW has room for values such
  // as -10.
  if (Mode == "CW")
    Line += fmt::format("  {:<15}{:<6}{:>2} dB {:>3} WPM  {:<7} {}", Call, Mode, Signal, Wpm, Type,
                        Zulu);
  else  // the digital modes give a locator where CW gives the speed
    Line +=
        fmt::format("  {:<15}{:<5}{:>3} dB  {:<4}    {:<7} {}", Call, Mode, Signal, "", Type, Zulu);
  return Line;
}

cSpotGenerator::cSpotGenerator(const cRelayWorld& World, uint64_t Seed, double BadShare,
                               cSpotMix Mix)
    : BadShare(BadShare), Mix(Mix), Random(Seed) {
  for (const std::string& M : World.Members) Members.push_back(M);
  for (const std::string& S : World.Spotters)
    if (S.size() <= LongestSpotter) Spotters.push_back(S);
  // Tested after the filter above, so a list holding only overlong spotters also gets the built-in
  // ones. Pick needs a list that is not empty.
  if (Members.empty()) Members.assign(std::begin(BuiltInMembers), std::end(BuiltInMembers));
  if (Spotters.empty()) Spotters.assign(std::begin(BuiltInSpotters), std::end(BuiltInSpotters));
  // Stations that are no members: callsigns of the usual shapes.
  const char* const Prefixes[] = {"K", "W",  "N",  "AA", "KB", "WA", "VE", "G",  "DL", "F",
                                  "I", "JA", "EA", "OK", "SP", "UA", "PY", "VK", "ZL", "LU"};
  // Shapes run from "K1A" to "VE3ABC". These draws come before those of the first line, so
  // changing the count or the prefixes changes the lines of every seed.
  for (int I = 0; I < 2000; ++I) {
    std::string Call = Prefixes[Pick(std::size(Prefixes))];
    Call += static_cast<char>('0' + Pick(10));
    size_t Letters = 1 + Pick(3);
    for (size_t L = 0; L < Letters; ++L) Call += static_cast<char>('A' + Pick(26));
    Others.push_back(std::move(Call));
  }
}

// Gives 0 to Count - 1. Count must not be 0, as the remainder would be undefined.
size_t cSpotGenerator::Pick(size_t Count) { return static_cast<size_t>(Random() % Count); }

// Keeps the top 53 bits, as many as a double holds exactly, and scales them to 0 up to but
// excluding 1. A BadShare of 0 therefore never spoils a line and 1 spoils each one.
double cSpotGenerator::Uniform() { return static_cast<double>(Random() >> 11) * 0x1.0p-53; }

std::string cSpotGenerator::Next(double Now) {
  std::string Zulu = ZuluOf(Now);
  const std::string& Spotter = Spotters[Pick(Spotters.size())];
  int Signal = 3 + static_cast<int>(Pick(35));
  int Wpm = 12 + static_cast<int>(Pick(28));
  // Within 3 kHz either side in steps of 0.1: around 14050, from 14047.0 to 14053.0.
  auto OnClubFrequency = [&] {
    double Mid = ClubFrequencies[Pick(std::size(ClubFrequencies))];
    return Mid - 3 + static_cast<double>(Pick(61)) / 10;
  };
  // The upper end is excluded: 10105 to 10110 gives 10105.0 to 10109.9.
  auto OffClubFrequency = [&] {
    const auto& R = OffFrequencies[Pick(std::size(OffFrequencies))];
    return R[0] + static_cast<double>(Pick(static_cast<size_t>((R[1] - R[0]) * 10))) / 10;
  };
  bool Bad = Uniform() < BadShare;
  // Kind runs over the default shares, in percent: members 0-45 (on the
  // club's frequencies first), other stations 45-90, the special-event
  // station 90-95, members in beacon-like spots 95-100. Another mix
  // stretches the member and special-event stretches and shrinks the rest.
  double Kind;
  // Nine tenths of the member share go to ordinary member lines and one tenth to the "NCDXF B"
  // ones. With shares 0.2 and 0, P below 0.18 is an ordinary member, and P = 0.58 gives 45 + 45 *
  // 0.4 / 0.8 = 67.5, another station. In the first three branches a share of zero leaves an empty
  // range, so its division is not reached.
  const double P = Uniform();
  const double M = Mix.MemberShare, Q = Mix.Q5zShare;
  const double Rest = std::max(0.0, 1 - M - Q);
  if (P < M * 0.9)
    Kind = 45 * P / (M * 0.9);
  else if (P < M * 0.9 + Rest)
    Kind = 45 + 45 * (P - M * 0.9) / Rest;
  else if (P < M * 0.9 + Rest + Q)
    Kind = 90 + 5 * (P - M * 0.9 - Rest) / Q;
  else
    Kind = 95 + 5 * (P - M * 0.9 - Rest - Q) / (M * 0.1);
  std::string Line;
  if (Kind < 35) {  // a member on a club frequency, now and then portable
    std::string Call = Members[Pick(Members.size())];
    if (Pick(20) == 0) Call += "/P";
    Line = FormatSpotLine(Spotter, OnClubFrequency(), Call, "CW", Signal, Wpm, "CQ", Zulu);
  } else if (Kind < 45) {
    Line = FormatSpotLine(Spotter, OffClubFrequency(), Members[Pick(Members.size())], "CW", Signal,
                          Wpm, "CQ", Zulu);
  } else if (Kind < 70) {
    Line = FormatSpotLine(Spotter, Pick(2) ? OnClubFrequency() : OffClubFrequency(),
                          Others[Pick(Others.size())], "CW", Signal, Wpm, "CQ", Zulu);
  } else if (Kind < 80) {
    // Subtracting 20 turns the signal range 3 to 37 into -17 to 17, so negative reports occur too.
    const char* Modes[] = {"FT8", "FT4", "RTTY"};
    Line = FormatSpotLine(Spotter, OffClubFrequency() + 30, Others[Pick(Others.size())],
                          Modes[Pick(3)], Signal - 20, 0, "CQ", Zulu);
  } else if (Kind < 90) {
    Line = FormatSpotLine(Spotter, OffClubFrequency(), Others[Pick(Others.size())] + "/B", "CW",
                          Signal, Wpm, "BEACON", Zulu);
  } else if (Kind < 95) {
    Line = FormatSpotLine(Spotter, OnClubFrequency(),
                          std::string("Q5Z/") + Q5zSuffixes[Pick(std::size(Q5zSuffixes))], "CW",
                          Signal, Wpm, "CQ", Zulu);
  } else {
    Line = FormatSpotLine(Spotter, OnClubFrequency(), Members[Pick(Members.size())], "CW", Signal,
                          Wpm, "NCDXF B", Zulu);
  }
  // Malformed makes a further draw, so the same seed with another BadShare drifts apart after the
  // first line spoilt in only one of the streams.
  return Bad ? Malformed(std::move(Line)) : Line;
}

// The faults seen from real relays and cluster nodes.
std::string cSpotGenerator::Malformed(std::string Good) {
  // Offsets count from 0 in the 75-character CW layout: call 26, mode 41, signal 47, type 62, time
  // 70. A change to FormatSpotLine's columns must be carried over here.
  switch (Pick(7)) {
    case 0:  // a column lost
      return Good.erase(40, 1);
    case 1:  // a long spotter pushes the rest to the right
      return Good.insert(6, "X");
    case 2:
      // Keeps the length and the shape of a time, but minute 60 does not exist.
      return Good.replace(70, 5, "2460Z");
    case 3:
      return Good.replace(47, 5, "-5 dB");
    case 4:  // a human spot: no skimmer marker
      // The replacement is as long as the marker, so the later columns stay in place.
      return Good.replace(Good.find("-#:"), 3, ":  ");
    case 5:  // a byte that is no ASCII
      return Good.replace(60, 1, "\xB0");
    default:
      // Only the final letter of the time changes, to lower case.
      return Good.replace(74, 1, "z");
  }
}
