#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "events/state_machine.h"

struct cContext;

// One logged-in member worth reporting: the report items, and beside them
// the goal and target lists that decide the bell.
struct cSkedHit {
  std::vector<std::string> Report;
  std::vector<std::string> Goals;
  std::vector<std::string> Targets;
};

// A special-event station named in a status text: its suffix and, when the
// text gives one, the frequency in kHz (nothing when no number follows,
// a value of 0 when the number is too short to be a frequency).
struct cStatusStation {
  std::string Suffix;
  std::optional<double> Frequency;
  bool HasNumber = false;
};

// Finds the first special-event station announcement ("Q5Z/3", "q5z-EU")
// in the first line of a status text, and the number after it.
std::optional<cStatusStation> FindStatusStation(std::string_view Status);

// Polls the club's Sked Page every CHECK_SECONDS and reports the logged-in
// members the operator needs, who need the operator, or who are friends.
class cSked : public cStateMachine {
 public:
  // Fetch gives the page's body, or nothing when the server cannot be
  // reached, does not answer within the HTTP time limits or sends more than
  // the HTTP size limit (a poll that finds nobody, with no message); by
  // default it asks the Sked Page server. The poll runs inside the event
  // loop, so those limits also bound how long one poll holds the spots back.
  using cFetch = std::function<std::optional<std::string>()>;
  explicit cSked(cContext& Ctx, cFetch Fetch = {});

  // One poll. A body that cannot be read as the page's list of logins is
  // appended to DEBUG.txt and shown in a "*** Problem parsing" line; both
  // keep only its first 4096 bytes, followed by "..." when cut.
  void DisplayLogins();
  std::map<std::string, cSkedHit> HandleLogins(const nlohmann::json& SkedLogins,
                                               const std::string& Heading);

  std::map<std::string, cSkedHit> PreviousLogins;
  bool FirstPass = true;

 private:
  void Common();
  std::vector<std::string> StationGoals(std::string_view Status) const;
  std::optional<std::string> LastSpottedItem(const std::string& CallSign);

  cContext& Ctx;
  cFetch Fetch;
  cState STATE_Running{"STATE_Running"};
};

// The frequency as the shortest decimal text that reads back the same, with
// at least one digit after the point (14050.0, 7055.5).
std::string FrequencyText(double Frequency);
