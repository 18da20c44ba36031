#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "awards/qso.h"

// What a contact with a spotted station is worth to the user, from its
// verdicts: 3 completes an award level, gives a new state for a WAS goal, is
// a special-event station, or is needed by them; 2 advances a level (or is a
// new prefix for P, or anything else needed); 1 counts only for Brag or the
// points of a known prefix; 0 is needed by neither side. Gives says why, an
// item each: "completes Cx6", "new state: MT", "Q5Z/3 on 20 m".
struct cWorth {
  int Rank = 0;
  std::vector<std::string> Gives;
};

// Goals and Targets as the verdicts give them ("BRAG", "Cx6", "WAS-C",
// "P(new +1812)", "Q5Z/SA (20m)"...), Progress the user's goals' progress,
// State the station's state (empty when unknown).
cWorth WorthOf(const std::vector<std::string>& Goals, const std::vector<std::string>& Targets,
               const std::vector<cGoalProgress>& Progress, std::string_view State);
