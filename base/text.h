#pragma once

// The small text tools every reader of files and network input needs: the
// character tests, trimming, reading numbers, UTF-8 cleaning, the look-up of
// text keys. Every one is a single pass over its input and ignores the locale.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// An ASCII digit.
inline bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsWhite(char C) { return C == ' ' || (C >= '\t' && C <= '\r'); }

// An ASCII letter of either case.
inline bool IsLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// Removes white space from both ends.
std::string_view Trim(std::string_view Text);
// Removes white space at the end only.
std::string_view TrimRight(std::string_view Text);

// Reads a decimal whole number with an optional sign; the whole text must
// be the number. Returns false when it is not one (or is out of range).
bool ParseWholeNumber(std::string_view Text, long long& Value);

// Reads digits with at most one decimal point and at least one digit, the
// whole text, when there are at most 15 digits: they make a whole number
// that a double holds exactly, and one division by an exact power of ten
// then gives the correctly rounded value, as the general reading would:
// 5.2 ns a frequency against 7.4 ns for std::from_chars
// (`text_bench --benchmark_filter=Decimal|FromChars`, a Release build with
// -DSPOTWATCH_BENCH=ON). False for any other text (the caller may then read
// it the general way).
inline bool ReadExactDecimal(std::string_view Text, double& Value) {
  static constexpr double Tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  uint64_t Digits = 0;
  int Count = 0, After = -1;
  for (char C : Text) {
    if (IsDigit(C)) {
      if (++Count > 15) return false;
      Digits = Digits * 10 + static_cast<uint64_t>(C - '0');
      if (After >= 0) ++After;
    } else if (C == '.' && After < 0) {
      After = 0;
    } else {
      return false;
    }
  }
  if (Count == 0) return false;
  Value = static_cast<double>(Digits) / Tens[After < 0 ? 0 : After];
  return true;
}

// The text of Bytes as UTF-8, with every byte that is not part of a
// well-formed sequence dropped (overlong forms, surrogates and code points
// above U+10FFFF count as malformed): Bytes itself when it is well-formed,
// which most downloads and logs are, else the cleaned copy made in Storage.
std::string_view AsUtf8(std::string_view Bytes, std::string& Storage);
// The same as a text of its own.
std::string DecodeUtf8(std::string_view Bytes);

// True when every byte is below 0x80.
bool IsAscii(std::string_view Text);

// Lets maps keyed by text be searched with a string_view, without building
// a string first. (Deliberately not noexcept: the standard library then keeps
// each key's hash in its node, so walking a bucket compares stored hashes
// instead of hashing every key it passes.)
struct cTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view Text) const { return std::hash<std::string_view>{}(Text); }
};
template <class Value>
using cTextMap = std::unordered_map<std::string, Value, cTextHash, std::equal_to<>>;

// Whether Word is one of the List, as it is written.
inline bool Contains(const std::vector<std::string>& List, std::string_view Word) {
  return std::find(List.begin(), List.end(), Word) != List.end();
}
