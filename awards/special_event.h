#pragma once

// The club's special-event stations, as the log's comments, the Sked Page's
// statuses and the spots name them, and whether one is still needed.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// A special-event station named in a text: "Q5Z", "/" or "-", then a digit
// or one of the region suffixes (KH6 KL7 KP4 AF AS EU NA OC SA), letter case
// ignored.
struct cStationMention {
  std::string Station;  // the digit or the region, upper-cased
  size_t End = 0;       // where the text goes on after it
};

// The first mention from the left, or none.
std::optional<cStationMention> FindSpecialEventStation(std::string_view Text);

// The goal "Q5Z/Station (Bandm)" while Worked (station -> band -> call, as
// the tally keeps it) has no contact with Station on Band; none after.
std::optional<std::string> SpecialEventGoal(
    const std::map<std::string, std::map<int, std::string>>& Worked, const std::string& Station,
    int Band);
