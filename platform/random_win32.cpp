// rand_s asks the system's generator (RtlGenRandom) and is in msvcrt, so the
// program needs no further library.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/random.h"

#include <cstring>

bool SecretRandomBytes(void* Data, size_t Size) {
  auto* Bytes = static_cast<unsigned char*>(Data);
  while (Size > 0) {
    unsigned int Value = 0;
    if (rand_s(&Value) != 0) return false;
    size_t Part = Size < sizeof Value ? Size : sizeof Value;
    std::memcpy(Bytes, &Value, Part);
    Bytes += Part;
    Size -= Part;
  }
  return true;
}
