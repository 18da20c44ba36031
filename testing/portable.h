#pragma once

// What the unit tests need from the system, the same on Linux and on
// Windows (where the unit tests run under Wine): a fresh temporary folder,
// and setting environment variables.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace testing_support {

// A new, empty folder under the system's temporary folder, whose name
// begins with Prefix.
inline std::filesystem::path MakeTempFolder(const std::string& Prefix) {
  std::random_device Seed;
  std::mt19937_64 Random(Seed());
  for (;;) {
    std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / (Prefix + std::to_string(Random() % 1000000000));
    if (std::filesystem::create_directory(Dir)) return Dir;
  }
}

// Whether a variable can be set to the empty text. On Windows setting it so
// removes it: the program sees it unset.
#ifdef _WIN32
constexpr bool EnvironmentKeepsEmptyValues = false;
#else
constexpr bool EnvironmentKeepsEmptyValues = true;
#endif

inline void SetEnvironment(const char* Name, const char* Value) {
#ifdef _WIN32
  _putenv_s(Name, Value);
#else
  setenv(Name, Value, 1);
#endif
}

inline void UnsetEnvironment(const char* Name) {
#ifdef _WIN32
  _putenv_s(Name, "");  // an empty value removes the variable on Windows
#else
  unsetenv(Name);
#endif
}

}  // namespace testing_support
