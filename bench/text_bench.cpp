// The shared text tools on the paths that read downloads, logs and spots:
// UTF-8 cleaning of clean text, ASCII and mixed, and the exact reading of a
// frequency beside the general one it stands in for.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

// One MiB of member-file-like text; every Nth line with a name in UTF-8.
std::string Text(int Every) {
  std::string T;
  for (int I = 0; T.size() < (1 << 20); ++I)
    T += I % Every == 0 ? "W1ABC|J\xc3\xbcrgen M\xc3\xbcller|2024-01-01|C\n"
                        : "W1ABC|John Miller|2024-01-01|C|12345|T\n";
  return T;
}

void BM_AsUtf8(benchmark::State& State) {
  const std::string Bytes = Text(static_cast<int>(State.range(0)));
  std::string Storage;
  for (auto _ : State) benchmark::DoNotOptimize(AsUtf8(Bytes, Storage));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes.size()));
}
// 1 << 30: no line in UTF-8 (all ASCII); 10: a name in UTF-8 every tenth line.
BENCHMARK(BM_AsUtf8)->Arg(1 << 30)->Arg(10);

const std::vector<std::string> Frequencies = {"14025.5", "7012.3",  "3525.0",  "28050.1",
                                              "14.0255", "7.01230", "10112.4", "21025"};

void BM_ReadExactDecimal(benchmark::State& State) {
  for (auto _ : State)
    for (const std::string& F : Frequencies) {
      double Value = 0;
      benchmark::DoNotOptimize(ReadExactDecimal(F, Value));
      benchmark::DoNotOptimize(Value);
    }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Frequencies.size()));
}
BENCHMARK(BM_ReadExactDecimal);

void BM_FromChars(benchmark::State& State) {
  for (auto _ : State)
    for (const std::string& F : Frequencies) {
      double Value = 0;
      benchmark::DoNotOptimize(std::from_chars(F.data(), F.data() + F.size(), Value));
      benchmark::DoNotOptimize(Value);
    }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Frequencies.size()));
}
BENCHMARK(BM_FromChars);

}  // namespace

BENCHMARK_MAIN();
