/*
 * Works on the CPU affinity mask of the calling thread, read into a set on the heap that its
 * holder frees. Counting takes the number of CPUs in it; pinning narrows it to one and keeps the
 * mask read before for the destructor to put back.
 */
#include "platform/cpus.h"

#include <sched.h>

#include <thread>

namespace {

// The affinity mask of the calling thread, for up to 4096 CPUs.
struct cMask {
  static constexpr int Cpus = 4096;
  cpu_set_t* Set = CPU_ALLOC(Cpus);
  size_t Size = CPU_ALLOC_SIZE(Cpus);
  cMask() {}
  ~cMask() { CPU_FREE(Set); }
  bool Read() { return Set != nullptr && sched_getaffinity(0, Size, Set) == 0; }
};

}  // namespace

unsigned UsableCpus() {
  cMask Mask;
  if (Mask.Read()) {
    const int Count = CPU_COUNT_S(Mask.Size, Mask.Set);
    if (Count > 0) return static_cast<unsigned>(Count);
  }
  const unsigned Online = std::thread::hardware_concurrency();
  return Online > 0 ? Online : 1;
}

cOnOneCpu::cOnOneCpu() {
  auto* Before = new cMask;
  if (!Before->Read()) {
    delete Before;
    return;
  }
  cMask One;
  if (One.Set == nullptr) {
    delete Before;
    return;
  }
  CPU_ZERO_S(One.Size, One.Set);
  // The lowest CPU of the old mask is taken: one allowing 2 and 5 gives 2.
  for (int Cpu = 0; Cpu < cMask::Cpus; ++Cpu) {
    if (CPU_ISSET_S(Cpu, Before->Size, Before->Set)) {
      CPU_SET_S(Cpu, One.Size, One.Set);
      break;
    }
  }
  if (sched_setaffinity(0, One.Size, One.Set) != 0) {
    delete Before;
    return;
  }
  Saved = Before;
}

cOnOneCpu::~cOnOneCpu() {
  auto* Before = static_cast<cMask*>(Saved);
  if (Before == nullptr) return;
  sched_setaffinity(0, Before->Size, Before->Set);
  delete Before;
}
