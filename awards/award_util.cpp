/*
 * Picks an award's increment from the caller's table or built-in figures, and writes whole numbers
 * with commas.
 */
#include "awards/award_util.h"

long long AwardIncrement(const std::map<std::string, long long>& Levels, const std::string& Class) {
  static const std::map<std::string, long long> BuiltIn = {
      {"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
  auto It = Levels.find(Class);
  // A zero or negative increment counts as missing, so the result is always above zero.
  if (It != Levels.end() && It->second > 0) return It->second;
  It = BuiltIn.find(Class);
  return It != BuiltIn.end() ? It->second : 1;
}

std::string WithCommas(long long Number) {
  // Negating as unsigned keeps the smallest long long from overflowing.
  unsigned long long Magnitude = Number < 0 ? 0ULL - static_cast<unsigned long long>(Number)
                                            : static_cast<unsigned long long>(Number);
  std::string Digits = std::to_string(Magnitude);
  std::string Out = Number < 0 ? "-" : "";
  for (size_t I = 0; I < Digits.size(); ++I) {
    // 1234567 has seven digits, so commas go before I = 1 and I = 4.
    if (I > 0 && (Digits.size() - I) % 3 == 0) Out.push_back(',');
    Out.push_back(Digits[I]);
  }
  return Out;
}
