#pragma once

#include "sim/sim_args.h"

namespace simcli {

// spotwatch-sim generate DIR ...: writes a world; the exit status.
int Generate(const cArguments& A);

}  // namespace simcli
