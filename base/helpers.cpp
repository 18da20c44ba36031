/*
 * Converts miles and cuts, filters, counts and joins text without keeping any state. The filters
 * and case changes work on single bytes with fixed ASCII ranges, so the locale plays no part.
 * CharacterCount and FirstCharacters share one test for UTF-8 continuation bytes, and Shortened
 * builds on the latter, which returns a view into the caller's text.
 */
#include "base/helpers.h"
#include "base/text.h"

long long Miles2Km(long long Miles) {
  // The cast drops the fraction: 100 miles become 160.9344, then 161.4344, then 161.
  return static_cast<long long>(static_cast<double>(Miles) * 1.609344 + 0.5);
}

std::string AbbreviateClass(std::string_view Class, long long X_Factor) {
  std::string Result(Class);
  if (X_Factor > 1) {
    Result += 'x';
    Result += std::to_string(X_Factor);
  }
  return Result;
}

std::vector<std::string> Split(std::string_view Text) {
  Text = Trim(Text);
  std::vector<std::string> Pieces;
  size_t Start = 0, I = 0;
  while (I < Text.size()) {
    if (Text[I] == ',' || Text[I] == ' ') {
      Pieces.emplace_back(Text.substr(Start, I - Start));
      // Only spaces are skipped here, so "a, b" gives two pieces but "a ,b" gives "a", "" and "b".
      ++I;
      while (I < Text.size() && Text[I] == ' ') ++I;
      Start = I;
    } else {
      ++I;
    }
  }
  // Runs even for empty text, and gives "a," a last empty piece.
  Pieces.emplace_back(Text.substr(Start));
  return Pieces;
}

std::string Stripped(std::string_view Text) {
  std::string Kept;
  Kept.reserve(Text.size());
  for (char C : Text) {
    unsigned char U = static_cast<unsigned char>(C);
    if (U >= 32 && U <= 126) Kept.push_back(C);
  }
  return Kept;
}

std::string WithoutControls(std::string_view Text) {
  std::string Kept;
  Kept.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    unsigned char U = static_cast<unsigned char>(Text[I]);
    if (U < 32 || U == 127) continue;
    // These controls take two bytes, C2 then 80 to 9F, and both are dropped; C2 A0 stays.
    if (U == 0xC2 && I + 1 < Text.size()) {
      unsigned char Next = static_cast<unsigned char>(Text[I + 1]);
      if (Next >= 0x80 && Next <= 0x9F) {
        ++I;
        continue;
      }
    }
    Kept.push_back(Text[I]);
  }
  return Kept;
}

namespace {
bool Continues(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }
}  // namespace

size_t CharacterCount(std::string_view Text) {
  size_t N = 0;
  for (char C : Text)
    if (!Continues(C)) ++N;
  return N;
}

std::string_view FirstCharacters(std::string_view Text, size_t Count) {
  size_t Seen = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (!Continues(Text[I])) {
      // Cuts only where the next character starts, so the last kept one retains its continuation
      // bytes.
      if (Seen == Count) return Text.substr(0, I);
      ++Seen;
    }
  }
  return Text;
}

std::string Shortened(std::string_view Text, size_t Count) {
  std::string_view First = FirstCharacters(Text, Count);
  // Equal sizes mean nothing was cut. The dots come on top of Count: "abcdef" with 3 gives
  // "abc...".
  if (First.size() == Text.size()) return std::string(Text);
  std::string Cut(First);
  Cut += "...";
  return Cut;
}

std::string ToUpper(std::string_view Text) {
  std::string R(Text);
  for (char& C : R)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return R;
}

std::string ToLower(std::string_view Text) {
  std::string R(Text);
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return R;
}

std::string Join(const std::vector<std::string>& Pieces, std::string_view Separator) {
  std::string R;
  for (size_t I = 0; I < Pieces.size(); ++I) {
    if (I) R.append(Separator);
    R.append(Pieces[I]);
  }
  return R;
}
