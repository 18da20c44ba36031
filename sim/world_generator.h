#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "sim/world.h"
#include "sim/world_tables.h"

class cSimRandom;

// The world generator behind GenerateWorld. Each part draws from a random
// stream of its own, in this order:
//   world.cpp           the constructor and Run
//   world_members.cpp   the members, their callsigns and awards, the awards
//                       that take effect in the next days
//   world_spotters.cpp  the RBN spotter stations
//   world_log.cpp       the user's log

namespace simgen {

class cGenerator {
 public:
  explicit cGenerator(const cWorldOptions& Options);

  cSimWorld Run();

 private:
  // A callsign nobody in the club has had.
  template <typename F>
  std::string Unique(F Make);

  void MakeMembers();
  void MakePerson(cSimRandom& R, cSimMember& M);
  template <typename F>
  void MakeOtherCalls(cSimRandom& R, cSimMember& M, F Make);
  void MakeUser(cSimRandom& R, cSimMember& M);
  // A day in [From, To], earlier days a bit likelier; NoDay when empty.
  tSimDay DayIn(cSimRandom& R, tSimDay From, tSimDay To);
  void MakeAwards(cSimRandom& R, cSimMember& M);
  void MakeRosterAwards(cSimRandom& R, cSimMember& M);
  // A few awards that take effect in the next days: the club publishes new
  // holders before their date.
  void MakeFutureAwards();

  // North America for the fields C to F, Europe for I to K, the Pacific
  // for P and Q; anywhere for the rest.
  std::string SpotterCall(cSimRandom& R, char Field);
  void MakeSpotters();

  // A frequency text in MHz near one of the club's calling frequencies.
  std::string CwFrequency(cSimRandom& R, const cBandPlan& Plan);
  void MakeQsos();

  const cWorldOptions& O;
  cSimWorld W;
  std::unordered_set<std::string> Used;
  std::vector<int> StateWeights, DxWeights, BandWeights;
  tSimDay Founding = 0, TStart = 0, SStart = 0;
};

}  // namespace simgen
