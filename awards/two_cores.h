#pragma once

// Work that splits in two, done on two cores when the machine has them.

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>

// Whether the machine runs two threads at once (asked once).
inline bool HasTwoCores() {
  static const bool Two = std::thread::hardware_concurrency() >= 2;
  return Two;
}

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
