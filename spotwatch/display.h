#pragma once

#include <ostream>
#include <string>

#include "events/state_machine.h"
#include "spotwatch/settings.h"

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

// Appends Line to the spot log when it is enabled. A failure to write is
// reported on Err with the file and the reason; the program carries on.
void Log(const cSettings& Settings, const std::string& Line, std::ostream& Err);

// The bad-spot log, in the working directory.
extern const char* const BadSpotLogName;

// Appends a rejected spot line, as received, when LOG_BAD_SPOTS is on.
void LogError(const cSettings& Settings, const std::string& Line, std::ostream& Err);

// Deletes the spot log at start-up when DELETE_ON_STARTUP is on.
void DeleteSpotLog(const cSettings& Settings, std::ostream& Err);
