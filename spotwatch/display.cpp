/*
 * Puts report lines and progress dots on one stream through a single-state machine, and keeps the
 * optional log files. Print sends an event whose handler ends a begun row of dots, writes the line
 * and restarts the wait; each timeout adds a dot and waits again. DotsOutput, shared by both
 * handlers, tells whether a row is open.
 */
#include "spotwatch/display.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "spotwatch/console.h"
#include "spotwatch/file_util.h"
#include "spotwatch/helpers.h"

const char* const BadSpotLogName = "Bad_RBN_Spots.log";

cDisplay::cDisplay(cStateMachineRegistry& Registry, const cClock& Clock,
                   const cSettings& Settings, std::ostream& Out)
    : cStateMachine(Registry, Clock, &STATE_Running), Settings(Settings), Out(Out) {
  STATE_Running.On(eEvent::ENTER, [this] { ArmDots(); })
      .OnArg(eEvent::PRINT,
             [this](const std::string& String) {
               std::string Line;
               // Added outside Stripped, which removes control characters and would take this line
               // end too.
               if (DotsOutput > 0) Line.push_back('\n');
               Line += Stripped(String);
               Say(this->Out, Line);
               DotsOutput = 0;
               ArmDots();
             })
      .On(eEvent::TIMEOUT, [this] {
        SayPart(this->Out, ".");
        ++DotsOutput;
        if (DotsOutput > this->Settings.PROGRESS_DOTS.DOTS_PER_LINE) {
          SayPart(this->Out, "\n");
          DotsOutput = 0;
        }
        ArmDots();
      });
  Run();
}

void cDisplay::ArmDots() {
  // With dots disabled no timeout is requested here, so neither handler starts a row.
  if (Settings.PROGRESS_DOTS.ENABLED) TimeoutInSeconds(Settings.PROGRESS_DOTS.DISPLAY_SECONDS);
}

void cDisplay::Print(const std::string& String) { SendEventArg(eEvent::PRINT, String); }

// Goes straight to the stream, because Print strips control characters such as the bell.
void Beep(std::ostream& Out) { SayPart(Out, "\a"); }

namespace {
void Append(const std::string& Path, const std::string& Line, std::ostream& Err) {
  std::string Why;
  if (!AppendLine(Path, Line, Why)) Say(Err, fmt::format("Cannot write to '{}': {}", Path, Why));
}
}  // namespace

void Log(const cSettings& Settings, const std::string& Line, std::ostream& Err) {
  if (!Settings.LOG_FILE.ENABLED) return;
  Append(Settings.LOG_FILE.FILE_NAME, Line, Err);
}

void LogError(const cSettings& Settings, const std::string& Line, std::ostream& Err) {
  if (!Settings.LOG_BAD_SPOTS) return;
  Append(BadSpotLogName, Line, Err);
}

void DeleteSpotLog(const cSettings& Settings, std::ostream& Err) {
  // Only this switch is consulted: the file is deleted even when logging itself is disabled.
  if (!Settings.LOG_FILE.DELETE_ON_STARTUP) return;
  const std::string& Path = Settings.LOG_FILE.FILE_NAME;
  if (!PathExists(Path)) return;
  std::string Why;
  if (!files::Remove(Path, Why))
    Say(Err, fmt::format("Cannot delete the spot log '{}': {}", Path, Why));
}
