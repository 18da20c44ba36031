#include "sim/callsigns.h"

#include "sim/random.h"
#include "sim/world_tables.h"

namespace simgen {

char Letter(cSimRandom& R) { return static_cast<char>('A' + R.Below(26)); }

std::string Letters(cSimRandom& R, int Count) {
  std::string S;
  for (int I = 0; I < Count; ++I) S += Letter(R);
  return S;
}

// A US callsign of one of the usual shapes, in the given call area.
std::string UsCall(cSimRandom& R, char District, const char* State) {
  std::string Code = State;
  if (Code == "AK" || Code == "HI") {
    // KL7/KH6 style: one- or two-letter prefix with the area's number.
    std::string Prefix = std::string(1, "AKNW"[R.Below(4)]) + (Code == "AK" ? "L7" : "H6");
    return Prefix + Letters(R, R.Chance(0.5) ? 2 : 3);
  }
  std::string D(1, District);
  std::string One(1, "KNW"[R.Below(3)]);
  auto TwoLetterPrefix = [&]() {
    char First = "AKNW"[R.Below(4)];
    char Second = First == 'A' ? static_cast<char>('A' + R.Below(12)) : Letter(R);
    return std::string{First, Second};
  };
  switch (R.Weighted({10, 30, 5, 20, 35})) {
    case 0:  // 1x2
      return One + D + Letters(R, 2);
    case 1:  // 1x3
      return One + D + Letters(R, 3);
    case 2:  // 2x1
      return TwoLetterPrefix() + D + Letters(R, 1);
    case 3:  // 2x2
      return TwoLetterPrefix() + D + Letters(R, 2);
    default: {  // 2x3, K/N/W only
      std::string Prefix{"KNW"[R.Below(3)], Letter(R)};
      return Prefix + D + Letters(R, 3);
    }
  }
}

std::string DxCall(cSimRandom& R, const cDxArea& Area) {
  std::string Prefix = Area.Prefix;
  return Prefix + Letters(R, Prefix.size() >= 4 || R.Chance(0.3) ? 2 : 3);
}

}  // namespace simgen
