/*
 * Reads and writes whole files through POSIX descriptors, turning errno into a readable reason for
 * the caller. Appending and replacing share one write routine and differ only in the open flag.
 * Reads and writes interrupted by a signal are retried.
 */
#include "spotwatch/file_util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadWholeFile(const std::string& Path, std::string& Text, std::string* Why) {
  auto Fail = [&](int Error) {
    if (Why) *Why = std::strerror(Error);
    return false;
  };
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Fail(errno);
  struct stat St;
  // A folder can be opened read-only, so it is turned away here with EISDIR.
  int Error = fstat(Fd, &St) != 0 ? errno : S_ISDIR(St.st_mode) ? EISDIR : 0;
  if (Error != 0) {
    close(Fd);
    return Fail(Error);
  }
  Text.clear();
  // The size is only a hint: the loop reads to end of file, so a file that grows meanwhile still
  // fits.
  if (St.st_size > 0) Text.reserve(static_cast<size_t>(St.st_size));
  char Buffer[1 << 16];
  for (;;) {
    ssize_t N = read(Fd, Buffer, sizeof Buffer);
    if (N < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      Error = errno;
      close(Fd);
      return Fail(Error);
    }
    if (N == 0) break;
    Text.append(Buffer, static_cast<size_t>(N));
  }
  close(Fd);
  return true;
}

namespace {

// Opens Path with Flags and writes Text to it in full.
bool WriteToFile(const std::string& Path, int Flags, std::string_view Text, std::string& Why) {
  int Fd = open(Path.c_str(), Flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (Fd < 0) {
    Why = std::strerror(errno);
    return false;
  }
  size_t Done = 0;
  while (Done < Text.size()) {
    ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      Why = std::strerror(errno);
      close(Fd);
      return false;
    }
    // A write may take less than asked: if 4 of 10 bytes go, the next round sends 6 from offset 4.
    Done += static_cast<size_t>(N);
  }
  // Some file systems report a failed write only at close.
  if (close(Fd) != 0) {
    Why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool AppendLine(const std::string& Path, std::string_view Line, std::string& Why) {
  std::string Whole(Line);
  Whole.push_back('\n');
  return WriteToFile(Path, O_APPEND, Whole, Why);
}

// The old contents go at open, so a later write failure leaves the file empty or partial.
bool WriteWholeFile(const std::string& Path, std::string_view Text, std::string& Why) {
  return WriteToFile(Path, O_TRUNC, Text, Why);
}

bool PathExists(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0;
}
