#pragma once

// The club's band and frequency rules, and the calendar of its sprints
// (bands.cpp). cQVRA has them as its own: cQVRA::WhichBand and the rest.

#include <optional>
#include <utility>
#include <vector>

#include "base/fastdatetime.h"

struct cClubBands {
  // The club's calling frequencies (kHz) per band, in the order WhichBand
  // tries them.
  struct cBandFrequencies {
    int Band;
    std::vector<double> Midpoints;
  };
  static const std::vector<cBandFrequencies> Frequencies;

  // Near a club calling frequency, or anywhere in the 60 m range.
  static bool IsOnQvraFrequency(double fFrequency, double Tolerance = 10);
  // The band of the first calling frequency within Tolerance; never 60.
  static std::optional<int> WhichBand(double fFrequency, double Tolerance = 10);
  // The band by the table of special-event contacts (limits excluded).
  static std::optional<int> WhichArrlBand(std::optional<double> fFrequency);
  // Near the calling frequency of 30, 17 or 12 m.
  static bool IsOnWarcFrequency(double fFrequency, double Tolerance = 10);

  // The sprint windows of a month, (start, end), both ends included.
  using cWindow = std::pair<cFastDateTime, cFastDateTime>;
  static cWindow WES(int Year, int Month);
  static cWindow QVS(int Year, int Month);
  static cWindow QVSE(int Year, int Month);
  // Whether the moment falls inside one of its month's sprints.
  static bool DuringSprint(const cFastDateTime& fastDateTime);
};

// Whether the frequency lies in a band that BANDS (the user's bands, in
// metres) names.
bool IsInBANDS(double fFrequency, const std::vector<int>& BANDS);
// The band of BANDS (metres) the frequency lies in, if any.
std::optional<int> BandOfBANDS(double fFrequency, const std::vector<int>& BANDS);
