#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

std::optional<cInfo> Info(const std::string& Path, std::string& Why) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) {
    Why = std::strerror(errno);
    return std::nullopt;
  }
  return cInfo{static_cast<double>(St.st_mtim.tv_sec) + St.st_mtim.tv_nsec * 1e-9,
               static_cast<long long>(St.st_size), S_ISDIR(St.st_mode)};
}

bool Exists(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0;
}

cReader::~cReader() { Close(); }

void cReader::Close() {
  if (Handle >= 0) close(static_cast<int>(Handle));
  Handle = -1;
}

bool cReader::Open(const std::string& Path, std::string& Why) {
  Close();
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat St;
  int Error = Fd < 0 ? errno : fstat(Fd, &St) != 0 ? errno : S_ISDIR(St.st_mode) ? EISDIR : 0;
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

bool Write(const std::string& Path, std::string_view Text, bool Append, std::string& Why) {
  // A regular file written whole is written over and then cut to the new
  // length, rather than emptied first: emptying a file makes some file
  // systems (ext4) write it out at once when it is closed, which costs far
  // more than the writing itself.
  int Flags = O_WRONLY | O_CREAT | O_CLOEXEC | (Append ? O_APPEND : 0);
  int Fd = open(Path.c_str(), Flags, 0644);
  if (Fd < 0) {
    Why = std::strerror(errno);
    return false;
  }
  // (Emptying has no meaning for anything else, a device or a pipe.)
  struct stat State;
  const bool Cut = !Append && fstat(Fd, &State) == 0 && S_ISREG(State.st_mode);
  size_t Done = 0;
  while (Done < Text.size()) {
    ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      Why = std::strerror(errno);
      close(Fd);
      return false;
    }
    Done += static_cast<size_t>(N);
  }
  if (Cut && ftruncate(Fd, static_cast<off_t>(Text.size())) != 0) {
    Why = std::strerror(errno);
    close(Fd);
    return false;
  }
  if (close(Fd) != 0) {
    Why = std::strerror(errno);
    return false;
  }
  return true;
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
