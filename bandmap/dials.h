#pragma once

#include <optional>
#include <string_view>
#include <vector>

// A band's dial on the map: its CW range in kHz, and the club's
// frequencies in it.
struct cDial {
  int Band = 0;
  double From = 0, To = 0;
  std::vector<double> Club;
};

// The dials of the bands of Bands, in their order; the CW range is widened
// to show every club frequency of the band.
std::vector<cDial> DialsOf(const std::vector<int>& Bands);

// The first frequency in a Sked Page status written as operators write
// one ("14.051", "14051", "7055", "7.055.5": MHz with a dot and three or
// more decimals, or kHz of four or five digits, whole or with decimals)
// that lies in a band of Bands: kHz.
std::optional<double> FrequencyInStatus(std::string_view Status, const std::vector<int>& Bands);
