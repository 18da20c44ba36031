// spotwatch-soak [MINUTES] [--seed N] [--rate SPOTS_PER_SECOND]
// Runs Spotwatch against a simulated club whose relay, Sked Page and log
// misbehave at random for MINUTES (10 unless given), then prints one table.
// Ends with 0 when no spot was lost or doubled and the socket loop never
// stood still for a second or more, finished turns or not.

#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/soak.h"

int main(int Argc, char** Argv) {
  cSoakOptions O;
  O.Spotwatch = SPOTWATCH_BINARY;
  O.Sim = SPOTWATCH_SIM;
  O.Progress = &std::cout;
  O.SlowResolver = SLOW_RESOLVER;
  double Minutes = 10;
  for (int I = 1; I < Argc; ++I) {
    std::string A = Argv[I];
    char* End = nullptr;
    if ((A == "--seed" || A == "--rate") && I + 1 < Argc) {
      double V = std::strtod(Argv[++I], &End);
      if (*End != '\0' || V <= 0) return std::cerr << "spotwatch-soak: bad " << A << "\n", 2;
      if (A == "--seed") O.Seed = static_cast<unsigned>(V);
      if (A == "--rate") O.Rate = V;
    } else {
      Minutes = std::strtod(A.c_str(), &End);
      if (A.empty() || *End != '\0' || Minutes <= 0) {
        std::cerr << "usage: spotwatch-soak [MINUTES] [--seed N] [--rate SPOTS_PER_SECOND]\n";
        return 2;
      }
    }
  }
  O.Seconds = Minutes * 60;
  cSoakResult R = RunSoak(O);
  PrintSoakTable(std::cout, O, R);
  bool Good = R.Problem.empty() && R.Sent > 0 && R.Lost == 0 && R.Doubled == 0 &&
              R.LongestTurn < 1 && R.LongestSilence < 1 && !R.UnfinishedTurn;
  std::cout << (Good ? "PASS" : "FAIL") << std::endl;
  return Good ? 0 : 1;
}
