// The contact log and the awards on a large club and large logs, all made
// up in memory: 40,000 members and logs of 10,000 to 1,000,000 contacts.
//
//   AdifScan/N          the ADIF scan alone (text in memory -> contacts), MB/s
//   ReadQSOs/N          the log read from its file: scan and member index
//   ReadTallyFiles/N    read, every tally, the nine award files
//   GoalAndTargetHits   GetGoalHits + GetTargetHits for one spotted callsign
//   GrepCountEor/N      `grep -c -i '<eor>'` over the same file, for scale
//   Refresh/N           the whole refresh (read, tally, award files, progress
//                       report) on the simulator's club of 40,000 members and
//                       a log of N contacts all with members (bench/refresh_world.h)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "awards/adif.h"
#include "awards/qso.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/helpers.h"
#include "base/settings.h"
#include "bench/refresh_world.h"
#include "refdata/qvra.h"

namespace {

constexpr int MemberCount = 40000;

// Counts from the start of 1970, the epoch of sys_seconds: midnight on 1 January 2010 gives 14610
// days of 86400 seconds, 1262304000.
double UtcSeconds(int Year, unsigned Month, unsigned Day, int Hour) {
  using namespace std::chrono;
  seconds Since = sys_days{year{Year} / month{Month} / day{Day}} + hours{Hour} - sys_seconds{};
  return static_cast<double>(Since.count());
}

// Both years can come up: 2005 to 2023 takes the remainder by 19. Days stop at 28 so that each
// month has them, and the time of day is six zeros, which makes fourteen digits in all.
std::string DateText(std::mt19937& Random, int FromYear, int ToYear) {
  int Year = FromYear + static_cast<int>(Random() % static_cast<unsigned>(ToYear - FromYear + 1));
  return fmt::format("{:04}{:02}{:02}000000", Year, 1 + Random() % 12, 1 + Random() % 28);
}

// The club: members with made-up callsigns over many prefixes, award dates
// for some of them and the level lists to go with them.
struct cBenchClub {
  cQVRA Club;
  std::vector<std::string> CallSigns;  // every member's main callsign
  std::vector<std::string> States;

  explicit cBenchClub(const cClock& Clock) : Club(Clock) {
    static const char* Prefixes[] = {"W",  "K",  "N",  "AA", "AB", "KA", "KB", "KC", "KD",
                                     "KE", "KF", "KG", "KI", "KJ", "KK", "KN", "KO", "VE",
                                     "VA", "G",  "M",  "DL", "F",  "I",  "JA", "VK", "ZL",
                                     "PA", "ON", "OH", "SM", "LA", "OZ", "EA", "2E", "3DA"};
    constexpr int PrefixCount = sizeof Prefixes / sizeof Prefixes[0];
    States = Split(BuiltInUsStates);
    // A fixed seed gives the same club on each run, so timings of different runs compare like with
    // like.
    std::mt19937 Random(40000);
    for (int I = 0; I < MemberCount; ++I) {
      // With 36 prefixes and ten digits the suffix moves on once in 360 members, which keeps the
      // callsigns distinct: member 0 is W0AAA, member 37 is K1AAA and member 360 is W0BAA. The
      // first letter changes fastest, so the 26th step gives ABA.
      int Rest = I / (PrefixCount * 10);
      std::string Suffix = {static_cast<char>('A' + Rest % 26),
                            static_cast<char>('A' + Rest / 26 % 26),
                            static_cast<char>('A' + Rest / 676 % 26)};
      std::string Call = fmt::format("{}{}{}", Prefixes[I % PrefixCount], I / PrefixCount % 10,
                                     Suffix);
      MemberEntry E;
      E.name = I % 7 == 0 ? "Alexandrina" : "Pat";
      E.plain_number = std::to_string(I + 1);
      E.spc = Random() % 5 ? States[Random() % States.size()] : "ON";
      E.join_date = DateText(Random, 2005, 2023);
      // Each later award is drawn only for holders of the one before, so a T date implies a C
      // date, and so on up to S. About 40 members in 100 get C and 16 in 100 get T.
      if (Random() % 10 < 4) E.c_date = DateText(Random, 2008, 2023);
      if (!E.c_date.empty() && Random() % 10 < 4) E.t_date = DateText(Random, 2012, 2023);
      if (!E.t_date.empty() && Random() % 3 == 0) E.tx8_date = DateText(Random, 2014, 2023);
      if (!E.tx8_date.empty() && Random() % 2 == 0) E.s_date = DateText(Random, 2016, 2023);
      E.main_call = Call;
      // The level lists are keyed by the member number as text, not by callsign, and hold only
      // members who have the matching award date.
      if (!E.c_date.empty()) Club.CenturionLevel[E.plain_number.str()] = 1 + Random() % 12;
      if (!E.t_date.empty()) Club.TribuneLevel[E.plain_number.str()] = 1 + Random() % 10;
      if (!E.s_date.empty()) Club.SenatorLevel[E.plain_number.str()] = 1 + Random() % 5;
      Club.Members[Call] = E;
      if (I % 10 == 0) Club.Members["KH6" + Suffix + std::to_string(I % 10)] = E;
      CallSigns.push_back(Call);
    }
    // The user is a copy of the first member under another callsign, with the same member number
    // and no S date. K1ME is not added to CallSigns, so MakeLog never draws it as a contact.
    MemberEntry Me = Club.Members.at(CallSigns[0]);
    Me.join_date = "20080101000000";
    Me.c_date = "20100101000000";
    Me.t_date = "20120101000000";
    Me.tx8_date = "20140101000000";
    Me.s_date = "";
    Me.main_call = "K1ME";
    Club.Members["K1ME"] = Me;
  }
};

// A log as a logging program exports it: a header, then one record per
// line with the usual fields; nine contacts in ten are Morse, four in five
// with members, spread evenly from 2010 to June 2024.
std::string MakeLog(const cBenchClub& Club, int Contacts) {
  // Seeded by the size, so a log of a given size comes out the same on each run.
  std::mt19937 Random(static_cast<unsigned>(Contacts));
  static const double Freqs[] = {3.530, 7.030, 7.055, 10.120, 14.050, 14.060,
                                 18.080, 21.050, 24.910, 28.050};
  const double First = UtcSeconds(2010, 1, 1, 0), Last = UtcSeconds(2024, 6, 14, 0);
  std::string Text =
      "ADIF export\n<ADIF_VER:5>3.1.4 <PROGRAMID:9>LogWriter <PROGRAMVERSION:3>2.1 <EOH>\n";
  // A record stays below 260 bytes even with each optional field present, so this one reservation
  // spares the loop any copying of a growing text.
  Text.reserve(static_cast<size_t>(Contacts) * 260);
  for (int I = 0; I < Contacts; ++I) {
    // Contacts are in time order at equal steps: the first falls on First, the last one step short
    // of Last. The product is taken in double, which has ample room for it.
    double When = First + (Last - First) * I / Contacts;
    auto Moment = std::chrono::sys_seconds(std::chrono::seconds(static_cast<long long>(When)));
    // Fourteen digits are needed here: the first eight become the date and the rest the time, and
    // the record below states their lengths as fixed 8 and 6.
    std::string Stamp = cFastDateTime(Moment).Text();
    std::string Call;
    std::string State;
    if (Random() % 5) {
      const std::string& Member = Club.CallSigns[Random() % Club.CallSigns.size()];
      // One member contact in twenty is made with /P after the callsign. The state is therefore
      // looked up by Member, since at() would throw for the longer call.
      Call = Random() % 20 ? Member : Member + "/P";
      State = Club.Club.Members.at(Member).spc;
    } else {
      // No prefix of the club starts with XX, so these are strangers. Their State stays empty and
      // the record gets no STATE field.
      Call = fmt::format("XX{}ZZ{}", Random() % 10, Random() % 1000);
    }
    double Freq = Freqs[Random() % 10] + (Random() % 5) * 0.001;
    std::string FreqText = fmt::format("{:.6f}", Freq);
    const char* Mode = Random() % 10 ? "CW" : "SSB";
    Text += fmt::format(
        "<CALL:{}>{} <QSO_DATE:8>{} <TIME_ON:6>{} <TIME_OFF:6>{} <FREQ:{}>{} <MODE:{}>{} "
        "<RST_SENT:3>599 <RST_RCVD:3>579 ",
        Call.size(), Call, Stamp.substr(0, 8), Stamp.substr(8), Stamp.substr(8),
        FreqText.size(), FreqText, std::string_view(Mode).size(), Mode);
    // The number in an ADIF tag is the length of the value that follows; a reader goes by it, so
    // it has to come from the value itself.
    if (!State.empty()) Text += fmt::format("<STATE:{}>{} ", State.size(), State);
    if (Random() % 5 == 0) {
      // Characters 4 and 5 of the stamp are the month, so the Q5Z comment appears only on January
      // contacts, and only on the fifth of them that get a comment at all.
      std::string Comment = Stamp.substr(4, 2) == "01" ? fmt::format("Q5Z/{} tnx", Random() % 10)
                                                       : "tnx for the QSO, 73";
      Text += fmt::format("<COMMENT:{}>{} ", Comment.size(), Comment);
    }
    Text += "<STATION_CALLSIGN:4>K1ME <MY_GRIDSQUARE:6>FN42aa <EOR>\n";
  }
  return Text;
}

// Everything the benchmarks share, made once: the club, the logs, their
// files, and a context whose output goes nowhere.
struct cWorld {
  // Members are initialised in the order of declaration: Clock, Null and In must stay above Ctx,
  // which is built from them, and Clock above Club. It stands a day and a half after the end of
  // the logs' time span.
  cFakeClock Clock{UtcSeconds(2024, 6, 15, 12)};
  // A stream without a buffer is in a failed state from the start, so whatever is written to it is
  // dropped.
  std::ostream Null{nullptr};
  std::istringstream In;
  cContext Ctx{Null, Null, In, Clock};
  cBenchClub Club{Clock};
  // A map keeps its entries in place when others are added, so the references Log hands out stay
  // valid.
  std::map<int, std::string> Logs;
  // Sizes already written in this run. It starts empty, so a file left by an earlier run is
  // written anew.
  std::set<int> Files;

  cWorld() {
    cSettings& S = Ctx.Settings;
    S.MY_CALLSIGN = "K1ME";
    S.GOALS = {"C", "CXN", "T", "TXN", "S", "SXN", "WAS", "WAS-C", "WAS-T", "WAS-S",
               "P", "BRAG", "Q5Z"};
    S.TARGETS = {"C", "CXN", "T", "TXN", "S", "SXN"};
    S.BANDS = {80, 40, 30, 20, 17, 15, 12, 10};
    S.US_STATES = Club.States;
    S.Levels = {{"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
    S.Q5Z_YEAR = 2024;
    S.BRAG_MONTHS = 3;
    // Points into this same object, which therefore must not be copied or moved.
    Ctx.QVRA = &Club.Club;
  }

  const std::string& Log(int Contacts) {
    auto It = Logs.find(Contacts);
    if (It == Logs.end()) It = Logs.emplace(Contacts, MakeLog(Club, Contacts)).first;
    return It->second;
  }

  // The log written to a file of its own; ADI_FILE names it.
  std::string File(int Contacts) {
    std::string Path = fmt::format("/tmp/awards_bench_{}.adi", Contacts);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // benchmark reads it. ADI_FILE is set on each call, as another benchmark may have pointed it
    // at a different size.
    if (Files.insert(Contacts).second) std::ofstream(Path, std::ios::binary) << Log(Contacts);
    Ctx.Settings.ADI_FILE = Path;
    return Path;
  }
};

// Built at the first call, so a run filtered down to Refresh does not pay for it, and never
// deleted.
cWorld& World() {
  static cWorld* W = new cWorld;
  return *W;
}

void AdifScan(benchmark::State& State) {
  const std::string& Text = World().Log(static_cast<int>(State.range(0)));
  size_t Contacts = 0;
  for (auto _ : State) {
    // Log lives for one pass, so freeing the contacts is part of the measured time.
    cAdifContents Log = ParseAdif(Text);
    Contacts = Log.QSOs.size();
    benchmark::DoNotOptimize(Log);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
  State.counters["contacts"] = static_cast<double>(Contacts);
  State.counters["MB"] = static_cast<double>(Text.size()) / 1e6;
}
BENCHMARK(AdifScan)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void ReadQSOs(benchmark::State& State) {
  cWorld& W = World();
  W.File(static_cast<int>(State.range(0)));
  cQSO Q(W.Ctx);
  for (auto _ : State) Q.ReadQSOs();
  // The text in memory has the length of the file, which was written in binary mode.
  State.SetBytesProcessed(
      static_cast<int64_t>(State.iterations() * W.Log(static_cast<int>(State.range(0))).size()));
}
BENCHMARK(ReadQSOs)->Arg(100000)->Unit(benchmark::kMillisecond);

void ReadTallyFiles(benchmark::State& State) {
  cWorld& W = World();
  W.File(static_cast<int>(State.range(0)));
  cQSO Q(W.Ctx);
  for (auto _ : State) {
    Q.ReadQSOs();
    Q.GetGoalQSOs();
  }
  State.SetComplexityN(State.range(0));
  // The counters come from the last pass and show that the tallies did find contacts.
  State.counters["C"] = static_cast<double>(Q.ContactsForC.size());
  State.counters["P"] = static_cast<double>(Q.ContactsForP.size());
}
BENCHMARK(ReadTallyFiles)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void GoalAndTargetHits(benchmark::State& State) {
  cWorld& W = World();
  W.File(100000);
  cQSO Q(W.Ctx);
  // Done once ahead of the loop, so that only the lookups are timed.
  Q.GetGoalQSOs();
  // Spots: mostly members, some strangers, on the club's frequencies.
  std::mt19937 Random(7);
  std::vector<std::pair<std::string, double>> Spots;
  for (int I = 0; I < 4096; ++I) {
    std::string Call = Random() % 10 ? W.Club.CallSigns[Random() % W.Club.CallSigns.size()]
                                     : fmt::format("XX{}ZZ", Random() % 100);
    Spots.emplace_back(Call, 7030.0 + (Random() % 4) * 3545.0);
  }
  size_t I = 0, Items = 0;
  for (auto _ : State) {
    // There are 4096 spots, a power of two, so the mask wraps the index: after spot 4095 comes
    // spot 0 again.
    const auto& [Call, Freq] = Spots[I++ & 4095];
    std::vector<std::string> Goals = Q.GetGoalHits(Call, Freq);
    std::vector<std::string> Targets = Q.GetTargetHits(Call);
    Items += Goals.size() + Targets.size();
    benchmark::DoNotOptimize(Goals);
    benchmark::DoNotOptimize(Targets);
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
  // The mean number of goals and targets per spot; the item rate above counts spots instead. The
  // max keeps the divisor from being zero.
  State.counters["items/call"] =
      static_cast<double>(Items) / static_cast<double>(std::max<size_t>(1, State.iterations()));
}
BENCHMARK(GoalAndTargetHits);

// The same 100,000-contact file through grep, as a yardstick for the
// reading time above (this includes starting the grep process).
void GrepCountEor(benchmark::State& State) {
  std::string Path = World().File(static_cast<int>(State.range(0)));
  // grep ends with status 1 when nothing matches, so a log without records is reported as an error
  // as well. The output is discarded, but the count is still made.
  std::string Command = "grep -c -i '<eor>' " + Path + " > /dev/null";
  for (auto _ : State)
    if (std::system(Command.c_str()) != 0) State.SkipWithError("grep failed");
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() *
                                               std::filesystem::file_size(Path)));
}
BENCHMARK(GrepCountEor)->Arg(100000)->Unit(benchmark::kMillisecond);

// The simulator's club, read the way the program reads its downloads.
struct cRefreshWorld {
  cFakeClock Clock{RefreshWorldSeconds};
  std::ostream Null{nullptr};
  std::istringstream In;
  cContext Ctx{Null, Null, In, Clock};
  cQVRA Club{Clock};
  std::set<int> Files;

  cRefreshWorld() {
    // No contacts are asked for, as only the members are needed here. The club then goes through
    // its text form: rendered as the member file and the three level lists, and parsed back from
    // them.
    cSimWorld W = MakeRefreshWorld(MemberCount, 0);
    Club.ReadQvraText(RenderMemberFile(W));
    cMalformedLines Bad;
    const std::string Today = "20260310000000";
    Club.CenturionLevel = cQVRA::ParseLevelList(RenderCenturionList(W), "Centurion", Today, Null, Bad);
    Club.TribuneLevel = cQVRA::ParseLevelList(RenderTribuneList(W), "Tribune", Today, Null, Bad);
    Club.SenatorLevel = cQVRA::ParseLevelList(RenderSenatorList(W), "Senator", Today, Null, Bad);
    cSettings& S = Ctx.Settings;
    S.MY_CALLSIGN = W.Members[W.User].Call;
    S.GOALS = {"C", "CXN", "T", "TXN", "S", "SXN", "WAS", "WAS-C", "WAS-T", "WAS-S",
               "P", "BRAG", "Q5Z"};
    S.TARGETS = {"C", "CXN", "T", "TXN", "S", "SXN"};
    S.BANDS = {160, 80, 60, 40, 30, 20, 17, 15, 12, 10, 6};
    S.US_STATES = Split(BuiltInUsStates);
    S.Levels = {{"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
    S.Q5Z_YEAR = 2026;
    S.BRAG_MONTHS = 3;
    Ctx.QVRA = &Club;
  }

  void UseLog(int Contacts) {
    std::string Path = fmt::format("/tmp/awards_bench_refresh_{}.adi", Contacts);
    // The world is made again with contacts. Its log fits the club read above only as long as
    // MakeRefreshWorld makes the same members for any number of contacts.
    if (Files.insert(Contacts).second)
      std::ofstream(Path, std::ios::binary) << RenderAdifLog(MakeRefreshWorld(MemberCount, Contacts));
    Ctx.Settings.ADI_FILE = Path;
  }
};

void Refresh(benchmark::State& State) {
  // Static, so the club is made once for the three log sizes.
  static cRefreshWorld* W = new cRefreshWorld;
  W->UseLog(static_cast<int>(State.range(0)));
  cQSO Q(W->Ctx);
  // One tally before the timing starts, so that the first measured refresh does not begin with an
  // empty object.
  Q.GetGoalQSOs();
  for (auto _ : State) Q.Refresh();
  State.SetComplexityN(State.range(0));
  State.counters["C"] = static_cast<double>(Q.ContactsForC.size());
}
BENCHMARK(Refresh)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  // The award files land in a folder of the benchmark's own.
  char Template[] = "/tmp/awards_bench_XXXXXX";
  if (mkdtemp(Template) == nullptr) return 1;
  std::filesystem::current_path(Template);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code Ignored;
  // The process steps out of the folder before it is removed. Errors go to Ignored, so a failed
  // clean-up neither throws nor changes the exit status.
  std::filesystem::current_path("/tmp");
  std::filesystem::remove_all(Template, Ignored);
  // These must cover the sizes given to File and UseLog; a new size missing here leaves its log in
  // /tmp. Removing a file that was never made is no error.
  for (int N : {10000, 100000, 1000000}) {
    std::filesystem::remove(fmt::format("/tmp/awards_bench_{}.adi", N), Ignored);
    std::filesystem::remove(fmt::format("/tmp/awards_bench_refresh_{}.adi", N), Ignored);
  }
  return 0;
}
