/*
 * Counts the set bits of the process affinity mask, and narrows that mask to one bit for the whole
 * process. The mask before is kept on the heap until the destructor sets it again.
 */
#include "platform/cpus.h"

#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

unsigned UsableCpus() {
  DWORD_PTR Process = 0, System = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &Process, &System) && Process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(Process)));
  const unsigned Online = std::thread::hardware_concurrency();
  return Online > 0 ? Online : 1;
}

cOnOneCpu::cOnOneCpu() {
  DWORD_PTR Process = 0, System = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &Process, &System) || Process == 0) return;
  // A number and its negative share only the lowest set bit: 1100 gives 0100.
  const DWORD_PTR Lowest = Process & (~Process + 1);
  if (!SetProcessAffinityMask(GetCurrentProcess(), Lowest)) return;
  Saved = new DWORD_PTR(Process);
}

cOnOneCpu::~cOnOneCpu() {
  auto* Before = static_cast<DWORD_PTR*>(Saved);
  if (Before == nullptr) return;
  SetProcessAffinityMask(GetCurrentProcess(), *Before);
  delete Before;
}
