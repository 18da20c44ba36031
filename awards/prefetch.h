#pragma once

// How far ahead the loops over the contacts and the members fetch what they
// will read.

#include <cstddef>

// The loops over the contacts (resolving them, the Brag tally, the tally's
// passes and the entries it makes) and the one over the members (their
// rows) read records that lie anywhere in memory, one or two per item.
// Each asks for the records of the item this many places on, so that they
// are in the cache by the time it is reached: a few items' work covers a
// fetch from memory, and a fetch asked for much earlier may be pushed out
// again before its use. Where a loop reads a chain (an entry, then the
// record it points to), the first link is fetched twice as far ahead.
constexpr size_t PrefetchAhead = 8;
