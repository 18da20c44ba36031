// spotwatch-sim: a stand-in for the club's servers on loopback.
//
//   spotwatch-sim generate DIR --members N --seed S --user CALL [--qsos Q]
//                              [--today YYYY-MM-DD] [--grid LOC] [--bad-records N]
//   spotwatch-sim serve DIR --http PORT [--bind ADDR] [--fault PATH=KIND]...
//                           [--port-file FILE] [--verbose]
//                           [--relay PORT [--relay-...]...] [--sked PORT [--sked-...]...]
//
// "serve" runs one web server for every web host (club and RBN web): the
// SPOTWATCH_CLUB_SERVER and SPOTWATCH_RBN_SERVER overrides both point at it.
// With --relay it also runs the spot relay (SPOTWATCH_QVRA_RELAY, and
// SPOTWATCH_Q2TRW_RELAY too when one relay is enough), and with --sked the
// Sked Page (SPOTWATCH_SKED_SERVER), each on a port of its own, until the
// same signal stops them all. Every --*port-file receives the port its
// server bound, and --port-file is written last, once every server listens.

#include <iostream>
#include <string>

#include "base/console.h"
#include "sim/sim_args.h"
#include "sim/sim_generate.h"
#include "sim/sim_serve.h"

using namespace simcli;

int main(int Argc, char** Argv) {
  cArguments A;
  std::string Error;
  if (!ReadArguments(Argc, Argv, A, Error)) return UsageError(Error);
  if (A.Command == "generate") return Generate(A);
  if (A.Command == "serve") return Serve(A);
  // A missing command prints the same text as help but exits with 2, so a script that forgot it
  // sees a failure.
  if (A.Command == "help" || A.Command.empty()) {
    Say(std::cout, Usage);
    return A.Command.empty() ? 2 : 0;
  }
  return UsageError("unknown command '" + A.Command + "'");
}
