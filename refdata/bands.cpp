// Band and frequency rules, and the calendar of the club's sprints.
#include "refdata/bands.h"

#include <algorithm>

namespace {

// Band is in metres, the limits in kHz. Whether the limits themselves belong to the band is up to
// the function that reads the table.
struct cRange {
  int Band;
  double Lower, Upper;
};

// Special-event contacts: both limits excluded. No 60 m range.
constexpr cRange ArrlBands[] = {
    {160, 1800, 2000},   {80, 3500, 3600},     {40, 7000, 7125},   {30, 10100, 10150},
    {20, 14000, 14150},  {17, 18068, 18168},   {15, 21000, 21450}, {12, 24890, 24990},
    {10, 28000, 29700},  {6, 50000, 54000},
};

// The user's bands: both limits included.
constexpr cRange UserBands[] = {
    {160, 1800, 2000},   {80, 3500, 4000},     {60, 5329.0, 5405.0}, {40, 7000, 7300},
    {30, 10100, 10150},  {20, 14000, 14350},   {17, 18068, 18168},   {15, 21000, 21450},
    {12, 24890, 24990},  {10, 28000, 29700},   {6, 50000, 50100},
};

// Anywhere in here counts as a club frequency on 60 m.
constexpr double Sixty_Lower = 5330.5, Sixty_Upper = 5406.5;

// Both ends count: with midpoint 14050 and tolerance 10, 14040 and 14060 are near, 14060.1 is not.
bool Near(double fFrequency, double Midpoint, double Tolerance) {
  return Midpoint - Tolerance <= fFrequency && fFrequency <= Midpoint + Tolerance;
}

}  // namespace

// The entry for 60 m has no midpoints, so loops over them pass it by; that band is handled by its
// range instead.
const std::vector<cClubBands::cBandFrequencies> cClubBands::Frequencies = {
    {160, {1813}},          {80, {3530, 3550}},  {60, {}},       {40, {7055, 7120}},
    {30, {10120}},          {20, {14050, 14114}}, {17, {18080}},  {15, {21050, 21114}},
    {12, {24910}},          {10, {28050, 28114}}, {6, {50090}},
};

bool cClubBands::IsOnQvraFrequency(double fFrequency, double Tolerance) {
  // Tolerance does not widen this range: 5330 is outside it even with a tolerance of 10.
  if (Sixty_Lower <= fFrequency && fFrequency <= Sixty_Upper) return true;
  return WhichBand(fFrequency, Tolerance).has_value();
}

// With the default tolerance 14058 gives 20, being 8 from 14050, while 14070 gives nothing: it is
// 20 from 14050 and 44 from 14114.
std::optional<int> cClubBands::WhichBand(double fFrequency, double Tolerance) {
  for (const cBandFrequencies& Band : Frequencies)
    for (double Midpoint : Band.Midpoints)
      if (Near(fFrequency, Midpoint, Tolerance)) return Band.Band;
  return std::nullopt;
}

// The strict comparisons leave out band edges: 14149.9 gives 20, 14150 gives nothing.
std::optional<int> cClubBands::WhichArrlBand(std::optional<double> fFrequency) {
  if (!fFrequency) return std::nullopt;
  for (const cRange& R : ArrlBands)
    if (R.Lower < *fFrequency && *fFrequency < R.Upper) return R.Band;
  return std::nullopt;
}

bool cClubBands::IsOnWarcFrequency(double fFrequency, double Tolerance) {
  for (const cBandFrequencies& Band : Frequencies) {
    // Filtering the shared table keeps these midpoints the same as those WhichBand uses.
    if (Band.Band != 30 && Band.Band != 17 && Band.Band != 12) continue;
    for (double Midpoint : Band.Midpoints)
      if (Near(fFrequency, Midpoint, Tolerance)) return true;
  }
  return false;
}

// The frequency must lie in a range and its band must be listed: 7200 gives 40 if BANDS holds 40,
// and nothing if it holds only 20. An empty BANDS matches nothing.
std::optional<int> BandOfBANDS(double fFrequency, const std::vector<int>& BANDS) {
  for (const cRange& R : UserBands)
    if (R.Lower <= fFrequency && fFrequency <= R.Upper &&
        std::find(BANDS.begin(), BANDS.end(), R.Band) != BANDS.end())
      return R.Band;
  return std::nullopt;
}

bool IsInBANDS(double fFrequency, const std::vector<int>& BANDS) {
  return BandOfBANDS(fFrequency, BANDS).has_value();
}

cClubBands::cWindow cClubBands::WES(int Year, int Month) {
  // The Saturday that falls on day 7 to 13, noon, to the Sunday's last second.
  cFastDateTime Start = cFastDateTime(Year, Month, 6, 12, 0, 0).FirstWeekdayAfterDate("Sat");
  // Noon plus 35:59:59 is 23:59:59 the next day; a full 36 hours would take in Monday's first
  // second, as the end is included.
  return {Start, Start.Plus(0, 35, 59, 59)};
}

cClubBands::cWindow cClubBands::QVS(int Year, int Month) {
  // The fourth Wednesday after day 1 (day 23 to 29), two hours from midnight.
  cFastDateTime Start(Year, Month, 1, 0, 0, 0);
  // Each step must move strictly past the date it starts from, or the loop would stay on the first
  // Wednesday. If day 1 is itself a Wednesday, the steps give 8, 15, 22 and 29.
  for (int I = 0; I < 4; ++I) Start = Start.FirstWeekdayAfterDate("Wed");
  return {Start, Start.Plus(0, 2, 0, 0)};
}

cClubBands::cWindow cClubBands::QVSE(int Year, int Month) {
  // The first Thursday after day 1 (day 2 to 8), 20:00 to 22:00.
  cFastDateTime Start = cFastDateTime(Year, Month, 1, 20, 0, 0).FirstWeekdayAfterDate("Thu");
  return {Start, Start.Plus(0, 2, 0, 0)};
}

// Only the windows of the moment's own year and month are worked out, afresh on each call. Both
// ends count, so 22:00:00 on the QVSE Thursday is still inside and 22:00:01 is not.
bool cClubBands::DuringSprint(const cFastDateTime& fastDateTime) {
  const int Year = fastDateTime.Year(), Month = fastDateTime.Month();
  for (cWindow (*Rule)(int, int) : {&cClubBands::WES, &cClubBands::QVS, &cClubBands::QVSE}) {
    cWindow Window = Rule(Year, Month);
    if (Window.first <= fastDateTime && fastDateTime <= Window.second) return true;
  }
  return false;
}
