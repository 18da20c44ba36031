// The level-list reader on arbitrary bytes; the first byte picks the list.
#include <cstdint>
#include <sstream>
#include <string_view>

#include "refdata/qvra.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  static const std::string Types[] = {"Centurion", "Tribune", "Senator"};
  const std::string& Type = Types[Data[0] % 3];
  std::ostringstream Out;
  cMalformedLines Bad;
  cQVRA::ParseLevelList(std::string_view(reinterpret_cast<const char*>(Data) + 1, Size - 1), Type,
                        "20240315000000", Out, Bad);
  return 0;
}
