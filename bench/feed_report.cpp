/*
 * Prints a finished drain's figures to standard output and packs them into a JSON object, leaving
 * the drain unchanged. Report gives rates and CPU times, ReportMemory picks its samples through
 * Nearest, and AsJson keeps them all. A client count of 0 and a negative one differ in the JSON
 * but not in the printed text.
 */
#include "bench/feed_report.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <fmt/format.h>

#include "base/console.h"

namespace feed {

namespace {

// The sample nearest to Seconds after the login.
const cSample& Nearest(const std::vector<cSample>& Samples, double Seconds) {
  // Samples must not be empty, or end() would be dereferenced; ReportMemory returns early for
  // that. On a tie the earlier sample wins.
  return *std::min_element(Samples.begin(), Samples.end(), [&](const cSample& A, const cSample& B) {
    return std::abs(A.Seconds - Seconds) < std::abs(B.Seconds - Seconds);
  });
}

}  // namespace

void Report(const cDrain& D) {
  Say(std::cout, fmt::format("{}: {} lines drained in {:.3f} s (the relay's last write at {:.3f} "
                             "s): {:.0f} lines per second",
                             D.Client, D.Lines, D.Seconds, D.SentSeconds, D.LinesPerSecond()));
  Say(std::cout, fmt::format("  CPU meanwhile: {} {:.2f} s (in the kernel {:.2f} s), simulator "
                             "{:.2f} s; load average at the login {:.2f}",
                             D.Client, D.ClientCpu, D.ClientSystemCpu, D.SimCpu, D.LoginLoad));
  if (D.Browsers > 0)
    Say(std::cout, fmt::format("  the {} browsers' streams brought {} bytes", D.Browsers,
                               D.ClientBytes));
  if (D.SpotClients > 0)
    Say(std::cout, fmt::format("  the {} spot clients received {} bytes, {} spot lines",
                               D.SpotClients, D.ClientBytes, D.ClientSpots));
}

void ReportMemory(const cDrain& D) {
  const std::vector<cSample>& During = D.Rss;
  if (During.empty()) return;
  Say(std::cout, "  spotwatch VmRSS while draining:");
  // A 10 s drain aims at 0, 2, 4, 6, 8 and 10 s. The percentage comes from the sample's own time,
  // so one taken at 2.1 s shows 21 %, and with few samples the same one can appear twice.
  for (int Step = 0; Step <= 5; ++Step) {
    const cSample& S = Nearest(During, D.Seconds * Step / 5);
    Say(std::cout, fmt::format("    {:>6.2f} s ({:>3.0f} %): {:>7} kB", S.Seconds,
                               100 * S.Seconds / D.Seconds, S.Kb));
  }
  auto [Low, High] = std::minmax_element(
      During.begin(), During.end(), [](const cSample& A, const cSample& B) { return A.Kb < B.Kb; });
  // Growth is last minus first, not highest minus lowest: 100, 180, 150 kB give 50.
  Say(std::cout,
      fmt::format("    {} samples: lowest {} kB, highest {} kB, growth from the "
                  "login to the end {} kB",
                  During.size(), Low->Kb, High->Kb, During.back().Kb - During.front().Kb));
}

nlohmann::json AsJson(const cDrain& D) {
  nlohmann::json J = {{"lines", D.Lines},
                      {"seconds", D.Seconds},
                      {"sent_seconds", D.SentSeconds},
                      {"lines_per_second", D.LinesPerSecond()},
                      {"client_cpu_seconds", D.ClientCpu},
                      {"client_system_cpu_seconds", D.ClientSystemCpu},
                      {"sim_cpu_seconds", D.SimCpu},
                      {"load_average", D.LoginLoad},
                      {"browsers", D.Browsers},
                      {"browser_bytes", D.Browsers >= 0 ? D.ClientBytes : 0}};
  // ClientBytes serves both kinds of client, so each count decides under which key it appears.
  // Zero spot clients still write these keys; a negative count leaves them out.
  if (D.SpotClients >= 0) {
    J["spot_clients"] = D.SpotClients;
    J["spot_client_bytes"] = D.ClientBytes;
    J["spot_client_lines"] = D.ClientSpots;
  }
  nlohmann::json Rss = nlohmann::json::array();
  // Each sample becomes a [seconds, kB] pair; without samples the array stays empty but is still
  // written.
  for (const cSample& S : D.Rss) Rss.push_back({S.Seconds, S.Kb});
  J["rss_kb"] = Rss;
  return J;
}

}  // namespace feed
