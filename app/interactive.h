#pragma once

#include <string>

struct cContext;

// Answers typed callsigns and member numbers until "q", "quit" or the end of
// input, which end the program with status 0 (cExit). "r" or "refresh"
// reads the contact log again.
[[noreturn]] void RunInteractive(cContext& Ctx);

// One answer line per item of the text, then an empty line.
void Lookups(cContext& Ctx, const std::string& LookupString);
