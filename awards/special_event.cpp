/*
 * Finds a special-event station named in free text and words the goal for one not yet worked on a
 * band. The tally files contacts under the station string found here, and SpecialEventGoal looks
 * them up by the same string.
 */
#include "awards/special_event.h"

#include <array>

#include <fmt/format.h>

#include "base/text.h"

namespace {

char Upper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - ('a' - 'A')) : C; }

}  // namespace

std::optional<cStationMention> FindSpecialEventStation(std::string_view Text) {
  static const std::array<std::string_view, 9> Regions = {"KH6", "KL7", "KP4", "AF", "AS",
                                                           "EU",  "NA",  "OC",  "SA"};
  // Leaves at least one character after the separator, so Rest[0] exists. Written as a sum, the
  // test cannot wrap on a short text.
  for (size_t I = 0; I + 4 < Text.size(); ++I) {
    if (Upper(Text[I]) != 'Q' || Text[I + 1] != '5' || Upper(Text[I + 2]) != 'Z' ||
        (Text[I + 3] != '/' && Text[I + 3] != '-'))
      continue;
    std::string_view Rest = Text.substr(I + 4);
    // One digit is taken: "Q5Z/57" gives station "5" and End 5.
    if (IsDigit(Rest[0])) return cStationMention{std::string(1, Rest[0]), I + 5};
    // No region begins with another, so their order does not affect the result.
    for (std::string_view Region : Regions) {
      if (Rest.size() < Region.size()) continue;
      bool Same = true;
      for (size_t K = 0; K < Region.size(); ++K) Same = Same && Upper(Rest[K]) == Region[K];
      if (Same) return cStationMention{std::string(Region), I + 4 + Region.size()};
    }
  }
  return std::nullopt;
}

std::optional<std::string> SpecialEventGoal(
    const std::map<std::string, std::map<int, std::string>>& Worked, const std::string& Station,
    int Band) {
  auto It = Worked.find(Station);
  if (It != Worked.end() && It->second.count(Band)) return std::nullopt;
  return fmt::format("Q5Z/{} ({}m)", Station, Band);
}
