/*
 * Cleans, searches and cuts text for the file readers, leaving the input itself unchanged. Views
 * that come back, also those put into Parts and Fields, point into the input, which must outlive
 * them; AsUtf8 may point into Storage instead. DecodeUtf8 and AsUtf8 both rest on SequenceLength
 * and so agree on what is well-formed. The two splitters report a surplus as Max + 1 and never
 * write past Max.
 */
#include "refdata/scan.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/console.h"

namespace {

// Continuation bytes run from 0x80 to 0xBF: the top two bits are 10.
bool IsContinuation(unsigned char C) { return (C & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at Pos, or 0 when the byte there
// does not start one.
size_t SequenceLength(std::string_view Bytes, size_t Pos) {
  const size_t N = Bytes.size();
  auto At = [&](size_t I) { return static_cast<unsigned char>(Bytes[I]); };
  // Pos must lie inside Bytes: this byte is read without a test, the ones after it only once the
  // length allows.
  unsigned char Lead = At(Pos);
  if (Lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out, as they could only begin overlong forms of ASCII.
  if (Lead >= 0xC2 && Lead <= 0xDF) return Pos + 1 < N && IsContinuation(At(Pos + 1)) ? 2 : 0;
  if (Lead >= 0xE0 && Lead <= 0xEF) {
    if (Pos + 2 >= N) return 0;
    unsigned char B1 = At(Pos + 1);
    if (!IsContinuation(B1) || !IsContinuation(At(Pos + 2))) return 0;
    if (Lead == 0xE0 && B1 < 0xA0) return 0;  // overlong
    if (Lead == 0xED && B1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (Lead >= 0xF0 && Lead <= 0xF4) {
    if (Pos + 3 >= N) return 0;
    unsigned char B1 = At(Pos + 1);
    if (!IsContinuation(B1) || !IsContinuation(At(Pos + 2)) || !IsContinuation(At(Pos + 3)))
      return 0;
    if (Lead == 0xF0 && B1 < 0x90) return 0;  // overlong
    if (Lead == 0xF4 && B1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Touches ASCII letters only and ignores the locale, so the bytes of longer UTF-8 sequences stay
// as they are.
char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

}  // namespace

std::string DecodeUtf8(std::string_view Bytes) {
  std::string Text;
  Text.reserve(Bytes.size());
  size_t I = 0;
  const size_t N = Bytes.size();
  while (I < N) {
    // Runs of ASCII go across in one piece.
    size_t Run = I;
    while (Run < N && static_cast<unsigned char>(Bytes[Run]) < 0x80) ++Run;
    Text.append(Bytes.data() + I, Run - I);
    I = Run;
    if (I == N) break;
    size_t Len = SequenceLength(Bytes, I);
    // Dropping one byte at a time loses nothing good: in E2 82 41 the first two go singly and the
    // 'A' stays.
    if (Len == 0) {
      ++I;  // a continuation byte never starts a sequence, so one at a time is enough
    } else {
      Text.append(Bytes.data() + I, Len);
      I += Len;
    }
  }
  return Text;
}

std::string_view AsUtf8(std::string_view Bytes, std::string& Storage) {
  for (size_t I = 0; I < Bytes.size();) {
    size_t Len = SequenceLength(Bytes, I);
    if (Len == 0) {
      // The first bad byte settles it, and decoding starts over from the beginning. The view is
      // then good only as long as Storage is neither changed nor destroyed.
      Storage = DecodeUtf8(Bytes);
      return Storage;
    }
    I += Len;
  }
  return Bytes;
}

bool IsAscii(std::string_view Text) {
  for (char C : Text)
    if (static_cast<unsigned char>(C) >= 0x80) return false;
  return true;
}

std::string_view StripWhite(std::string_view Text) {
  size_t B = 0, E = Text.size();
  while (B < E && IsWhite(Text[B])) ++B;
  while (E > B && IsWhite(Text[E - 1])) --E;
  return Text.substr(B, E - B);
}

bool StartsWithNoCase(std::string_view Text, size_t Pos, std::string_view Needle) {
  // Pos is compared first, because the unsigned subtraction would wrap if it were past the end.
  if (Pos > Text.size() || Text.size() - Pos < Needle.size()) return false;
  for (size_t I = 0; I < Needle.size(); ++I)
    if (Lower(Text[Pos + I]) != Needle[I]) return false;
  return true;
}

size_t FindNoCase(std::string_view Text, std::string_view Needle, size_t From) {
  // Has to come before Needle[0] is read. An empty Needle is found right at From.
  if (Needle.empty()) return From <= Text.size() ? From : std::string_view::npos;
  const char First = Needle[0];
  const char FirstUpper = First >= 'a' && First <= 'z' ? static_cast<char>(First - 'a' + 'A') : First;
  for (size_t I = From; I + Needle.size() <= Text.size(); ++I) {
    // A quick test of one character that spares most positions the full comparison.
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
    // Tested only once a further part is found, so white space after the last allowed part is no
    // surplus. Parts then holds the first Max.
    if (Count == Max) return Max + 1;
    Parts[Count++] = Text.substr(Start, I - Start);
  }
  return Count;
}

bool IsDateText(std::string_view Date) {
  if (Date.empty()) return true;
  // Only the form is tested, not the calendar: a month of 13 passes.
  if (Date.size() != 14) return false;
  for (char C : Date)
    if (C < '0' || C > '9') return false;
  return true;
}

size_t SplitAtBars(std::string_view Line, std::string_view* Fields, size_t Max) {
  size_t Count = 0, Start = 0;
  for (;;) {
    // A line has one field more than it has bars: "a||" gives "a" and two empty fields, and an
    // empty line gives one empty field.
    if (Count == Max) return Max + 1;
    // Without another bar find gives npos, which min turns into the end of the line.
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
