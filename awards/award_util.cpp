#include "awards/award_util.h"

#include <sys/mman.h>

#include <cstdint>

long long AwardIncrement(const std::map<std::string, long long>& Levels, const std::string& Class) {
  static const std::map<std::string, long long> BuiltIn = {
      {"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
  auto It = Levels.find(Class);
  if (It != Levels.end() && It->second > 0) return It->second;
  It = BuiltIn.find(Class);
  return It != BuiltIn.end() ? It->second : 1;
}

void AdviseHugePages(const void* Data, size_t Bytes) {
  constexpr uintptr_t Huge = uintptr_t(2) << 20;
  uintptr_t Begin = (reinterpret_cast<uintptr_t>(Data) + Huge - 1) & ~(Huge - 1);
  uintptr_t End = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(Huge - 1);
  if (End > Begin) madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
}

std::string WithCommas(long long Number) {
  unsigned long long Magnitude = Number < 0 ? 0ULL - static_cast<unsigned long long>(Number)
                                            : static_cast<unsigned long long>(Number);
  std::string Digits = std::to_string(Magnitude);
  std::string Out = Number < 0 ? "-" : "";
  for (size_t I = 0; I < Digits.size(); ++I) {
    if (I > 0 && (Digits.size() - I) % 3 == 0) Out.push_back(',');
    Out.push_back(Digits[I]);
  }
  return Out;
}
