// The roster reader on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "refdata/qvra.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  cMalformedLines Bad;
  cQVRA::ParseRoster(std::string_view(reinterpret_cast<const char*>(Data), Size), Bad);
  return 0;
}
