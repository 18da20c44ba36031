#pragma once

#include <string>

#include "sim/world_tables.h"

class cSimRandom;

// Callsigns of the shapes the club's members and the spotters have.

namespace simgen {

char Letter(cSimRandom& R);
std::string Letters(cSimRandom& R, int Count);
// A US callsign of one of the usual shapes, in the given call area.
std::string UsCall(cSimRandom& R, char District, const char* State);
// A callsign of the DX area, its prefix and two or three letters.
std::string DxCall(cSimRandom& R, const cDxArea& Area);

}  // namespace simgen
