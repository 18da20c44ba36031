#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/state_machine.h"
#include "refdata/http.h"

struct cContext;

// Where Sked Page answers that could not be read are kept, in the working
// folder.
extern const char* const ProblemFileName;

// One logged-in member worth reporting: the report items, and beside them
// the goal and target lists that decide the bell.
struct cSkedHit {
  std::vector<std::string> Report;
  std::vector<std::string> Goals;
  std::vector<std::string> Targets;
  // For the band map: the callsign as logged in, and its status text.
  std::string Logged;
  std::string Status;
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

// The Sked Page read as JSON. Its answer is a list of pairs, two levels
// deep; text nested deeper than a few levels is refused (an exception, as
// for text that is no JSON) before it is built, since every level costs
// memory: a body of nothing but "[" would otherwise take some 40 bytes for
// each of its bytes.
nlohmann::json ParseSkedPage(const std::string& Text);

// The page's list read member by member: the [callsign, status] pairs
// (status text or null) of its elements, each element read by
// ParseSkedPage. An element that is not such a pair (or no JSON) is left
// out, and the first one is put in Unreadable (when given and empty).
// Text that is not one array throws, as text that is no JSON.
nlohmann::json ReadSkedLogins(std::string_view Text, std::string* Unreadable);

// Polls the club's Sked Page every CHECK_SECONDS and reports the logged-in
// members the operator needs, who need the operator, or who are friends.
class cSked : public cStateMachine {
 public:
  // Fetch gives the page's body, or nothing when the server cannot be
  // reached, does not answer in time or sends more than 1 MiB (a poll that
  // finds nobody, with no message); by default it asks the Sked Page server
  // with SkedLimits. The watcher calls it on a thread of its own, one poll
  // at a time, and touches nothing else there.
  using cFetch = std::function<std::optional<std::string>()>;
  explicit cSked(cContext& Ctx, cFetch Fetch = {});
  ~cSked() override;

  // The bounds of one poll's exchange: the real answer is a few KB.
  static const cHTTP::cLimits SkedLimits;
  // A status is shown (and handed on) cut to this many characters and
  // "...": any member sets their own, and the page's answer may be 1 MiB.
  static constexpr size_t LongestStatus = 200;

  // One poll, here and now: fetches, then reports as the watcher does when
  // a poll of its own has ended. A body that cannot be read as the page's
  // list of logins is appended to DEBUG.txt and shown in a "*** Problem
  // parsing" line; both keep only its first 4096 bytes, followed by "..."
  // when cut. So is the first member of a poll that cannot be read, and
  // the others are reported. A poll that fails (no answer, or no list)
  // leaves PreviousLogins and FirstPass as the last good poll left them.
  void DisplayLogins();
  std::map<std::string, cSkedHit> HandleLogins(const nlohmann::json& SkedLogins,
                                               const std::string& Heading);

  std::map<std::string, cSkedHit> PreviousLogins;
  bool FirstPass = true;

 private:
  struct cPoll;
  void Common();
  void StartPoll();
  // What a poll's body (or its absence) makes of the logins, the report
  // and the closing line.
  void Report(std::optional<std::string> Body);
  // DEBUG.txt and the "*** Problem parsing" line for a text of the page.
  void Problem(const std::string& Text);
  std::vector<std::string> StationGoals(std::string_view Status) const;
  std::optional<std::string> LastSpottedItem(const std::string& CallSign);
  // Hands the members of the report to the observer, their status texts as
  // Body has them (UTF-8).
  void Observe(const std::map<std::string, cSkedHit>& Hits, std::string_view Body);

  cContext& Ctx;
  cFetch Fetch;
  // The poll under way, if any, and the thread that runs its fetch.
  std::shared_ptr<cPoll> Polling;
  std::thread Worker;
  cState STATE_Running{"STATE_Running"};
};

// The frequency as the shortest decimal text that reads back the same, with
// at least one digit after the point (14050.0, 7055.5).
std::string FrequencyText(double Frequency);
