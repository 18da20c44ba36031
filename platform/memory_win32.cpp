#include "platform/memory.h"

// Windows gives large pages only to programs with a special privilege; the
// hint is left out.
void AdviseHugePages(const void*, size_t) {}

// The C runtime's heap is one for the whole process already.
void ShareOneHeap() {}

const void* FindLastByte(const void* Data, int Byte, size_t Size) {
  const auto* Bytes = static_cast<const unsigned char*>(Data);
  for (size_t I = Size; I > 0; --I)
    if (Bytes[I - 1] == static_cast<unsigned char>(Byte)) return Bytes + I - 1;
  return nullptr;
}
