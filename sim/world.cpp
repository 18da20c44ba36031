/*
 * Checks locators and drives the making of a world: GenerateWorld runs a fresh generator, which
 * makes members, awards, spotters and contacts in that order.
 */
#include "sim/world.h"

#include "sim/world_generator.h"
#include "sim/world_tables.h"

bool ValidLocator(std::string_view L) {
  if (L.size() != 4 && L.size() != 6) return false;
  auto Letter = [](char C, char Last) {
    // Clearing this bit folds lower case to upper, 'r' to 'R'; a digit such as '1' lands below 'A'
    // and fails.
    C = static_cast<char>(C & ~0x20);
    return C >= 'A' && C <= Last;
  };
  if (!Letter(L[0], 'R') || !Letter(L[1], 'R')) return false;
  if (L[2] < '0' || L[2] > '9' || L[3] < '0' || L[3] > '9') return false;
  if (L.size() == 6 && (!Letter(L[4], 'X') || !Letter(L[5], 'X'))) return false;
  return true;
}

namespace simgen {

cGenerator::cGenerator(const cWorldOptions& Options) : O(Options) {
  W.Options = Options;
  for (const cState& S : States) StateWeights.push_back(S.Weight);
  for (const cDxArea& A : DxAreas) DxWeights.push_back(A.Weight);
  for (const cBandPlan& B : BandPlans) BandWeights.push_back(B.Weight);
}

cSimWorld cGenerator::Run() {
  Used.insert(O.UserCall);
  Used.insert("Q5Z");
  Used.insert("Q9VRA");
  MakeMembers();
  MakeFutureAwards();
  MakeSpotters();
  MakeQsos();
  // Moving W out empties the generator, so Run is good for one call.
  return std::move(W);
}

}  // namespace simgen

cSimWorld GenerateWorld(const cWorldOptions& Options) { return simgen::cGenerator(Options).Run(); }
