// Making the spot server's lines: the DX cluster line of a reported spot,
// into the text held for the next write, over spots of the kinds the feed
// reports (short and long lists of awards, a friend, a call that takes room
// from the comment). At the relay's full rate a fifth of the lines are
// reported, so a line costs the spot path its share: the spot path's whole
// work is about 1 microsecond a line.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "spotserver/dx_line.h"

namespace {

std::vector<cSpotFacts> Spots() {
  auto Spot = [](std::string Spotter, double Khz, std::string Call, std::vector<std::string> Goals,
                 std::vector<std::string> Targets) {
    cSpotFacts S;
    S.Spotter = std::move(Spotter);
    S.Frequency = Khz;
    S.CallSign = std::move(Call);
    S.Goals = std::move(Goals);
    S.Targets = std::move(Targets);
    S.dB = 17;
    S.WPM = 23;
    S.Zulu = "1423Z";
    return S;
  };
  std::vector<cSpotFacts> All = {
      Spot("K1TTT", 14052.1, "W1AW", {"C", "WAS"}, {"T"}),
      Spot("DK8NE", 7025.3, "N9XYZ", {"BRAG", "C", "P(new+1513)", "T"}, {"T"}),
      Spot("W3OA", 3535.0, "K5ABC", {"BRAG", "Cx6", "T", "P(new+12)", "WAS", "WAS-C"},
           {"C", "T", "Tx4"}),
      Spot("VE7CC", 21030.5, "VE3/W1ABCD/P", {"P(+4)"}, {}),
      Spot("N2HR", 1812.9, "AA1A", {}, {}),
  };
  All[2].Friend = true;
  All[3].OffFrequency = true;
  All[4].Fast = true;
  All[4].WPM = 32;
  return All;
}

void BM_AppendDxLine(benchmark::State& State) {
  const std::vector<cSpotFacts> All = Spots();
  std::string Held;
  Held.reserve(400 * 80);
  size_t I = 0;
  for (auto _ : State) {
    if (Held.size() > 390 * 80) Held.clear();
    AppendDxLine(Held, All[I++ % All.size()]);
    Held += "\r\n";
    benchmark::DoNotOptimize(Held.data());
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_AppendDxLine);

}  // namespace

BENCHMARK_MAIN();
