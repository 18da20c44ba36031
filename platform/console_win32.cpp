#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

UINT FormerCodePage = 0;

void RestoreCodePage() {
  if (FormerCodePage != 0) SetConsoleOutputCP(FormerCodePage);
}

std::string Utf8(const wchar_t* Text) {
  int Count = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
  if (Count <= 1) return {};
  std::string Bytes(static_cast<size_t>(Count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text, -1, Bytes.data(), Count, nullptr, nullptr);
  Bytes.pop_back();  // the terminating zero
  return Bytes;
}

}  // namespace

void PrepareConsole() {
  // Binary mode: "\n" stays "\n" (a console window shows it as a new line
  // all the same).
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Names and paths are UTF-8 text; a console window shows them as such.
  // The window's own code page comes back when the program ends normally.
  UINT Current = GetConsoleOutputCP();
  if (Current != 0 && Current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    FormerCodePage = Current;
    std::atexit(RestoreCodePage);
  }
}

std::vector<std::string> CommandLineWords(int Argc, char** Argv) {
  int Count = 0;
  wchar_t** Words = CommandLineToArgvW(GetCommandLineW(), &Count);
  if (Words == nullptr) return std::vector<std::string>(Argv + (Argc > 0 ? 1 : 0), Argv + Argc);
  std::vector<std::string> Result;
  for (int I = 1; I < Count; ++I) Result.push_back(Utf8(Words[I]));
  LocalFree(Words);
  return Result;
}
