// How long the world takes to make: a 40,000-member club must take well
// under a second, members, spotters, the log and every file's text included.

#include <benchmark/benchmark.h>

#include "sim/world.h"

namespace {

void BM_GenerateAndRenderWorld(benchmark::State& State) {
  cWorldOptions Options;
  Options.Members = static_cast<int>(State.range(0));
  Options.Seed = 42;
  Options.UserCall = "K1USR";
  Options.Qsos = static_cast<int>(State.range(0) / 4);
  Options.Today = DayFromDate({2025, 6, 15});
  size_t Bytes = 0;
  for (auto _ : State) {
    cSimWorld World = GenerateWorld(Options);
    std::vector<cWorldFile> Files = RenderWorld(World);
    for (const cWorldFile& F : Files) Bytes += F.Text.size();
    benchmark::DoNotOptimize(Files);
  }
  State.SetBytesProcessed(static_cast<int64_t>(Bytes));
}
BENCHMARK(BM_GenerateAndRenderWorld)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
