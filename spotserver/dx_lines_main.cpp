// spotwatch-dx-lines: prints the DX cluster line of each spot of a table,
// for tests that read the lines with a logger's parser (not installed).
// One line per spot, five fields and the line, cut by tabs: the spotter
// and the call as received, the frequency in kHz, the "hhmmZ", the comment
// and the DX cluster line itself.
#include <iostream>
#include <vector>

#include <fmt/format.h>

#include "base/console.h"
#include "spotserver/dx_line.h"

namespace {

cSpotFacts Spot(const char* Spotter, double Frequency, const char* Call, int dB, int WPM,
                std::vector<std::string> Goals, std::vector<std::string> Targets) {
  cSpotFacts S;
  S.Spotter = Spotter;
  S.Frequency = Frequency;
  S.CallSign = Call;
  S.Zulu = "1423Z";
  S.dB = dB;
  S.WPM = WPM;
  S.Goals = std::move(Goals);
  S.Targets = std::move(Targets);
  return S;
}

std::vector<cSpotFacts> Table() {
  std::vector<cSpotFacts> T = {
      Spot("K1TTT", 14052.1, "W1AW", 17, 23, {"C", "WAS"}, {"T"}),
      Spot("KM3T-2", 1812.5, "K3LR", 3, 18, {"C"}, {}),
      Spot("EA8/DF4UE", 3554.0, "VE3/W1ABCD/P", 9, 10, {}, {"T", "S"}),
      Spot("W3LPL", 7030.5, "Q5Z/9", 25, 15, {"Q5Z/9 (40m)"}, {}),
      Spot("DK9IP", 144050.0, "OH0M", 40, 35, {"C", "T", "S", "WAS", "WAS-C", "WAS-T"},
           {"C", "T", "Tx8", "S"}),
      Spot("SM6FMB", 1296100.3, "PY8JL", 12, 20, {"P(new +1234)"}, {}),
      Spot("G4ZFE", 10368100.7, "N8AE", 5, 25, {}, {}),
      Spot("3V/KF5EYY", 28025.9, "3V8SS", 0, 0, {}, {}),
  };
  T[0].Zulu = "0001Z";
  T[3].Friend = true;
  T[4].Fast = true;
  T[6].OffFrequency = true;
  T[7].Friend = true;
  T[7].CallSign = "3V8SS\xc3\xa9";  // a letter outside ASCII is never sent
  return T;
}

}  // namespace

int main() {
  for (const cSpotFacts& S : Table())
    Say(std::cout, fmt::format("{}\t{}\t{:.1f}\t{}\t{}\t{}", S.Spotter, S.CallSign, S.Frequency,
                               S.Zulu, SpotComment(S), DxLine(S)));
  return 0;
}
