#pragma once

#include <iosfwd>
#include <string_view>

// Ending the program. A fatal error prints its line and throws cExit; main
// turns it into the process's exit status, and tests catch it instead of
// dying with the program.
struct cExit {
  int Status;
};

[[noreturn]] void Exit(int Status);
[[noreturn]] void Fatal(std::ostream& Out, std::string_view Line, int Status);
