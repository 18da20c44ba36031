#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

// The scanning tools shared by the readers of the club's files and the RBN
// status page; the general ones (trimming, UTF-8, text maps) are in
// base/text.h. Every one of them is a single pass over its input.

// True when Text holds Needle at Pos, ignoring the letter case of ASCII
// letters. Needle must be written in lower case. Inline, as the status
// page's scanner asks it at every position of a row: 77 MB/s on the status
// page and 89 MB/s on one huge row, against 49 and 58 MB/s for a call into
// scan.cpp (`refdata_bench --benchmark_filter=StatusPage`, Release build).
inline bool StartsWithNoCase(std::string_view Text, size_t Pos, std::string_view Needle) {
  if (Pos > Text.size() || Text.size() - Pos < Needle.size()) return false;
  for (size_t I = 0; I < Needle.size(); ++I) {
    const char C = Text[Pos + I];
    if ((C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C) != Needle[I]) return false;
  }
  return true;
}

// The first position at or after From where Needle (lower case) occurs,
// ignoring the case of ASCII letters; npos when there is none.
size_t FindNoCase(std::string_view Text, std::string_view Needle, size_t From = 0);

// Cuts Text at runs of white space into Parts (room for Max), ignoring white
// space at both ends. Returns the number of parts, or Max + 1 when there are
// more than Max.
size_t SplitAtWhite(std::string_view Text, std::string_view* Parts, size_t Max);

// True for a date text: 14 digits (YYYYMMDDhhmmss), or empty for no date.
bool IsDateText(std::string_view Date);

// Cuts Line at every "|" into Fields (room for Max). Returns the number of
// fields, or Max + 1 when there are more than Max.
size_t SplitAtBars(std::string_view Line, std::string_view* Fields, size_t Max);

// Calls Visit(Line, Number) for every line of Text, numbered from 1. Lines
// end at LF, CR LF or CR; a line end at the very end of the text does not
// start another line.
template <class F>
void ForEachLine(std::string_view Text, F&& Visit) {
  size_t Start = 0;
  int Number = 0;
  const size_t N = Text.size();
  while (Start < N) {
    size_t End = Start;
    while (End < N && Text[End] != '\n' && Text[End] != '\r') ++End;
    Visit(Text.substr(Start, End - Start), ++Number);
    if (End < N && Text[End] == '\r' && End + 1 < N && Text[End + 1] == '\n') ++End;
    Start = End + 1;
  }
}

// Lines of a club file that could not be read: how many, and the first.
struct cMalformedLines {
  int Count = 0;
  int FirstLine = 0;
  void Add(int Line) {
    if (Count++ == 0) FirstLine = Line;
  }
};

// One warning line naming the file, when any line was skipped.
void WarnMalformed(std::ostream& Out, const cMalformedLines& Bad, std::string_view File);
