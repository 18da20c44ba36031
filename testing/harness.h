#pragma once

// What the harnesses that run the built programs share (the soak run and
// the end-to-end benchmarks): reading small files, what /proc tells about
// a process, the programs built beside the harness, and whole numbers from
// the command line.

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace harness {

// The whole of a file; empty when it cannot be read.
inline std::string ReadWhole(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// A "Name: value kB" line of /proc/PID/status (VmRSS, VmHWM), or -1.
inline long long StatusKiB(pid_t Pid, const std::string& Name) {
  std::string Status = ReadWhole(fmt::format("/proc/{}/status", Pid));
  size_t At = Status.find("\n" + Name + ":");
  if (At == std::string::npos) return -1;
  return std::atoll(Status.c_str() + At + Name.size() + 2);
}

// User and system CPU seconds a running process has used, or -1.
// SystemOnly: the time in the kernel on its behalf alone.
inline double CpuSeconds(pid_t Pid, bool SystemOnly = false) {
  std::string Stat = ReadWhole(fmt::format("/proc/{}/stat", Pid));
  size_t At = Stat.rfind(')');
  if (At == std::string::npos) return -1;
  std::istringstream Fields(Stat.substr(At + 2));
  std::string Field;
  double Ticks = 0;
  for (int I = 3; I <= 15 && Fields >> Field; ++I)  // fields 14 and 15: utime, stime
    if (I == 15 || (I == 14 && !SystemOnly)) Ticks += std::strtod(Field.c_str(), nullptr);
  return Ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A program built into the same folder as the running one.
inline std::string Beside(const std::string& Name) {
  std::error_code Code;
  std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Code);
  return (Self.parent_path() / Name).string();
}

// A decimal whole number of at least Min, the whole text.
inline bool Number(const std::string& Text, long long Min, long long& Value) {
  char* End = nullptr;
  errno = 0;
  Value = std::strtoll(Text.c_str(), &End, 10);
  return !Text.empty() && !*End && errno == 0 && Value >= Min;
}

}  // namespace harness
