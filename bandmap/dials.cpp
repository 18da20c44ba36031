#include "bandmap/dials.h"

#include <algorithm>
#include <cmath>

#include "base/helpers.h"
#include "base/text.h"
#include "refdata/qvra.h"

namespace {

struct cRange {
  int Band;
  double From, To;
};

// The CW segment of each band, where a band map of CW spots looks.
constexpr cRange CwRanges[] = {
    {160, 1800, 1840},   {80, 3500, 3600},    {60, 5330, 5410},   {40, 7000, 7070},
    {30, 10100, 10140},  {20, 14000, 14070},  {17, 18068, 18095}, {15, 21000, 21070},
    {12, 24890, 24915},  {10, 28000, 28070},  {6, 50000, 50100},
};

// A club frequency outside the segment widens it to the next ten kHz at
// least five beyond it, so that its mark is not at the very edge.
double Below(double Khz) { return std::floor((Khz - 5) / 10) * 10; }
double Above(double Khz) { return std::ceil((Khz + 5) / 10) * 10; }

bool IsLetterOrDigit(char C) {
  return IsDigit(C) || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

// The value of a run of digits and dots, read as kHz: "14.051", "14.0515",
// "7.055.5", "14051", "7055.5".
std::optional<double> Khz(std::string_view Run) {
  std::vector<std::string_view> Parts;
  for (size_t At = 0;;) {
    const size_t Dot = Run.find('.', At);
    Parts.push_back(Run.substr(At, Dot == std::string_view::npos ? Dot : Dot - At));
    if (Dot == std::string_view::npos) break;
    At = Dot + 1;
  }
  for (std::string_view P : Parts)
    if (P.empty()) return std::nullopt;
  auto Number = [](std::string_view Digits) {
    double Value = 0;
    for (char C : Digits) Value = Value * 10 + (C - '0');
    return Value;
  };
  auto Fraction = [](std::string_view Digits) {
    double Value = 0, Place = 0.1;
    for (char C : Digits) {
      Value += (C - '0') * Place;
      Place /= 10;
    }
    return Value;
  };
  const std::string_view Units = Parts[0];
  if (Units.size() >= 4 && Units.size() <= 5) {  // kHz
    if (Parts.size() == 1) return Number(Units);
    if (Parts.size() == 2) return Number(Units) + Fraction(Parts[1]);
    return std::nullopt;
  }
  if (Units.size() > 2 || Parts.size() < 2 || Parts[1].size() < 3) return std::nullopt;  // MHz
  const double Whole = Number(Units) * 1000 + Number(Parts[1].substr(0, 3));
  if (Parts.size() == 2)
    return Parts[1].size() == 3 ? Whole : Whole + Fraction(Parts[1].substr(3));
  if (Parts.size() == 3 && Parts[1].size() == 3) return Whole + Fraction(Parts[2]);
  return std::nullopt;
}

}  // namespace

std::vector<cDial> DialsOf(const std::vector<int>& Bands) {
  std::vector<cDial> Dials;
  for (int Band : Bands) {
    auto Range = std::find_if(std::begin(CwRanges), std::end(CwRanges),
                              [&](const cRange& R) { return R.Band == Band; });
    if (Range == std::end(CwRanges)) continue;
    cDial D{Band, Range->From, Range->To, {}};
    for (const cQVRA::cBandFrequencies& F : cQVRA::Frequencies)
      if (F.Band == Band)
        for (double Khz : F.Midpoints) {
          D.Club.push_back(Khz);
          if (Khz < D.From) D.From = Below(Khz);
          if (Khz > D.To) D.To = Above(Khz);
        }
    Dials.push_back(std::move(D));
  }
  return Dials;
}

std::optional<double> FrequencyInStatus(std::string_view Status, const std::vector<int>& Bands) {
  for (size_t At = 0; At < Status.size();) {
    if (!IsDigit(Status[At])) {
      ++At;
      continue;
    }
    size_t End = At;
    while (End < Status.size() && (IsDigit(Status[End]) || Status[End] == '.')) ++End;
    // A run of digits inside a word ("K1ABC", "Tx8") is no frequency; a
    // sentence's full stop ends one.
    std::string_view Run = Status.substr(At, End - At);
    while (!Run.empty() && Run.back() == '.') Run.remove_suffix(1);
    const bool InWord = At > 0 && IsLetterOrDigit(Status[At - 1]);
    At = End;
    if (InWord) continue;
    const std::optional<double> Found = Khz(Run);
    if (Found && BandOfBANDS(*Found, Bands)) return Found;
  }
  return std::nullopt;
}
