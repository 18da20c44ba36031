#pragma once

// How many CPUs this process may run on: those of its affinity mask (a
// `taskset`, a container's CPU set), not those the machine has. At least 1.
// Asked anew each time, as the mask may change while the program runs.
unsigned UsableCpus();

// Keeps this process (on Linux, the calling thread and the threads it starts
// from now on) to one of its CPUs until it goes, then gives back the CPUs it
// had. For tests and measurements of the one-CPU case; Pinned() says whether
// the system allowed it.
class cOnOneCpu {
 public:
  cOnOneCpu();
  ~cOnOneCpu();
  cOnOneCpu(const cOnOneCpu&) = delete;
  cOnOneCpu& operator=(const cOnOneCpu&) = delete;
  bool Pinned() const { return Saved != nullptr; }

 private:
  void* Saved = nullptr;  // the mask before, in the system's own form
};
