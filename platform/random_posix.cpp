/*
 * Fills the buffer through getrandom, looping because one call may be interrupted or give fewer
 * bytes than asked.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

bool SecretRandomBytes(void* Data, size_t Size) {
  auto* Bytes = static_cast<unsigned char*>(Data);
  while (Size > 0) {
    ssize_t Got = getrandom(Bytes, Size, 0);
    if (Got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Bytes += Got;
    Size -= static_cast<size_t>(Got);
  }
  return true;
}
