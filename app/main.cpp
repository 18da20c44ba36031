/*
 * Prepares the process, ties the context to the standard streams and runs the program, turning a
 * cExit into the exit status.
 */
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/clock_override.h"
#include "app/startup.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/exit.h"
#include "platform/console.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  ShareOneHeap();
  PrepareConsole();
  std::cout << std::unitbuf;
  cSystemClock Clock;
  if (!ApplyTestClock(Clock, std::cout)) return 16;
  cContext Ctx(std::cout, std::cerr, std::cin, Clock);
  Ctx.HandleInterrupt = true;
  Ctx.CopyFolder = "cache";
  if (const char* Stats = std::getenv("SPOTWATCH_LOOP_STATS")) Ctx.LoopStatsFile = Stats;
  if (const char* Beat = std::getenv("SPOTWATCH_HEARTBEAT")) Ctx.HeartbeatFile = Beat;
  // Since Exit throws, the objects local to RunSpotwatch are destroyed on the way here, before the
  // status is returned.
  try {
    RunSpotwatch(Ctx, CommandLineWords(argc, argv));
  } catch (const cExit& E) {
    std::cout.flush();
    return E.Status;
  }
  return 0;
}
