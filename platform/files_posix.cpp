#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace files {

std::optional<cInfo> Info(const std::string& Path, std::string& Why) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) {
    Why = std::strerror(errno);
    return std::nullopt;
  }
  return cInfo{static_cast<double>(St.st_mtim.tv_sec) + St.st_mtim.tv_nsec * 1e-9,
               static_cast<long long>(St.st_size), S_ISDIR(St.st_mode), S_ISREG(St.st_mode)};
}

bool Exists(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0;
}

std::optional<cIdentity> Identity(const std::string& Path) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) return std::nullopt;
  return cIdentity{static_cast<unsigned long long>(St.st_dev),
                   static_cast<unsigned long long>(St.st_ino)};
}

cReader::~cReader() { Close(); }

void cReader::Close() {
  if (Handle >= 0) close(static_cast<int>(Handle));
  Handle = -1;
}

bool cReader::Open(const std::string& Path, std::string& Why) {
  Close();
  // Opened without waiting: a named pipe with no writer would otherwise
  // hold the open until one comes. Only a regular file is read; its reads
  // then wait for the bytes as usual.
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat St;
  int Error = Fd < 0 ? errno : fstat(Fd, &St) != 0 ? errno : S_ISDIR(St.st_mode) ? EISDIR : 0;
  if (Error == 0 && !S_ISREG(St.st_mode)) {
    close(Fd);
    Why = NotARegularFile;
    return false;
  }
  if (Error == 0) {
    int Flags = fcntl(Fd, F_GETFL);
    if (Flags < 0 || fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) != 0) Error = errno;
  }
  if (Error != 0) {
    if (Fd >= 0) close(Fd);
    Why = std::strerror(Error);
    return false;
  }
  Handle = Fd;
  OpenSize = static_cast<long long>(St.st_size);
  return true;
}

long cReader::Read(char* Data, size_t Count, std::string& Why) {
  for (;;) {
    ssize_t N = read(static_cast<int>(Handle), Data, Count);
    if (N >= 0) return static_cast<long>(N);
    if (errno == EINTR) continue;
    Why = std::strerror(errno);
    return -1;
  }
}

long cReader::ReadAt(long long Offset, char* Data, size_t Count, std::string& Why) {
  for (;;) {
    ssize_t N = pread(static_cast<int>(Handle), Data, Count, static_cast<off_t>(Offset));
    if (N >= 0) return static_cast<long>(N);
    if (errno == EINTR) continue;
    Why = std::strerror(errno);
    return -1;
  }
}

namespace {

// Writes all of Text to Fd; how much was written before an error, in Done.
// The error number, or 0.
int WriteAll(int Fd, std::string_view Text, size_t& Done) {
  Done = 0;
  while (Done < Text.size()) {
    ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    Done += static_cast<size_t>(N);
  }
  return 0;
}

// Closes Fd after a write that ended with Error (0: none). False, with the
// reason in Why, when the write or the close failed.
bool CloseAfter(int Fd, int Error, std::string& Why) {
  if (close(Fd) != 0 && Error == 0) Error = errno;
  if (Error == 0) return true;
  Why = std::strerror(Error);
  return false;
}

}  // namespace

bool Write(const std::string& Path, std::string_view Text, bool Append, std::string& Why) {
  if (Append) return files::Append(Path, Text, Why);
  // A regular file written whole is written over and then cut to the new
  // length, rather than emptied first: emptying a file makes some file
  // systems (ext4) write it out at once when it is closed, which costs far
  // more than the writing itself.
  int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (Fd < 0) {
    Why = std::strerror(errno);
    return false;
  }
  // (Emptying has no meaning for anything else, a device or a pipe.)
  struct stat State;
  const bool Cut = fstat(Fd, &State) == 0 && S_ISREG(State.st_mode);
  size_t Done;
  int Error = WriteAll(Fd, Text, Done);
  if (Error == 0 && Cut && ftruncate(Fd, static_cast<off_t>(Text.size())) != 0) Error = errno;
  return CloseAfter(Fd, Error, Why);
}

bool Append(const std::string& Path, std::string_view Text, std::string& Why, bool* Torn) {
  if (Torn) *Torn = false;
  int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (Fd < 0) {
    Why = std::strerror(errno);
    return false;
  }
  // Where the file ends before the write, to cut it back there.
  struct stat Before;
  const bool Regular = fstat(Fd, &Before) == 0 && S_ISREG(Before.st_mode);
  size_t Done;
  int Error = WriteAll(Fd, Text, Done);
  if (Error != 0 && Done > 0) {
    // Cut back only what this write added: should the file have grown by
    // more meanwhile (someone else appending), cutting would lose their
    // bytes, and the piece stays.
    struct stat After;
    const bool Cut = Regular && fstat(Fd, &After) == 0 &&
                     After.st_size == Before.st_size + static_cast<off_t>(Done) &&
                     ftruncate(Fd, Before.st_size) == 0;
    if (!Cut && Torn) *Torn = true;
  }
  return CloseAfter(Fd, Error, Why);
}

bool Replace(const std::string& Path, std::string_view Text, std::string& Why) {
  // One open, one write, one rename: the old file stays whole until the new
  // one is complete. A temporary file left by a crash is written over the
  // next time.
  const std::string Temporary = Path + ".new";
  int Fd = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) {
    Why = std::strerror(errno);
    return false;
  }
  size_t Done;
  if (CloseAfter(Fd, WriteAll(Fd, Text, Done), Why)) {
    if (rename(Temporary.c_str(), Path.c_str()) == 0) return true;
    Why = std::strerror(errno);
  }
  unlink(Temporary.c_str());
  return false;
}

bool Remove(const std::string& Path, std::string& Why) {
  if (unlink(Path.c_str()) == 0) return true;
  Why = std::strerror(errno);
  return false;
}

bool MakeFolders(const std::string& Path, std::string& Why) {
  // Each folder from the top down; one that exists already is passed by.
  for (size_t End = Path.find('/', 1);; End = Path.find('/', End + 1)) {
    std::string Part = Path.substr(0, End);
    if (!Part.empty() && mkdir(Part.c_str(), 0755) != 0 && errno != EEXIST) {
      Why = std::strerror(errno);
      return false;
    }
    if (End == std::string::npos) break;
  }
  struct stat St;
  if (stat(Path.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) {
    Why = std::strerror(EEXIST);  // something that is not a folder is in the way
    return false;
  }
  return true;
}

}  // namespace files
