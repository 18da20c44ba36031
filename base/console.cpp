/*
 * Writes text to a stream and flushes it; a line is first joined with its line end, so both go out
 * in one write.
 */
#include "base/console.h"

#include <string>

void Say(std::ostream& Out, std::string_view Line) {
  std::string Whole;
  Whole.reserve(Line.size() + 1);
  Whole.append(Line);
  Whole.push_back('\n');
  Out.write(Whole.data(), static_cast<std::streamsize>(Whole.size()));
  Out.flush();
}

void SayPart(std::ostream& Out, std::string_view Text) {
  Out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
  Out.flush();
}
