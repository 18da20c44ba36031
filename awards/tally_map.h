#pragma once

#include <string>
#include <unordered_map>

#include "refdata/scan.h"

// A table of the tally, keyed by text and looked up by any text view.
template <class Value>
using cTallyMap = std::unordered_map<std::string, Value, cTextHash, std::equal_to<>>;
