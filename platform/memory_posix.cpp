/*
 * Wraps madvise, mallopt and memrchr; failures of the first two go unreported.
 */
#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

void AdviseHugePages(const void* Data, size_t Bytes) {
  constexpr uintptr_t Huge = uintptr_t(2) << 20;
  // Begin rounds up, End down: 5 MiB starting at 1 MiB advises 2 to 6 MiB.
  uintptr_t Begin = (reinterpret_cast<uintptr_t>(Data) + Huge - 1) & ~(Huge - 1);
  uintptr_t End = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(Huge - 1);
  if (End > Begin) madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
}

void ShareOneHeap() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
}

const void* FindLastByte(const void* Data, int Byte, size_t Size) {
  return memrchr(Data, Byte, Size);
}
