#pragma once

// What the simulated spot relay and Sked Page say about a generated world:
// the world is rebuilt in memory from the options recorded in its
// simworld.txt, and the user's settings are read from its spotwatch.cfg.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/relay.h"
#include "sim/world.h"

// Reads the text of simworld.txt ("name=value" lines, "#" comments). No
// value, with Error, when a line or a value is malformed or "user" is
// missing.
std::optional<cWorldOptions> ReadWorldOptions(std::string_view Text, std::string& Error);

// The settings of a world's spotwatch.cfg that the servers care about.
struct cUserSettings {
  std::string Grid;                  // MY_GRIDSQUARE
  int RadiusMiles = 250;             // SPOTTER_RADIUS
  std::vector<std::string> Friends;  // FRIENDS, upper-cased
};

// Reads spotwatch.cfg's text; settings it lacks keep their defaults (the
// grid then stays empty). False with Error when the text cannot be read.
bool ReadUserSettings(std::string_view Text, cUserSettings& Settings, std::string& Error);

// Great-circle miles between the centres of two Maidenhead locators
// (either letter case), measured the way Spotwatch measures a spotter's
// distance; no value when one is invalid.
std::optional<double> LocatorMiles(std::string_view From, std::string_view To);

// The stations the relay reports: every member's callsign, and the spotters
// of the RBN status page that Spotwatch reads (those heard in the last day,
// with a known location). Spotters within RadiusMiles of Grid are repeated
// so that about NearShare of the spots come from one of them.
cRelayWorld RelayWorldOf(const cSimWorld& World, std::string_view Grid, double RadiusMiles,
                         double NearShare = 0.4);

// The members the Sked Page shows logging in and out.
struct cSkedWorld {
  std::string User;                  // the user's callsign
  std::vector<std::string> Needed;   // members the user has never worked
  std::vector<std::string> Worked;   // members in the user's log
  std::vector<std::string> Friends;  // the user's friends
};

cSkedWorld SkedWorldOf(const cSimWorld& World, std::vector<std::string> Friends);

// A served world: the world rebuilt from DIR/simworld.txt and the settings
// of DIR/spotwatch.cfg (defaults when that file is missing). False with
// Error when simworld.txt is missing or malformed.
struct cServedWorld {
  cSimWorld World;
  cUserSettings Settings;
};
bool LoadServedWorld(const std::string& Dir, cServedWorld& Served, std::string& Error);
