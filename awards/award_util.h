#pragma once

// Small helpers shared by the tallies, the reports and the hit questions.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"  // LoadShortText
#include "platform/memory.h"  // AdviseHugePages, FindLastByte

// The increment of an award class in Levels (C 100, T 50, S 200, P 500000
// when Levels lacks it).
long long AwardIncrement(const std::map<std::string, long long>& Levels, const std::string& Class);

// A whole number with a comma between each group of three digits.
std::string WithCommas(long long Number);

// The first 16 bytes of a text as two big-endian numbers, zero-filled, and
// its length: comparing keys gives the order of the texts themselves, save
// that two texts longer than 16 bytes with the same first 16 compare equal
// here and need comparing in full. Dates (12 or 14 characters) always fit.
struct cTextKey {
  uint64_t Hi = 0, Lo = 0;
  size_t Size = 0;

  explicit cTextKey(std::string_view Text) : Size(Text.size()) {
    LoadShortText(Text.data(), std::min<size_t>(Text.size(), 16), Hi, Lo);
    if constexpr (std::endian::native == std::endian::little) {
      Hi = __builtin_bswap64(Hi);
      Lo = __builtin_bswap64(Lo);
    }
  }
  // -1, 0 or 1 as A is less than, equal to or greater than B, the texts
  // the keys were made from.
  static int Compare(const cTextKey& A, std::string_view TextA, const cTextKey& B,
                     std::string_view TextB) {
    if (A.Hi != B.Hi) return A.Hi < B.Hi ? -1 : 1;
    if (A.Lo != B.Lo) return A.Lo < B.Lo ? -1 : 1;
    if (A.Size <= 16 || B.Size <= 16) return A.Size < B.Size ? -1 : A.Size > B.Size ? 1 : 0;
    int C = TextA.compare(TextB);
    return C < 0 ? -1 : C > 0 ? 1 : 0;
  }
};

// Date when it is in force by the start of today, else empty.
inline std::string_view InForce(std::string_view Date, std::string_view Today) {
  return Today >= Date ? Date : std::string_view();
}

// Whether Text is the literal, compared without a call for every contact.
template <size_t N>
bool Is(std::string_view Text, const char (&Literal)[N]) {
  return Text.size() == N - 1 && std::memcmp(Text.data(), Literal, N - 1) == 0;
}
