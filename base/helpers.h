#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whole kilometres for whole miles, halves rounded up.
long long Miles2Km(long long Miles);

// "C" with 3 gives "Cx3"; a factor of 1 or less gives the class alone.
std::string AbbreviateClass(std::string_view Class, long long X_Factor);

// Cuts a list written with commas and/or spaces. White space at both ends is
// removed first; a comma or a space followed by any further spaces is one
// separator. Empty pieces are kept, and the result is never empty.
std::vector<std::string> Split(std::string_view Text);

// Keeps only the characters 32..126; drops control characters and non-ASCII.
std::string Stripped(std::string_view Text);

// Drops the control characters (codes 0 to 31 and 127, and U+0080 to U+009F
// written in UTF-8) and keeps everything else as it is: what goes into the
// files Spotwatch writes, which keep UTF-8 where the console keeps ASCII.
std::string WithoutControls(std::string_view Text);

// Characters of UTF-8 text: the bytes that do not continue a sequence.
size_t CharacterCount(std::string_view Text);
// The first Count characters of UTF-8 text (never part of a sequence).
std::string_view FirstCharacters(std::string_view Text, size_t Count);
// The text whole when it has at most Count characters; otherwise its first
// Count characters followed by "...". For texts from the network, which
// nobody bounds but the program.
std::string Shortened(std::string_view Text, size_t Count);

std::string ToUpper(std::string_view Text);
std::string ToLower(std::string_view Text);

// Joins the pieces with Separator between them.
std::string Join(const std::vector<std::string>& Pieces, std::string_view Separator);

