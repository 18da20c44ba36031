#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "base/state_machine.h"

// Prints report lines and, while nothing is printed, progress dots. A line of
// dots is ended before the next report line.
class cDisplay : public cStateMachine {
 public:
  cDisplay(cStateMachineRegistry& Registry, const cClock& Clock, const cSettings& Settings,
           std::ostream& Out);

  // Prints one line through the display (control characters removed).
  void Print(const std::string& String = std::string());

  int DotsOutput = 0;

 private:
  void ArmDots();

  const cSettings& Settings;
  std::ostream& Out;
  cState STATE_Running{"STATE_Running"};
};

// The terminal bell, flushed at once.
void Beep(std::ostream& Out);

// Appends lines to log files, saying on Err when one cannot be written
// ("Cannot write to 'FILE': REASON"): once for each file, and again only
// after a write to it has worked in between, so that a full disk is not
// reported at every spot. A line that a failure left cut short (it could not
// be taken back) is ended before the next line is written, so that lines
// never run together.
class cAppendLog {
 public:
  // How the bytes are appended: files::Append, or a stand-in in tests.
  using tWriter = std::function<bool(const std::string& Path, std::string_view Text,
                                     std::string& Why, bool* Torn)>;
  cAppendLog();
  explicit cAppendLog(tWriter Writer);

  // Appends Line and a line end to the file at Path, creating it. False on
  // failure.
  bool Append(const std::string& Path, std::string_view Line, std::ostream& Err);

 private:
  struct cTrouble {
    bool Said = false;  // the failure has been reported
    bool Torn = false;  // the file ends in part of a line
  };
  tWriter Writer;
  std::mutex Guard;
  // Only files in trouble are kept: none while all goes well.
  std::map<std::string, cTrouble, std::less<>> Troubles;
};

// Appends Line without its control characters (WithoutControls) to a log
// file through the program's one cAppendLog (the spot log, the bad-spot
// log, DEBUG.txt). False on failure.
bool AppendReported(const std::string& Path, const std::string& Line, std::ostream& Err);

// Appends Line to the spot log when it is enabled. A failure to write is
// reported on Err with the file and the reason, as cAppendLog says; the
// program carries on.
void Log(const cSettings& Settings, const std::string& Line, std::ostream& Err);

// The bad-spot log, in the working directory.
extern const char* const BadSpotLogName;

// Appends a rejected spot line, as received but for its control
// characters, when LOG_BAD_SPOTS is on.
void LogError(const cSettings& Settings, const std::string& Line, std::ostream& Err);

// Deletes the spot log at start-up when DELETE_ON_STARTUP is on.
void DeleteSpotLog(const cSettings& Settings, std::ostream& Err);
