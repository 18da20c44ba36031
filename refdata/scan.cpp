/*
 * Searches and cuts text as views into the caller's buffer, so the pieces last only as long as
 * that buffer; the splitters fill an array the caller provides and tell an overflow by a count of
 * Max + 1.
 */
#include "refdata/scan.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/console.h"
#include "base/text.h"

size_t FindNoCase(std::string_view Text, std::string_view Needle, size_t From) {
  if (Needle.empty()) return From <= Text.size() ? From : std::string_view::npos;
  const char First = Needle[0];
  // Needle is lower case, so comparing one character against both of its cases spares most
  // positions the full comparison.
  const char FirstUpper = First >= 'a' && First <= 'z' ? static_cast<char>(First - 'a' + 'A') : First;
  for (size_t I = From; I + Needle.size() <= Text.size(); ++I) {
    if (Text[I] != First && Text[I] != FirstUpper) continue;
    if (StartsWithNoCase(Text, I, Needle)) return I;
  }
  return std::string_view::npos;
}

size_t SplitAtWhite(std::string_view Text, std::string_view* Parts, size_t Max) {
  size_t Count = 0, I = 0;
  while (I < Text.size()) {
    while (I < Text.size() && IsWhite(Text[I])) ++I;
    if (I == Text.size()) break;
    size_t Start = I;
    while (I < Text.size() && !IsWhite(Text[I])) ++I;
    // Tested only once a further part is found, so exactly Max parts with white space behind them
    // still count as Max.
    if (Count == Max) return Max + 1;
    Parts[Count++] = Text.substr(Start, I - Start);
  }
  return Count;
}

bool IsDateText(std::string_view Date) {
  if (Date.empty()) return true;
  if (Date.size() != 14) return false;
  for (char C : Date)
    if (C < '0' || C > '9') return false;
  return true;
}

size_t SplitAtBars(std::string_view Line, std::string_view* Fields, size_t Max) {
  size_t Count = 0, Start = 0;
  for (;;) {
    // The last field may be empty: "a|" gives "a" and "", and an empty line gives one empty field.
    if (Count == Max) return Max + 1;
    size_t Bar = std::min(Line.find('|', Start), Line.size());
    Fields[Count++] = Line.substr(Start, Bar - Start);
    if (Bar == Line.size()) return Count;
    Start = Bar + 1;
  }
}

void WarnMalformed(std::ostream& Out, const cMalformedLines& Bad, std::string_view File) {
  if (Bad.Count == 0) return;
  Say(Out, fmt::format("  Warning: skipped {} malformed line{} in {} (first at line {}).", Bad.Count,
                       Bad.Count == 1 ? "" : "s", File, Bad.FirstLine));
}
