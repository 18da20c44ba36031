#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/config_file.h"

class cClock;

struct cHighWpm {
  std::string ACTION;  // "suppress", "warn" or "always-display"
  double THRESHOLD = 0;
};

struct cOffFrequency {
  std::string ACTION;  // "suppress" or "warn"
  double TOLERANCE = 0;
};

struct cNotification {
  bool ENABLED = false;
  std::string CONDITION;
  double RENOTIFICATION_DELAY_SECONDS = 0;
};

struct cProgressDots {
  bool ENABLED = false;
  double DISPLAY_SECONDS = 0;
  double DOTS_PER_LINE = 0;
};

struct cLogFile {
  bool ENABLED = false;
  std::string FILE_NAME;
  bool DELETE_ON_STARTUP = false;
};

// The SKED entries (cSked is the Sked Page watcher itself).
struct cSkedSettings {
  bool ENABLED = false;
  double CHECK_SECONDS = 0;
};

// The band map in the browser (BAND_MAP, or -w).
struct cBandMapSettings {
  bool ENABLED = false;
  int PORT = 7300;
  std::string BIND = "127.0.0.1";
  // What every request must carry when BIND is not a loopback address.
  std::string KEY;
};

// The spot server loggers connect to as to a DX cluster (SPOT_SERVER).
struct cSpotServerSettings {
  bool ENABLED = false;
  int PORT = 7373;
  std::string BIND = "127.0.0.1";
};

// The radio, through rigctld (RIG).
struct cRigSettings {
  bool ENABLED = false;
  std::string HOST = "127.0.0.1";
  int PORT = 4532;
};

// Every setting after the file and the command line are applied, plus the
// built-in values. Start-up fills it in a fixed order; afterwards nothing
// writes to it. Map entries that only watching reads are filled by the
// watch checks.
struct cSettings {
  // Raw statements of "spotwatch.cfg". The options -n, -s and -l write their
  // entries here so the watch checks see them.
  cConfigFile File;

  std::string MY_CALLSIGN;
  std::string ADI_FILE;
  std::optional<std::string> MY_GRIDSQUARE;
  std::string GoalsText, TargetsText, BandsText;  // as written, until parsed
  std::vector<std::string> GOALS;
  std::vector<std::string> TARGETS;
  std::vector<int> BANDS;
  std::string ExclusionsText, FriendsText;
  std::vector<std::string> EXCLUSIONS;
  std::vector<std::string> FRIENDS;
  cHighWpm HIGH_WPM;
  cOffFrequency OFF_FREQUENCY;
  std::optional<long long> SPOTTER_RADIUS;
  std::string DISTANCE_UNITS = "mi";
  cNotification NOTIFICATION;
  cProgressDots PROGRESS_DOTS;
  bool VERBOSE = false;
  cLogFile LOG_FILE;
  bool LOG_BAD_SPOTS = false;
  cSkedSettings SKED;
  cBandMapSettings BAND_MAP;
  cSpotServerSettings SPOT_SERVER;
  cRigSettings RIG;
  double SPOT_PERSISTENCE_MINUTES = 15;
  std::optional<long long> BRAG_MONTHS;
  // The age in days up to which a saved copy of a start-up download stands
  // in for a server that cannot be reached; 0: no copies kept or used.
  long long OFFLINE_DAYS = 7;
  bool INTERACTIVE = false;

  // Built-in values.
  std::vector<std::string> CLUSTERS;
  std::vector<std::string> US_STATES;
  int Q5Z_YEAR = 0;
  std::map<std::string, long long> Levels;
};

extern const char* const BuiltInUsStates;

// The name of the configuration file, in the working directory.
extern const char* const ConfigFileName;

// Reads "spotwatch.cfg" from the working directory into Settings.File.
// Ends the program: status 1 when the file cannot be opened, 16 (with the
// line and the fault) when a statement cannot be read.
void ReadConfigFile(cSettings& Settings, std::ostream& Out);

// The checks run right after the file is read (retired keys, required keys,
// the ACTION values, and the keys every mode reads). The first failure
// prints its line and ends the program with 16.
void FileChecks(cSettings& Settings, std::ostream& Out);

// The checks run just before watching spots starts. Returns BeepCondition.
std::vector<std::string> WatchChecks(cSettings& Settings, std::ostream& Out);
