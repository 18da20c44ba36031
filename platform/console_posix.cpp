#include "platform/console.h"

// Standard output already writes bytes as they are.
void PrepareConsole() {}

std::vector<std::string> CommandLineWords(int Argc, char** Argv) {
  return std::vector<std::string>(Argv + (Argc > 0 ? 1 : 0), Argv + Argc);
}
