#include "spotserver/recent_spots.h"

#include <utility>

#include "spotserver/dx_line.h"

std::string_view cRecentSpot::Line(bool CcFormat) const {
  std::string& Text = CcFormat ? CcText : DxText;
  if (!Text.empty()) return Text;
  if (CcFormat) {
    Text = CcLine(Facts, When) + "\a\r\n";
  } else {
    AppendDxLine(Text, Facts);
    Text += "\r\n";
  }
  return Text;
}

const cRecentSpot& cRecentSpots::Add(cSpotFacts Facts, double When) {
  if (Spots.size() == Most) Spots.pop_front();
  Spots.emplace_back();
  Spots.back().Facts = std::move(Facts);
  Spots.back().When = When;
  return Spots.back();
}

std::vector<const cRecentSpot*> cRecentSpots::Newest(size_t Count) const {
  std::vector<const cRecentSpot*> Found;
  for (auto Spot = Spots.rbegin(); Spot != Spots.rend() && Found.size() < Count; ++Spot)
    Found.push_back(&*Spot);
  return Found;
}
