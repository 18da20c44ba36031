#pragma once

#include <ostream>
#include <string_view>

// Writes one line and flushes at once, so every line reaches a pipe (tee)
// as soon as it is printed.
void Say(std::ostream& Out, std::string_view Line = {});

// Writes text without a line end and flushes (prompts, dots).
void SayPart(std::ostream& Out, std::string_view Text);
