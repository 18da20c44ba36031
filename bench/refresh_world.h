#pragma once

// The world the refresh is measured on: a club of 40,000 members from the
// simulator's generator and a log in which every contact is a Morse
// contact with a member, spread over every band and 18 years up to the
// world's day: the most work a refresh can have per contact, since every
// contact resolves and is tried against every award.

#include <string>

#include "sim/world.h"

// The day the world is seen from and the matching clock for the program.
inline constexpr const char* RefreshWorldDay = "2026-03-10";
inline constexpr const char* RefreshWorldClock = "2026-03-10T13:30:00";
inline constexpr double RefreshWorldSeconds = 1773149400;  // the same moment

// The club of Members members (the user K1USR among them) with a log of
// Contacts contacts as above; the same arguments give the same world.
cSimWorld MakeRefreshWorld(int Members, int Contacts, uint64_t Seed = 7);

// The world's configuration with every goal and target, and three Brag
// months printed at every tally.
std::string RefreshWorldConfig(const cSimWorld& World);
