#include "spotserver/recent_spots.h"

#include <utility>

const cRecentSpot& cRecentSpots::Add(cSpotFacts Facts, double When) {
  if (Spots.size() == Most) Spots.pop_front();
  Spots.push_back(cRecentSpot{std::move(Facts), When});
  return Spots.back();
}

std::vector<const cRecentSpot*> cRecentSpots::Newest(size_t Count) const {
  std::vector<const cRecentSpot*> Found;
  for (auto Spot = Spots.rbegin(); Spot != Spots.rend() && Found.size() < Count; ++Spot)
    Found.push_back(&*Spot);
  return Found;
}
