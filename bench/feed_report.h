#pragma once

// A drain as the bench prints it, and as scripts/bench reads it.

#include <nlohmann/json.hpp>

#include "bench/feed_drain.h"

namespace feed {

// Its rate, CPU and load, and what its browsers or spot clients got.
void Report(const cDrain& D);
// The client's resident memory at six points of the drain.
void ReportMemory(const cDrain& D);
nlohmann::json AsJson(const cDrain& D);

}  // namespace feed
