#pragma once

// Small helpers shared by the tallies, the reports and the hit questions.

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

inline bool Contains(const std::vector<std::string>& List, std::string_view Word) {
  return std::find(List.begin(), List.end(), Word) != List.end();
}

// The increment of an award class in Levels (C 100, T 50, S 200, P 500000
// when Levels lacks it).
long long AwardIncrement(const std::map<std::string, long long>& Levels, const std::string& Class);

// A whole number with a comma between each group of three digits.
std::string WithCommas(long long Number);

// Asks for huge pages in a large block that is about to be filled, so that
// filling it takes a few page faults instead of one per 4 KiB.
void AdviseHugePages(const void* Data, size_t Bytes);
