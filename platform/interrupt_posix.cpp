/*
 * Stores the status before installing the handler, which reads it and leaves through _exit.
 */
#include "platform/interrupt.h"

#include <unistd.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t ExitStatus = 0;

void OnInterrupt(int) { _exit(ExitStatus); }

}  // namespace

void ExitOnInterrupt(int Status) {
  ExitStatus = Status;
  std::signal(SIGINT, OnInterrupt);
}
