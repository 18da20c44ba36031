/*
 * Checks the search for a station in a text, with the position after it, and the goal text for
 * stations worked and not worked.
 */
#include "awards/special_event.h"

#include <gtest/gtest.h>

namespace {

TEST(FindSpecialEventStation, TheFirstMentionFromTheLeft) {
  // End counts from the start of the whole text: "worked " is 7 characters, "q5z-" 4 and "kh6" 3,
  // which makes 14.
  struct {
    const char* Text;
    const char* Station;  // nullptr: none
    size_t End;
  } Cases[] = {
      {"Q5Z/5", "5", 5},
      {"worked q5z-kh6 today", "KH6", 14},
      {"Q5Z/Eu and Q5Z/3", "EU", 6},
      {"Q5Z/X then Q5Z/NA", "NA", 17},  // X is no region: the search goes on
      {"Q5Z/KH", nullptr, 0},
      {"Q5Z/", nullptr, 0},
      {"Q5Z 5", nullptr, 0},
      {"QSZ/5", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& C : Cases) {
    std::optional<cStationMention> Found = FindSpecialEventStation(C.Text);
    ASSERT_EQ(Found.has_value(), C.Station != nullptr) << C.Text;
    // A case without a station has nothing more to compare.
    if (!Found) continue;
    EXPECT_EQ(Found->Station, C.Station) << C.Text;
    EXPECT_EQ(Found->End, C.End) << C.Text;
  }
}

TEST(SpecialEventGoal, NeededUntilWorkedOnThatBand) {
  // EU is worked on 20m only, so 40m is still needed; station 5 has no entry at all.
  std::map<std::string, std::map<int, std::string>> Worked{{"EU", {{20, "K1ABC"}}}};
  EXPECT_EQ(SpecialEventGoal(Worked, "EU", 20), std::nullopt);
  EXPECT_EQ(SpecialEventGoal(Worked, "EU", 40), "Q5Z/EU (40m)");
  EXPECT_EQ(SpecialEventGoal(Worked, "5", 20), "Q5Z/5 (20m)");
}

}  // namespace
