#include "app/startup.h"

#include <fmt/format.h>

#include "RBN/rbn_filter.h"
#include "app/cmdline.h"
#include "app/heartbeat.h"
#include "app/interactive.h"
#include "app/own_files.h"
#include "awards/qso.h"
#include "bandmap/band_map.h"
#include "base/console.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/file_util.h"
#include "base/helpers.h"
#include "base/text.h"
#include "events/socket_loop.h"
#include "platform/interrupt.h"
#include "refdata/qvra.h"
#include "refdata/spotters.h"
#include "refdata/update_window.h"
#include "sked/sked.h"
#include "spotserver/server.h"

#ifndef SPOTWATCH_VERSION
#define SPOTWATCH_VERSION "unknown"
#endif

std::string ReadVersion() {
  std::string Text;
  if (ReadWholeFile("VERSION.txt", Text)) return std::string(TrimRight(Text));
  return SPOTWATCH_VERSION;
}

namespace {

[[noreturn]] void UsageExit(std::ostream& Out) {
  PrintUsage(Out);
  Exit(16);
}

// Applies the options in command-line order (each check takes effect as its
// option is reached).
void ApplyOptions(cSettings& S, const std::vector<cOption>& Options, std::ostream& Out) {
  for (const cOption& O : Options) {
    const std::string& A = O.Argument;
    switch (O.Letter) {
      case 'a':
        S.ADI_FILE = A;
        break;
      case 'b':
        S.BandsText = A;
        break;
      case 'B': {
        long long Months;
        if (!ParseWholeNumber(A, Months))
          Fatal(Out, fmt::format("The -B option needs a whole number of months, not '{}'.", A),
                16);
        S.BRAG_MONTHS = Months;
        break;
      }
      case 'c':
        S.MY_CALLSIGN = ToUpper(A);
        break;
      case 'd': {
        std::string Units = ToLower(A);
        if (Units != "mi" && Units != "km")
          Fatal(Out, "DISTANCE_UNITS option must be either 'mi' or 'km'.", 16);
        S.DISTANCE_UNITS = Units;
        break;
      }
      case 'g':
        S.GoalsText = A;
        break;
      case 'h':
        UsageExit(Out);
      case 'i':
        S.INTERACTIVE = true;
        break;
      case 'l':
        S.File.SetEntry("LOG_FILE", "ENABLED", true);
        S.File.SetEntry("LOG_FILE", "DELETE_ON_STARTUP", true);
        S.File.SetEntry("LOG_FILE", "FILE_NAME", A);
        break;
      case 'm':
        S.MY_GRIDSQUARE = A;
        break;
      case 'n': {
        std::string OnOff = ToLower(A);
        if (OnOff != "on" && OnOff != "off")
          Fatal(Out, "Notificiation option must be either 'on' or 'off'.", 16);
        S.File.SetEntry("NOTIFICATION", "ENABLED", OnOff == "on");
        break;
      }
      case 'r': {
        long long Radius;
        if (!ParseWholeNumber(A, Radius))
          Fatal(Out, fmt::format("The -r option needs a whole number of miles, not '{}'.", A),
                16);
        S.SPOTTER_RADIUS = Radius;
        break;
      }
      case 's': {
        std::string OnOff = ToLower(A);
        if (OnOff != "on" && OnOff != "off")
          Fatal(Out, "SKED option must be either 'on' or 'off'.", 16);
        S.File.SetEntry("SKED", "ENABLED", OnOff == "on");
        break;
      }
      case 't':
        S.TargetsText = A;
        break;
      case 'v':
        S.VERBOSE = true;
        break;
      case 'w':
        S.File.SetEntry("BAND_MAP", "ENABLED", true);
        break;
    }
  }
}

}  // namespace

void RunSpotwatch(cContext& Ctx, const std::vector<std::string>& Words) {
  std::ostream& Out = Ctx.Out;
  cSettings& S = Ctx.Settings;

  // 1. Banner.
  Say(Out, fmt::format("Spotwatch version {}", ReadVersion()));
  Say(Out);

  // 2. Built-in values.
  S.DISTANCE_UNITS = "mi";
  S.Q5Z_YEAR = LocalYear(Ctx.Clock);

  // 3.-4. The configuration file and its checks.
  ReadConfigFile(S, Out);
  FileChecks(S, Out);

  // 5. Built-in clusters; where the servers are.
  S.CLUSTERS = {"QVRA", "Q2TRW"};
  Ctx.Servers = ServersFromEnvironment(Out);

  // 6. Wait out the club's update window.
  BlockDuringUpdateWindow(Ctx.Clock, Out, Ctx.Err);

  // 7. Lists.
  S.EXCLUSIONS = Split(ToUpper(S.ExclusionsText));
  S.US_STATES = Split(ToUpper(BuiltInUsStates));
  S.FRIENDS = Split(ToUpper(S.FriendsText));
  S.MY_CALLSIGN = ToUpper(S.MY_CALLSIGN);
  S.Levels = {{"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};

  // 8. The command line.
  cCommandLine CommandLine = ReadCommandLine(Words);
  if (CommandLine.Error) {
    Say(Out, *CommandLine.Error);
    UsageExit(Out);
  }

  // 9.-10. Defaults (applied with the file checks), then the options in order.
  S.INTERACTIVE = false;
  ApplyOptions(S, CommandLine.Options, Out);

  // 11. No dots while every spot line is printed.
  if (S.VERBOSE) S.PROGRESS_DOTS.ENABLED = false;

  // 12.-13. Callsign and log file are required.
  if (S.MY_CALLSIGN.empty()) {
    Say(Out,
        "You must specify your callsign, either on the command line or in 'spotwatch.cfg'.");
    Say(Out);
    UsageExit(Out);
  }
  if (S.ADI_FILE.empty()) {
    Say(Out, "You must supply an ADI file, either on the command line or in 'spotwatch.cfg'.");
    Say(Out);
    UsageExit(Out);
  }

  // 14.-16. Goals, targets and bands.
  S.GOALS = ParseAwardWords(S.GoalsText, GoalWords, "goal", Out);
  S.TARGETS = ParseAwardWords(S.TargetsText, TargetWords, "target", Out);
  S.BANDS = ParseBands(S.BandsText, Out);
  if (S.GOALS.empty() && S.TARGETS.empty())
    Fatal(Out, "You must specify at least one goal or target.", 16);

  // 17. From here on Ctrl-C ends the program with 16.
  if (Ctx.HandleInterrupt) ExitOnInterrupt(16);

  // 18. The contact log must exist.
  if (!PathExists(S.ADI_FILE)) {
    Say(Out);
    Say(Out, fmt::format("File '{}' does not exist.", S.ADI_FILE));
    Say(Out);
    Exit(16);
  }

  // The logs written while watching must not be the files read, before
  // anything is downloaded; look-ups write none of them.
  if (!S.INTERACTIVE) KeepWrittenFilesApart(S, Out);

  // 19. The display; report lines pass through it from here on.
  Ctx.Display = std::make_unique<cDisplay>(Ctx.StateMachines, Ctx.Clock, S, Out);

  // 20.-21. The club's data; the user must be a member.
  cQVRA QVRA(Ctx);
  Ctx.QVRA = &QVRA;
  if (!QVRA.Members.count(S.MY_CALLSIGN))
    Fatal(Out, fmt::format("'{}' is not a member of QVRA.", S.MY_CALLSIGN), 16);

  // 22. The contact log, the tallies, the award files and the report.
  cQSO QSOs(Ctx);
  Ctx.QSOs = &QSOs;
  QSOs.GetGoalQSOs();
  QSOs.PrintProgress();
  Say(Out);
  QSOs.AwardsCheck();

  // 23. Look-ups instead of watching.
  if (S.INTERACTIVE) RunInteractive(Ctx);

  // 24.-25. What watching needs; the spotters near the user.
  Ctx.BeepCondition = WatchChecks(S, Out);
  cSpotters Spotters;
  Ctx.Spotters = &Spotters;
  Ctx.SPOTTERS_NEARBY = ListNearbySpotters(Ctx, Spotters);

  // The band map's port is taken before anything runs: one that cannot be
  // had ends the start-up.
  int BandMapListener = -1;
  if (S.BAND_MAP.ENABLED) BandMapListener = cBandMap::OpenListener(S, Out);
  int SpotServerListener = -1;
  if (S.SPOT_SERVER.ENABLED) SpotServerListener = cSpotServer::OpenListener(S, Out);

  // 26.-27. Once more now that the award files are there: one written for
  // the first time may be what the spot log names.
  KeepWrittenFilesApart(S, Out);
  DeleteSpotLog(S, Ctx.Err);
  Say(Out);
  if (S.BAND_MAP.ENABLED) Say(Out, "Band map: " + cBandMap::Address(S));
  if (S.SPOT_SERVER.ENABLED) Say(Out, "Spot server: " + cSpotServer::Address(S));
  Say(Out, "Running...");
  Say(Out);

  // 28.-31. The socket loop, the spot feed and the Sked Page watcher.
  cSocketLoop SocketLoop(Ctx.StateMachines, Ctx.Clock);
  Ctx.SocketLoop = &SocketLoop;
  if (!Ctx.LoopStatsFile.empty()) {
    SocketLoop.WhenLonger = [&Ctx](double Seconds) {
      std::string Why;
      WriteWholeFile(Ctx.LoopStatsFile, fmt::format("longest turn {:.3f} s\n", Seconds), Why);
    };
  }
  cRBN_Filter RBN(Ctx, SocketLoop, S.MY_CALLSIGN, Join(S.CLUSTERS, " "));
  Ctx.RBN = &RBN;
  if (S.SKED.ENABLED) Ctx.StateMachines.Adopt(std::make_unique<cSked>(Ctx));
  std::unique_ptr<cBandMap> BandMap;
  if (S.BAND_MAP.ENABLED)
    BandMap = std::make_unique<cBandMap>(Ctx, SocketLoop, BandMapListener,
                                         S.RIG.ENABLED ? MakeRadio(Ctx, SocketLoop) : nullptr);
  std::unique_ptr<cSpotServer> SpotServer;
  if (S.SPOT_SERVER.ENABLED)
    SpotServer = std::make_unique<cSpotServer>(Ctx, SocketLoop, SpotServerListener);
  if (!Ctx.HeartbeatFile.empty())
    Ctx.StateMachines.Adopt(std::make_unique<cHeartbeat>(Ctx, Ctx.HeartbeatFile));
  SocketLoop.Run();
}
