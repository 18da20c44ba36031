#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/observer.h"

// A spot sent to the clients, with the wall-clock moment it was reported.
struct cRecentSpot {
  cSpotFacts Facts;
  double When = 0;

  // The spot's line with its line end, as a DX cluster writes it or in the
  // CC-Cluster format: made at the first asking and then the same text for
  // every client that takes it.
  std::string_view Line(bool CcFormat) const;

 private:
  mutable std::string DxText, CcText;
};

// The last spots sent, shared by every client's session for "sh/dx".
class cRecentSpots {
 public:
  static constexpr size_t Most = 100;

  // Keeps the spot, letting the oldest go past Most; the reference holds
  // until the next Add.
  const cRecentSpot& Add(cSpotFacts Facts, double When);
  // At most Count spots, newest first.
  std::vector<const cRecentSpot*> Newest(size_t Count) const;

 private:
  std::deque<cRecentSpot> Spots;
};
