#pragma once

#include <cstddef>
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
  // Lets go of the lines made, for facts that are new.
  void Forget() {
    DxText.clear();
    CcText.clear();
  }

 private:
  mutable std::string DxText, CcText;
};

// The last spots sent, shared by every client's session for "sh/dx".
class cRecentSpots {
 public:
  static constexpr size_t Most = 100;

  cRecentSpots() { Spots.reserve(Most); }
  // Keeps the spot, letting the oldest go past Most; the reference holds
  // until its place is taken again, Most spots later.
  const cRecentSpot& Add(const cSpotFacts& Facts, double When);
  // At most Count spots, newest first.
  std::vector<const cRecentSpot*> Newest(size_t Count) const;

 private:
  // A ring, never moved: NewestAt is the place of the newest.
  std::vector<cRecentSpot> Spots;
  size_t NewestAt = 0;
};
