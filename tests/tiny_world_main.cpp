// spotwatch-tiny-world WORLD HOME: writes the tiny hand-made club into
// WORLD (for spotwatch-sim serve) and the user's side into HOME, for the
// tests written in other languages (the band map's browser test). HOME
// also gets kl7eee.adi, the contact such a test adds to the log.
#include <cstdio>
#include <exception>

#include "testing/sim_fixture.h"

int main(int Argc, char** Argv) {
  if (Argc != 3) {
    std::fputs("usage: spotwatch-tiny-world WORLD HOME\n", stderr);
    return 2;
  }
  try {
    WriteFiles(Argv[1], TinyWorldFiles());
    WriteFiles(Argv[2], {{"VERSION.txt", "9.9.9\n"},
                         {"spotwatch.cfg", TinyConfig()},
                         {"log.adi", TinyLog()},
                         {"kl7eee.adi", Kl7eeeRecord}});
  } catch (const std::exception& E) {
    std::fprintf(stderr, "spotwatch-tiny-world: %s\n", E.what());
    return 1;
  }
  return 0;
}
