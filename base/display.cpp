/*
 * Prints report lines and progress dots through a one-state machine, and appends to log files
 * while reporting each run of failures once. Lines and timeouts arrive as events of that state and
 * share DotsOutput, which tells whether a row of dots is still open. Spot and bad-spot log lines
 * go through AppendReported to one static cAppendLog, whose map remembers per file what was said
 * and what was left torn.
 */
#include "base/display.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/file_util.h"
#include "base/helpers.h"
#include "platform/files.h"

const char* const BadSpotLogName = "Bad_RBN_Spots.log";

cDisplay::cDisplay(cStateMachineRegistry& Registry, const cClock& Clock,
                   const cSettings& Settings, std::ostream& Out)
    : cStateMachine(Registry, Clock, &STATE_Running), Settings(Settings), Out(Out) {
  // The handlers must be in place before Run() below, since entering the state is what arms the
  // first dot.
  STATE_Running.On(eEvent::ENTER, [this] { ArmDots(); })
      .OnArg(eEvent::PRINT,
             [this](const std::string& String) {
               std::string Line;
               if (DotsOutput > 0) Line.push_back('\n');
               Line += Stripped(String);
               Say(this->Out, Line);
               DotsOutput = 0;
               // Starts the quiet period afresh: a line printed at 5015 with a 10-second period
               // puts the next dot at 5025.
               ArmDots();
             })
      .On(eEvent::TIMEOUT, [this] {
        SayPart(this->Out, ".");
        ++DotsOutput;
        // Tested after the increment, so a DOTS_PER_LINE of 3 gives four dots before the line
        // ends.
        if (DotsOutput > this->Settings.PROGRESS_DOTS.DOTS_PER_LINE) {
          SayPart(this->Out, "\n");
          DotsOutput = 0;
        }
        ArmDots();
      });
  Run();
}

void cDisplay::ArmDots() {
  if (Settings.PROGRESS_DOTS.ENABLED) TimeoutInSeconds(Settings.PROGRESS_DOTS.DISPLAY_SECONDS);
}

void cDisplay::Print(const std::string& String) { SendEventArg(eEvent::PRINT, String); }

void Beep(std::ostream& Out) { SayPart(Out, "\a"); }

cAppendLog::cAppendLog()
    : cAppendLog([](const std::string& Path, std::string_view Text, std::string& Why, bool* Torn) {
        return files::Append(Path, Text, Why, Torn);
      }) {}

cAppendLog::cAppendLog(tWriter Writer) : Writer(std::move(Writer)) {}

bool cAppendLog::Append(const std::string& Path, std::string_view Line, std::ostream& Err) {
  // Held across lookup, write and update, so the iterator stays valid and lines from several
  // threads cannot mix.
  std::lock_guard Lock(Guard);
  auto Trouble = Troubles.find(Path);
  std::string Text;
  Text.reserve(Line.size() + 2);
  if (Trouble != Troubles.end() && Trouble->second.Torn) Text.push_back('\n');
  Text.append(Line);
  Text.push_back('\n');
  std::string Why;
  bool Torn = false;
  if (Writer(Path, Text, Why, &Torn)) {
    // Forgets both flags, so a later failure is reported anew.
    if (Trouble != Troubles.end()) Troubles.erase(Trouble);
    return true;
  }
  if (Trouble == Troubles.end()) Trouble = Troubles.emplace(Path, cTrouble{}).first;
  // A failure that adds nothing does not mend an earlier partial line, so Torn stays set until a
  // write succeeds.
  Trouble->second.Torn = Trouble->second.Torn || Torn;
  if (!Trouble->second.Said) Say(Err, fmt::format("Cannot write to '{}': {}", Path, Why));
  Trouble->second.Said = true;
  return false;
}

bool AppendReported(const std::string& Path, const std::string& Line, std::ostream& Err) {
  static cAppendLog Files;
  // What the console drops to keep the terminal safe never reaches a file
  // either: a line of the network or the club's data may hold anything.
  return Files.Append(Path, WithoutControls(Line), Err);
}

void Log(const cSettings& Settings, const std::string& Line, std::ostream& Err) {
  if (!Settings.LOG_FILE.ENABLED) return;
  AppendReported(Settings.LOG_FILE.FILE_NAME, Line, Err);
}

void LogError(const cSettings& Settings, const std::string& Line, std::ostream& Err) {
  if (!Settings.LOG_BAD_SPOTS) return;
  AppendReported(BadSpotLogName, Line, Err);
}

void DeleteSpotLog(const cSettings& Settings, std::ostream& Err) {
  if (!Settings.LOG_FILE.DELETE_ON_STARTUP) return;
  const std::string& Path = Settings.LOG_FILE.FILE_NAME;
  if (!PathExists(Path)) return;
  std::string Why;
  if (!files::Remove(Path, Why))
    Say(Err, fmt::format("Cannot delete the spot log '{}': {}", Path, Why));
}
