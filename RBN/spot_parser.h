#pragma once

// The relay's spot line: its fixed columns read and checked.

#include <optional>
#include <string>
#include <string_view>

// One usable spot line.
struct SpotRecord {
  std::string Zulu;            // "hhmmZ", as in the line
  std::string Spotter;         // the station that heard the signal
  double fFrequency = 0;       // kHz
  std::string CallSign;        // the heard callsign up to its first "/"
  std::string CallSignSuffix;  // what followed that "/", upper-cased
  std::string dB;              // one or two digits
  int WPM = 0;
};

// Why ParseSpot gave no spot, in the order the checks run. Lines of other
// modes and beacon lines are dropped quietly; every other failure is a bad
// line for the bad-spot log.
enum class eSpotCheck {
  Ok,
  Length,
  Prefix,
  Spotter,
  Mode,
  Beacon,
  Time,
  Signal,
  Speed,
  Frequency,
};

// True for the failures that belong in the bad-spot log.
inline bool IsBadSpot(eSpotCheck Check) {
  return Check != eSpotCheck::Ok && Check != eSpotCheck::Mode && Check != eSpotCheck::Beacon;
}

// Reads one line of the relay. Failed, when given, tells which check
// failed (eSpotCheck::Ok when a spot comes back).
std::optional<SpotRecord> ParseSpot(std::string_view Line, eSpotCheck* Failed = nullptr);
