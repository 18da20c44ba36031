#pragma once

#include "sim/sim_args.h"

namespace simcli {

// spotwatch-sim serve DIR ...: serves until a signal; the exit status.
int Serve(const cArguments& A);

}  // namespace simcli
