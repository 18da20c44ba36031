#pragma once

#include <string>
#include <vector>

struct cContext;

// Runs Spotwatch from the banner on, with the words after the program name.
// Fatal errors end it by throwing cExit; so do the interactive quit and the
// end of input.
void RunSpotwatch(cContext& Ctx, const std::vector<std::string>& Words);

// The version shown in the banner: "VERSION.txt" in the working directory,
// or the version built into the program when that file cannot be read.
std::string ReadVersion();
