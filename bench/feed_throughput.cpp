// End-to-end throughput of the spot feed. spotwatch-sim makes a club of
// 40,000 members with a log of 100,000 contacts and serves it on loopback,
// its relay sending 1,000,000 spot lines as fast as the client reads them;
// build/spotwatch watches them (Sked Page off, output to /dev/null).
//
// The lines are the relay generator's usual mix for the world's stations,
// with its 5 % of malformed lines: the lines the relay would make up for
// its first connection, written to a file first and replayed by the relay
// (--relay-replay), so that sending costs the relay no more than a copy
// and leaves the cores to the client. --live has the relay make them up
// as it sends instead.
//
// The drain time runs from the moment the relay logs the client's login
// to the moment when both hold: the relay has written the last line (its
// log says "has sent its N lines"), and the client has read every byte of
// it, that is the relay's end of the connection has nothing left
// unacknowledged and the client's end nothing unread (the queues in
// /proc/net/tcp, looked at every millisecond once the last line is out).
//
// Then a second simulator sends the same lines to a
// plain reader, this program in --read mode: it logs in like Spotwatch and
// reads in 4096-byte reads, as Spotwatch does, doing nothing with the bytes
// but counting line ends. The ratio of the two rates is what Spotwatch's
// own work costs over the bare transport.
//
// With --browsers N, Spotwatch drains the same lines twice more with its
// band map on: with no browser, and with N browsers' event streams open on
// it from the login on (read as fast as they come, and counted): what the
// browsers cost the spot path. With --spot-clients N, twice more with its
// spot server on: with no client, and with N loggers logged in (the call
// sent after the prompt, then everything read as it comes and the spot
// lines counted).
//
// With --rounds N, each of those pairs is drained N times, in turn (none,
// with, none, with...): one round's figures move by a tenth on a machine
// that runs other programs, and the ratio of each round's two drains is
// steadier than either. The median round's ratio is printed at the end, and
// that round's drains go into the JSON.
//
// The client's resident memory (VmRSS) is sampled every 100 ms and printed
// at several points of the drain. Nothing here fails on a slow figure: the
// figures are printed, and with --json FILE written for scripts/bench.
//
//   feed_throughput [--lines N] [--members N] [--qsos N] [--seed S] [--live]
//                   [--spotwatch PATH] [--sim PATH] [--json FILE]
//                   [--timeout SECONDS] [--browsers N] [--spot-clients N] [--rounds N]
//                   [--keep]
// The programs default to those beside this one (build/spotwatch and
// build/spotwatch-sim); --keep keeps the scratch folder, as a failed run
// does.
//   feed_throughput --read PORT CALL          (the plain reader)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/console.h"
#include "bench/feed_drain.h"
#include "bench/feed_processes.h"
#include "bench/feed_readers.h"
#include "bench/feed_report.h"
#include "testing/harness.h"

using namespace harness;

namespace feed {

int Run(const std::vector<std::string>& Args) {
  if (!Args.empty() && Args[0] == "--read") {
    long long Port = 0;
    if (Args.size() != 3 || !Number(Args[1], 1, Port)) Die("usage: --read PORT CALL");
    return PlainReader(static_cast<int>(Port), Args[2]);
  }

  cSetup S;
  S.Sim = Beside("spotwatch-sim");
  S.Spotwatch = Beside("spotwatch");
  S.Self = fs::read_symlink("/proc/self/exe").string();
  std::string JsonPath;
  bool Keep = false, Live = false;
  int Rounds = 1;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (A == "--keep" || A == "--live") {
      (A == "--keep" ? Keep : Live) = true;
      continue;
    }
    if (I + 1 >= Args.size())
      Die("usage: feed_throughput [--lines N] [--members N] [--qsos N] [--seed S] [--live] "
          "[--spotwatch PATH] [--sim PATH] [--json FILE] [--timeout SECONDS] [--browsers N] "
          "[--spot-clients N] [--keep]");
    const std::string& V = Args[++I];
    long long N = 0;
    if (A == "--spotwatch")
      S.Spotwatch = V;
    else if (A == "--sim")
      S.Sim = V;
    else if (A == "--json")
      JsonPath = V;
    else if (A == "--lines" && Number(V, 1, N))
      S.Lines = N;
    else if (A == "--members" && Number(V, 1, N))
      S.Members = static_cast<int>(N);
    else if (A == "--qsos" && Number(V, 0, N))
      S.Qsos = static_cast<int>(N);
    else if (A == "--seed" && Number(V, 0, N))
      S.Seed = static_cast<unsigned long>(N);
    else if (A == "--timeout" && Number(V, 1, N))
      S.Timeout = static_cast<double>(N);
    else if (A == "--browsers" && Number(V, 0, N) && N <= 16)
      S.Browsers = static_cast<int>(N);
    else if (A == "--spot-clients" && Number(V, 0, N) && N <= 8)
      S.SpotClients = static_cast<int>(N);
    else if (A == "--rounds" && Number(V, 1, N) && N <= 100)
      Rounds = static_cast<int>(N);
    else
      Die("bad option " + A + " " + V);
  }
  for (const std::string& Program : {S.Sim, S.Spotwatch})
    if (access(Program.c_str(), X_OK) != 0) Die("cannot run " + Program);
  std::signal(SIGPIPE, SIG_IGN);

  char Template[] = "/tmp/feed_throughput_XXXXXX";
  if (!mkdtemp(Template)) Die("cannot make a scratch folder");
  S.Scratch = Template;
  // Kept when the run fails, to look into.
  struct cScratch {
    const fs::path& Path;
    bool Keep, Done = false;
    ~cScratch() {
      std::error_code Ignored;
      if (Done && !Keep) fs::remove_all(Path, Ignored);
      if (!Done || Keep) Say(std::cout, "feed_throughput: kept " + Path.string());
    }
  } Scratch{S.Scratch, Keep};

  Say(std::cout, fmt::format("feed_throughput: a club of {} members, a log of {} contacts, {} "
                             "spot lines of the relay's generator ({}, seed {}), in {}",
                             S.Members, S.Qsos, S.Lines,
                             Live ? "made up as they are sent" : "written down first and replayed",
                             S.Seed, S.Scratch.string()));
  {
    int Out = open((S.Scratch / "generate.out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    cChild Generate({S.Sim, "generate", (S.Scratch / "world").string(), "--members",
                     std::to_string(S.Members), "--seed", std::to_string(S.Seed), "--user",
                     UserCall, "--qsos", std::to_string(S.Qsos), "--today", TestDay},
                    "", Out, {});
    close(Out);
    if (Generate.Wait() != 0)
      Die("spotwatch-sim generate failed: " + ReadWhole((S.Scratch / "generate.out").string()));
  }
  if (!Live) {
    S.Replay = S.Scratch / "replay.txt";
    WriteReplay(S, S.Replay);
  }

  cDrain Program = Drain(S, true);
  Report(Program);
  ReportMemory(Program);
  // The server on with no client, then with Count of them.
  auto WithAndWithout = [&](cAttached::eServer Server, int Count, const char* Name,
                            const char* Client, std::optional<cDrain>& None,
                            std::optional<cDrain>& With) {
    if (!Count) return;
    std::vector<std::pair<cDrain, cDrain>> Pairs;
    for (int Round = 0; Round < Rounds; ++Round) {
      cDrain Without = Drain(S, true, {Server, 0});
      Report(Without);
      cDrain Attached = Drain(S, true, {Server, Count});
      Report(Attached);
      Say(std::cout, fmt::format("{} on, with {} {}s / with none: {:.3f}; {} on and no {} / off: "
                                 "{:.3f}",
                                 Name, Count, Client,
                                 Attached.LinesPerSecond() / Without.LinesPerSecond(), Name,
                                 Client, Without.LinesPerSecond() / Program.LinesPerSecond()));
      Pairs.emplace_back(std::move(Without), std::move(Attached));
    }
    auto Ratio = [](const std::pair<cDrain, cDrain>& P) {
      return P.second.LinesPerSecond() / P.first.LinesPerSecond();
    };
    std::sort(Pairs.begin(), Pairs.end(),
              [&](const auto& A, const auto& B) { return Ratio(A) < Ratio(B); });
    const auto& Median = Pairs[Pairs.size() / 2];
    if (Rounds > 1)
      Say(std::cout, fmt::format("{} on, with {} {}s / with none, over {} rounds: median {:.3f} "
                                 "(lowest {:.3f}, highest {:.3f})",
                                 Name, Count, Client, Rounds, Ratio(Median), Ratio(Pairs.front()),
                                 Ratio(Pairs.back())));
    None = Median.first;
    With = Median.second;
  };
  std::optional<cDrain> MapOn, Mapped, ServerOn, Served;
  WithAndWithout(cAttached::BAND_MAP, S.Browsers, "band map", "browser", MapOn, Mapped);
  WithAndWithout(cAttached::SPOT_SERVER, S.SpotClients, "spot server", "client", ServerOn, Served);
  cDrain Reader = Drain(S, false);
  Report(Reader);
  double Ratio =
      Reader.LinesPerSecond() > 0 ? Program.LinesPerSecond() / Reader.LinesPerSecond() : 0;
  Say(std::cout, fmt::format("spotwatch / plain reader: {:.3f} (spotwatch {:.0f}, reader {:.0f} "
                             "lines per second)",
                             Ratio, Program.LinesPerSecond(), Reader.LinesPerSecond()));

  if (!JsonPath.empty()) {
    nlohmann::json J = {{"members", S.Members},
                        {"qsos", S.Qsos},
                        {"lines", S.Lines},
                        {"seed", S.Seed},
                        {"replayed", !Live},
                        {"spotwatch", AsJson(Program)},
                        {"reader", AsJson(Reader)},
                        {"ratio", Ratio}};
    if (Mapped) {
      J["spotwatch_map_on"] = AsJson(*MapOn);
      J["spotwatch_browsers"] = AsJson(*Mapped);
    }
    if (Served) {
      J["spotwatch_spot_server_on"] = AsJson(*ServerOn);
      J["spotwatch_spot_clients"] = AsJson(*Served);
    }
    std::ofstream(JsonPath) << J.dump(2) << "\n";
  }
  Scratch.Done = true;
  return 0;
}

}  // namespace feed

int main(int Argc, char** Argv) {
  try {
    return feed::Run(std::vector<std::string>(Argv + 1, Argv + Argc));
  } catch (const std::exception& Failure) {
    Say(std::cerr, std::string("feed_throughput: ") + Failure.what());
    return 1;
  }
}
