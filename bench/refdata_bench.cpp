// Reading the whole club download: the member data file of N members, the
// three level lists and the five rosters, generated in memory at sizes in
// proportion to N. Nothing goes over the network.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "base/clock.h"
#include "refdata/qvra.h"
#include "refdata/spotters.h"

namespace {

const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Date(int I) { return fmt::format("{} {} {}", 1 + I % 28, Months[I % 12], 2000 + I % 24); }

std::string Call(int I) { return fmt::format("{}{}{}", "KWN"[I % 3], I % 10, 100000 + I); }

struct cClubFiles {
  std::string Members;
  std::string Lists[3];
  std::string Rosters[5];
};

cClubFiles Generate(int N) {
  cClubFiles F;
  F.Members = "Number|Call|Name|City|SPC|OtherCalls|PlainNumber|Flag|Join|C|T|TX8|S|Country\n";
  for (int I = 1; I <= N; ++I) {
    // Every third member has other calls; award dates thin out up the ladder.
    std::string Others = I % 3 == 0 ? fmt::format("{}A, {}B", Call(I), Call(I)) : "";
    F.Members += fmt::format("{}{}|{}|Name{}|City {}|{}|{}|{}|x|{}|{}|{}|{}|{}|United States\n", I,
                             I % 2 ? "T" : "", Call(I), I, I % 97, "ST", Others, I, Date(I),
                             I % 2 ? Date(I + 1) : "", I % 5 ? "" : Date(I + 2),
                             I % 17 ? "" : Date(I + 3), I % 20 ? "" : Date(I + 4));
  }
  const int ListSizes[3] = {N / 2, N / 5, N / 20};
  for (int L = 0; L < 3; ++L) {
    std::string& Text = F.Lists[L];
    Text = "Cert|Call|Number|Name|City|SPC|Effective|Endorsements\n";
    for (int I = 1; I <= ListSizes[L]; ++I)
      Text += fmt::format("{}{}|{}|{}|Name{}|City|ST|{}|{}\n", I, I % 4 ? "" : " x3", Call(I), I, I,
                          Date(I), L == 1 && I % 9 == 0 ? "*Tx8: " + Date(I + 5) : "");
  }
  for (std::string& Text : F.Rosters) {
    Text = "<html><body><table>\n<tr><th>Cert</th><th>Call</th><th>Name</th></tr>\n";
    for (int I = 1; I <= N / 10; ++I)
      Text += fmt::format("<tr class=\"row\">\n  <td align=\"center\">{}{}</td>\n  <td>{}</td>\n"
                          "  <td>Name{}</td>\n</tr>\n",
                          I, I % 3 ? "" : " x2", Call(I), I);
    Text += "</table></body></html>\n";
  }
  return F;
}

void BM_ClubDownload(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  const cClubFiles Files = Generate(N);
  const char* const Types[] = {"Centurion", "Tribune", "Senator"};
  cFakeClock Clock(1.9e9);  // 2030: every date already in force
  size_t Bytes = Files.Members.size();
  for (const auto& L : Files.Lists) Bytes += L.size();
  for (const auto& R : Files.Rosters) Bytes += R.size();
  for (auto _ : State) {
    auto Club = std::make_unique<cQVRA>(Clock);
    std::ostringstream Out;
    cMalformedLines Bad = Club->ReadQvraText(Files.Members);
    Club->CenturionLevel = cQVRA::ParseLevelList(Files.Lists[0], Types[0], "20300101000000", Out, Bad);
    Club->TribuneLevel = cQVRA::ParseLevelList(Files.Lists[1], Types[1], "20300101000000", Out, Bad);
    Club->SenatorLevel = cQVRA::ParseLevelList(Files.Lists[2], Types[2], "20300101000000", Out, Bad);
    cLevelMap* Rosters[] = {&Club->WasLevel, &Club->WasCLevel, &Club->WasTLevel, &Club->WasSLevel,
                            &Club->PrefixLevel};
    for (int R = 0; R < 5; ++R) *Rosters[R] = cQVRA::ParseRoster(Files.Rosters[R], Bad);
    if (Bad.Count != 0 || Club->Members.size() != static_cast<size_t>(N + 2 * (N / 3)))
      State.SkipWithError("the generated files did not read cleanly");
    benchmark::DoNotOptimize(Club->Members);
    // The program keeps the club's data to the end; freeing it is not part of reading.
    State.PauseTiming();
    Club.reset();
    State.ResumeTiming();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
  State.counters["members"] = N;
}
BENCHMARK(BM_ClubDownload)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The two halves of the download apart: the member data file alone, and the
// level lists with the rosters.
void BM_MemberFile(benchmark::State& State) {
  const cClubFiles Files = Generate(static_cast<int>(State.range(0)));
  cFakeClock Clock(1.9e9);
  for (auto _ : State) {
    auto Club = std::make_unique<cQVRA>(Clock);
    Club->ReadQvraText(Files.Members);
    benchmark::DoNotOptimize(Club->Members);
    State.PauseTiming();
    Club.reset();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_MemberFile)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ListsAndRosters(benchmark::State& State) {
  const cClubFiles Files = Generate(static_cast<int>(State.range(0)));
  const char* const Types[] = {"Centurion", "Tribune", "Senator"};
  for (auto _ : State) {
    std::ostringstream Out;
    cMalformedLines Bad;
    for (int L = 0; L < 3; ++L)
      benchmark::DoNotOptimize(
          cQVRA::ParseLevelList(Files.Lists[L], Types[L], "20300101000000", Out, Bad));
    for (const auto& R : Files.Rosters) benchmark::DoNotOptimize(cQVRA::ParseRoster(R, Bad));
  }
}
BENCHMARK(BM_ListsAndRosters)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The RBN status page: rows of spotters, and a page that is one huge row of
// cells that almost match (the worst case for the shortest-run rules). Both
// must grow linearly with the page.
void BM_StatusPage(benchmark::State& State) {
  const int Rows = static_cast<int>(State.range(0));
  std::string Page = "<table><tr class=\"header\"><th>callsign</th></tr>\n";
  for (int I = 0; I < Rows; ++I)
    Page += fmt::format(
        "<tr class=\"online24h online7d total\">\n<td class=\"call\"><a href=\"/dxsd1.php?f=0&c={0}"
        "&t=dx\" target=\"_blank\">{0}</a></td>\n<td class=\"bands\"><a href=\"/x?b=20\">20m</a>,"
        "<a href=\"/x?b=40\">40m</a></td>\n<td>{1}{2}{3}{4}</td>\n<td>online</td></tr>\n",
        Call(I), "ABCDEFGHIJKLMNOPQR"[I % 18], "ABCDEFGHIJKLMNOPQR"[I / 18 % 18], I % 10, I / 10 % 10);
  Page += "</table>\n";
  for (auto _ : State) {
    cSpotters Spotters;
    Spotters.ReadStatusPage(Page, "FN42");
    benchmark::DoNotOptimize(Spotters.GetNearbySpotters(100));
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Page.size()));
}
BENCHMARK(BM_StatusPage)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_StatusPageOneHugeRow(benchmark::State& State) {
  std::string Page = "<tr class=\"online24h online7d total\">";
  while (Page.size() < static_cast<size_t>(State.range(0)))
    Page += "<td x><a href=\"/dxsd1.php?f=1\"> K1ABC </a> </td> <td> 20 </a> <td>";
  Page += "</tr>";
  for (auto _ : State) benchmark::DoNotOptimize(ScanStatusPage(Page));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Page.size()));
}
BENCHMARK(BM_StatusPageOneHugeRow)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Resolving a portable callsign, as every spot and every log record does.
void BM_ExtractCallSign(benchmark::State& State) {
  cFakeClock Clock(1.9e9);
  cQVRA Club(Clock);
  Club.ReadQvraText(Generate(40000).Members);
  const std::string Texts[] = {Call(123) + "/P", "VE3/" + Call(4567), Call(99) + ".", "NOPE1X"};
  size_t I = 0;
  for (auto _ : State) benchmark::DoNotOptimize(Club.ExtractCallSign(Texts[I++ % 4]));
}
BENCHMARK(BM_ExtractCallSign);

}  // namespace

BENCHMARK_MAIN();
