#pragma once

// Work that splits in two, done on two cores when the process may use them.

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/cpus.h"

// Whether this process may run two threads at once: the CPUs it may use,
// not those the machine has (under `taskset -c 0` or in a container of one
// CPU a second thread only takes turns with the first). Asked each time, as
// the affinity may change while the program runs; it costs a system call.
inline bool HasTwoCores() { return UsableCpus() >= 2; }

// Calls First here and Second on a thread of its own at the same time,
// when there are two cores and Together; otherwise (or when the system has
// no thread to give) one after the other. The two must not write to the
// same memory. An exception of either is passed on, once both are done.
template <class tFirst, class tSecond>
void BothAtOnce(const tFirst& First, const tSecond& Second, bool Together = true) {
  std::exception_ptr Failure;
  std::thread Thread;
  if (Together && HasTwoCores()) {
    try {
      Thread = std::thread([&] {
        try {
          Second();
        } catch (...) {
          Failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
    }
  }
  if (!Thread.joinable()) {
    First();
    Second();
    return;
  }
  try {
    First();
  } catch (...) {
    Thread.join();
    throw;
  }
  Thread.join();
  if (Failure) std::rethrow_exception(Failure);
}

// Calls Work(From, To) over [0, Count): the latter half on a thread of its
// own while this one does the first, when there are two cores and Count is
// at least MinCount; otherwise Work(0, Count) here. The two calls must not
// write to the same memory. An exception of either is passed on, once both
// are done.
template <class tWork>
void OnTwoCores(size_t Count, size_t MinCount, const tWork& Work) {
  if (Count < MinCount || !HasTwoCores()) {
    Work(size_t(0), Count);
    return;
  }
  const size_t Half = Count / 2;
  BothAtOnce([&] { Work(size_t(0), Half); }, [&] { Work(Half, Count); });
}
