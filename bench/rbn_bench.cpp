// The spot feed from the received bytes to the report lines: framing, the
// spot line parser and the spot filter, over a mixed stream of relay lines
// for a club of 40,000 members and a log of 100,000 contacts. Output goes to
// a sink that drops it. Target: a million lines a second or more.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>

#include <benchmark/benchmark.h>

#include "RBN/rbn_filter.h"
#include "awards/qso.h"
#include "base/context.h"
#include "base/display.h"
#include "base/helpers.h"
#include "events/socket_loop.h"
#include "refdata/qvra.h"
#include "refdata/spotters.h"
#include "sim/relay.h"
#include "sim/world.h"

namespace {

// Takes everything, keeps nothing.
class cNullBuffer : public std::streambuf {
 protected:
  int overflow(int C) override { return C; }
  std::streamsize xsputn(const char*, std::streamsize Count) override { return Count; }
};

const std::string& FileText(const std::vector<cWorldFile>& Files, const std::string& Path) {
  for (const cWorldFile& F : Files)
    if (F.Path == Path) return F.Text;
  std::abort();
}

// The club, the log and the stream, made once for every benchmark.
struct cBenchWorld {
  cNullBuffer NullBuffer;
  std::ostream Out{&NullBuffer};
  std::ostream Err{&NullBuffer};
  std::istringstream In;
  cFakeClock Clock{1'718'452'800};  // 2024-06-15 12:00 UTC
  cContext Ctx{Out, Err, In, Clock};
  cSocketLoop Loop{Ctx.StateMachines, Clock};
  cQVRA Club{Clock};
  cSpotters Spotters;
  std::unique_ptr<cQSO> QSO;
  std::string Stream;  // relay lines, each ended by CR LF
  size_t Lines = 0;

  cBenchWorld() {
    char Dir[] = "/tmp/rbn_bench_XXXXXX";
    if (!mkdtemp(Dir) || chdir(Dir) != 0) std::abort();

    cWorldOptions Options;
    Options.Members = 40000;
    Options.Seed = 42;
    Options.UserCall = "K1USR";
    Options.Qsos = 100000;
    Options.Today = DayFromDate({2024, 6, 15});
    Options.Grid = "FN42";
    cSimWorld World = GenerateWorld(Options);
    std::vector<cWorldFile> Files = RenderWorld(World);

    cSettings& S = Ctx.Settings;
    S.MY_CALLSIGN = "K1USR";
    S.ADI_FILE = "user.adi";
    std::ofstream(S.ADI_FILE, std::ios::binary) << FileText(Files, "user.adi");
    S.BANDS = {160, 80, 40, 30, 20, 17, 15, 12, 10};
    S.US_STATES = Split(BuiltInUsStates);
    S.Levels = {{"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
    S.Q5Z_YEAR = 2024;
    // The choices of the simulated world's demo configuration.
    S.GOALS = {"CXN", "C", "T", "WAS", "WAS-C", "P", "BRAG", "Q5Z"};
    S.TARGETS = {"C", "T", "S"};
    S.EXCLUSIONS = {"K1ABC"};
    S.FRIENDS = {"W1AW"};
    S.HIGH_WPM = {"warn", 35};
    S.OFF_FREQUENCY = {"warn", 3};
    S.NOTIFICATION = {true, "goals,targets,friends", 600};
    Ctx.BeepCondition = {"goals", "targets", "friends"};
    Ctx.QVRA = &Club;
    Ctx.Spotters = &Spotters;
    Ctx.Display = std::make_unique<cDisplay>(Ctx.StateMachines, Clock, S, Out);

    cMalformedLines Bad;
    Club.ReadQvraText(FileText(Files, "membership_data/qvradata.txt"));
    Club.CenturionLevel = cQVRA::ParseLevelList(FileText(Files, "centurionlist.txt"), "Centurion",
                                                "20240615000000", Out, Bad);
    Club.TribuneLevel = cQVRA::ParseLevelList(FileText(Files, "tribunelist.txt"), "Tribune",
                                              "20240615000000", Out, Bad);
    Club.SenatorLevel = cQVRA::ParseLevelList(FileText(Files, "senator.txt"), "Senator",
                                              "20240615000000", Out, Bad);
    Spotters.ReadStatusPage(FileText(Files, "cont_includes/status.php"), Options.Grid);
    for (const auto& [Call, Miles] : Spotters.GetNearbySpotters(250))
      Ctx.SPOTTERS_NEARBY.push_back(Call);

    QSO = std::make_unique<cQSO>(Ctx);
    Ctx.QSOs = QSO.get();
    QSO->GetGoalQSOs();

    // What the relay would send: members on and off the club's
    // frequencies, other stations, other modes, beacons, the special-event
    // station and a share of malformed lines.
    cRelayWorld Relay;
    for (const cSimMember& M : World.Members) Relay.Members.push_back(M.Call);
    for (const cSimSpotter& Sp : World.Spotters) Relay.Spotters.push_back(Sp.Call);
    cSpotGenerator Generator(Relay, 7, 0.05);
    for (Lines = 0; Lines < 200000; ++Lines) {
      Stream += Generator.Next(Clock.Now());
      Stream += "\r\n";
    }
  }
};

cBenchWorld& World() {
  static cBenchWorld W;
  return W;
}

// Hands the stream over in reads of at most 4096 bytes, as the client does.
template <class tFilter>
void Feed(tFilter& Filter, const std::string& Stream) {
  std::string Read;
  for (size_t At = 0; At < Stream.size(); At += cRBN::ReadSize) {
    Read.assign(Stream, At, cRBN::ReadSize);
    Filter.RawData(Read);
  }
}

void BM_SpotFeed(benchmark::State& State) {
  cBenchWorld& W = World();
  cRBN_Filter Filter(W.Ctx, W.Loop, "K1USR", "QVRA");
  for (auto _ : State) {
    Feed(Filter, W.Stream);
    // Every pass announces anew.
    W.Clock.Advance(W.Ctx.Settings.NOTIFICATION.RENOTIFICATION_DELAY_SECONDS + 1);
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * W.Lines));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * W.Stream.size()));
  State.counters["stations_shown"] = static_cast<double>(Filter.LastSpotted.size());
  State.counters["nearby_spotters"] = static_cast<double>(W.Ctx.SPOTTERS_NEARBY.size());
  State.counters["spotters"] = static_cast<double>(W.Spotters.Spotters().size());
}
BENCHMARK(BM_SpotFeed)->Unit(benchmark::kMillisecond);

// The framing and the parser alone.
class cParseOnly : public cRBN_Filter {
 public:
  using cRBN_Filter::cRBN_Filter;
  void HandleSpot(std::string_view Line) override { benchmark::DoNotOptimize(ParseSpot(Line)); }
};

void BM_FramingAndParser(benchmark::State& State) {
  cBenchWorld& W = World();
  cParseOnly Filter(W.Ctx, W.Loop, "K1USR", "QVRA");
  for (auto _ : State) Feed(Filter, W.Stream);
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * W.Lines));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * W.Stream.size()));
}
BENCHMARK(BM_FramingAndParser)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
