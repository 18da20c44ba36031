#pragma once

// When a station newly shown rings the bell, for the spot feed and the Sked
// Page alike.

#include <string>

struct cContext;

// The bell is on (NOTIFICATION) and the station is a friend, is needed for a
// goal or needs the user for a target, each only where BEEP's conditions
// name it ("friends", "goals", "targets").
bool RingsTheBell(const cContext& Ctx, const std::string& CallSign, bool Goals, bool Targets);
