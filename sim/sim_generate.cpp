// spotwatch-sim generate: a world made from the options, written to a folder.

#include "sim/sim_generate.h"

#include <fmt/format.h>

#include <iostream>

#include "base/console.h"
#include "sim/world.h"

namespace simcli {

// Checks all options before anything is generated or written, so a usage error leaves the disk
// untouched. Options not given keep the defaults of cWorldOptions, apart from the date and the
// required callsign.
int Generate(const cArguments& A) {
  std::string Bad;
  if (!OnlyKnown(A, {"members", "seed", "user", "qsos", "today", "grid", "bad-records"}, Bad))
    return UsageError("unknown option --" + Bad);
  cWorldOptions O;
  long long Number = 0;
  auto Get = [&](const char* Name) -> const std::string* {
    auto It = A.Values.find(Name);
    return It == A.Values.end() ? nullptr : &It->second;
  };
  if (auto* V = Get("members")) {
    // The upper limit fits in an int, so the cast below loses nothing; the same holds for the
    // other two counts.
    if (!WholeNumber(*V, 1, 10000000, Number)) return UsageError("--members needs a number from 1");
    O.Members = static_cast<int>(Number);
  }
  if (auto* V = Get("seed")) {
    try {
      size_t Used = 0;
      // Base 0 follows the prefix: "0x10" is 16 and "010" is 8.
      O.Seed = std::stoull(*V, &Used, 0);
      // Text left over, as in "7x", is thrown into the handler that also catches stoull's own
      // errors, so both give one message.
      if (Used != V->size()) throw std::invalid_argument(*V);
    } catch (const std::exception&) {
      return UsageError("--seed needs a whole number");
    }
  }
  if (auto* V = Get("qsos")) {
    if (!WholeNumber(*V, 0, 100000000, Number)) return UsageError("--qsos needs a number");
    O.Qsos = static_cast<int>(Number);
  }
  if (auto* V = Get("bad-records")) {
    if (!WholeNumber(*V, 0, 100000000, Number)) return UsageError("--bad-records needs a number");
    O.BadRecords = static_cast<int>(Number);
  }
  // Set first so that --today can replace it. A world meant to be repeated on another day needs
  // --today as well as --seed.
  O.Today = TodayUtc();
  if (auto* V = Get("today")) {
    std::optional<tSimDay> Day = ParseIsoDate(*V);
    if (!Day) return UsageError("--today needs a date YYYY-MM-DD");
    O.Today = *Day;
  }
  if (auto* V = Get("grid")) {
    if (!ValidLocator(*V)) return UsageError("--grid needs a 4- or 6-character locator");
    O.Grid = *V;
  }
  const std::string* User = Get("user");
  if (!User || User->empty()) return UsageError("generate needs --user CALL");
  for (char C : *User) {
    // The cast matters because isalnum and toupper are undefined for negative char values. The
    // slash allows portable calls: "k1abc/4" becomes "K1ABC/4".
    if (!std::isalnum(static_cast<unsigned char>(C)) && C != '/')
      return UsageError("--user needs a callsign");
    O.UserCall += static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  }
  if (A.Dir.empty()) return UsageError("generate needs a folder");

  cSimWorld World = GenerateWorld(O);
  std::string Error;
  // The options were fine by now, so a failure to write gives status 1 without the usage text.
  if (!WriteWorld(A.Dir, RenderWorld(World), Error)) {
    Say(std::cerr, "spotwatch-sim: " + Error);
    return 1;
  }
  Say(std::cout,
      fmt::format("spotwatch-sim: wrote a world of {} members, {} spotters and {} "
                  "logged contacts to {}",
                  World.Members.size(), World.Spotters.size(), World.Qsos.size(), A.Dir));
  return 0;
}

}  // namespace simcli
