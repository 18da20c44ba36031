#include "spotserver/recent_spots.h"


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

const cRecentSpot& cRecentSpots::Add(const cSpotFacts& Facts, double When) {
  // Once full, the oldest place is taken over: the facts are copied into
  // texts and lists that have their room already.
  if (Spots.size() < Most) {
    Spots.emplace_back();
    NewestAt = Spots.size() - 1;
  } else {
    NewestAt = (NewestAt + 1) % Most;
  }
  cRecentSpot& Spot = Spots[NewestAt];
  Spot.Facts = Facts;
  Spot.When = When;
  Spot.Forget();
  return Spot;
}

std::vector<const cRecentSpot*> cRecentSpots::Newest(size_t Count) const {
  std::vector<const cRecentSpot*> Found;
  for (size_t I = 0; I < Spots.size() && Found.size() < Count; ++I)
    Found.push_back(&Spots[(NewestAt + Spots.size() - I) % Spots.size()]);
  return Found;
}
