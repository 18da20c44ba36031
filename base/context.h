#pragma once

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/display.h"
#include "base/observer.h"
#include "base/servers.h"
#include "base/settings.h"
#include "base/state_machine.h"

class cQVRA;
class cQSO;
class cSpotters;
class cSocketLoop;
class cRBN_Filter;

// The process-wide long-lived objects. The streams, the clock and the server
// addresses are handed in, so tests can run the program's parts against
// their own.
struct cContext {
  cContext(std::ostream& Out, std::ostream& Err, std::istream& In, cClock& Clock)
      : Out(Out), Err(Err), In(In), Clock(Clock) {}

  std::ostream& Out;
  std::ostream& Err;
  std::istream& In;
  cClock& Clock;

  cSettings Settings;
  cServers Servers;
  cStateMachineRegistry StateMachines;

  std::unique_ptr<cDisplay> Display;
  // Owned by the start-up sequence, which lives as long as the program.
  cQVRA* QVRA = nullptr;
  cQSO* QSOs = nullptr;
  cSpotters* Spotters = nullptr;
  cSocketLoop* SocketLoop = nullptr;
  cRBN_Filter* RBN = nullptr;
  // Hears the reports beside the console (the band map, the spot server);
  // none by default. Set by AddObserver and RemoveObserver: the one
  // observer itself, or the list of them when there are more.
  cWatchObserver* Observer = nullptr;
  cObserverList Observers;

  void AddObserver(cWatchObserver* One) {
    Observers.Add(One);
    ChooseObserver();
  }
  void RemoveObserver(cWatchObserver* One) {
    Observers.Remove(One);
    ChooseObserver();
  }

  std::vector<std::string> BeepCondition;
  std::vector<std::string> SPOTTERS_NEARBY;

  // Where the start-up downloads keep their last good answers; main makes
  // it "cache", beside the award files in the folder the program starts
  // in. Empty: no copies are kept or used.
  std::string CopyFolder;

  // Whether Ctrl-C is turned into exit status 16 (the real program only).
  bool HandleInterrupt = false;
  // For soak runs: where the socket loop's longest turn is written, each
  // time it grows (SPOTWATCH_LOOP_STATS). Empty: nowhere.
  std::string LoopStatsFile;
  // For soak runs: where each turn of the socket loop writes the monotonic
  // time (SPOTWATCH_HEARTBEAT). Empty: nowhere.
  std::string HeartbeatFile;

 private:
  void ChooseObserver() {
    const auto& All = Observers.All();
    Observer = All.empty() ? nullptr : All.size() == 1 ? All.front() : &Observers;
  }
};
