#include "platform/files.h"

#include <windows.h>

#include <cstdint>

namespace files {

namespace {

std::wstring Wide(const std::string& Path) {
  if (Path.empty()) return {};
  int Count = MultiByteToWideChar(CP_UTF8, 0, Path.data(), static_cast<int>(Path.size()), nullptr, 0);
  std::wstring Text(static_cast<size_t>(Count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Path.data(), static_cast<int>(Path.size()), Text.data(), Count);
  return Text;
}

// The reason for a Windows error, in the words the program uses on every
// system.
std::string Reason(DWORD Error) {
  switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return "Permission denied";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Cannot allocate memory";
    default:
      return "Input/output error";
  }
}

const char* const IsAFolder = "Is a directory";

// 100-nanosecond steps since 1601 to seconds since 1970.
double Seconds(const FILETIME& Time) {
  uint64_t Ticks = (uint64_t(Time.dwHighDateTime) << 32) | Time.dwLowDateTime;
  constexpr uint64_t From1601To1970 = 116444736000000000ULL;
  return static_cast<double>(static_cast<int64_t>(Ticks - From1601To1970)) / 1e7;
}

bool IsFolder(const std::wstring& Path) {
  DWORD Attributes = GetFileAttributesW(Path.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Every sharing mode: the logging program that holds the log open, or a
// reader of an award file, never stands in the way.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::optional<cInfo> Info(const std::string& Path, std::string& Why) {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!GetFileAttributesExW(Wide(Path).c_str(), GetFileExInfoStandard, &Data)) {
    Why = Reason(GetLastError());
    return std::nullopt;
  }
  long long Size = static_cast<long long>((uint64_t(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow);
  return cInfo{Seconds(Data.ftLastWriteTime), Size,
               (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

bool Exists(const std::string& Path) {
  return GetFileAttributesW(Wide(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

cReader::~cReader() { Close(); }

void cReader::Close() {
  if (Handle != -1) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(Handle)));
  Handle = -1;
}

bool cReader::Open(const std::string& Path, std::string& Why) {
  Close();
  std::wstring Name = Wide(Path);
  // A folder cannot be opened as a file; say what it is rather than "Permission denied".
  if (IsFolder(Name)) {
    Why = IsAFolder;
    return false;
  }
  HANDLE File = CreateFileW(Name.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    Why = Reason(GetLastError());
    return false;
  }
  LARGE_INTEGER Size;
  if (!GetFileSizeEx(File, &Size)) {
    Why = Reason(GetLastError());
    CloseHandle(File);
    return false;
  }
  Handle = static_cast<long long>(reinterpret_cast<intptr_t>(File));
  OpenSize = Size.QuadPart;
  return true;
}

long cReader::Read(char* Data, size_t Count, std::string& Why) {
  DWORD Got = 0;
  DWORD Asked = static_cast<DWORD>(Count > (1u << 30) ? (1u << 30) : Count);
  if (!ReadFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(Handle)), Data, Asked, &Got,
                nullptr)) {
    DWORD Error = GetLastError();
    if (Error == ERROR_HANDLE_EOF || Error == ERROR_BROKEN_PIPE) return 0;
    Why = Reason(Error);
    return -1;
  }
  return static_cast<long>(Got);
}

bool Write(const std::string& Path, std::string_view Text, bool Append, std::string& Why) {
  std::wstring Name = Wide(Path);
  if (IsFolder(Name)) {
    Why = IsAFolder;
    return false;
  }
  // Appending: every write lands at the end, as with O_APPEND.
  HANDLE File = CreateFileW(Name.c_str(), Append ? FILE_APPEND_DATA : GENERIC_WRITE, ShareAll,
                            nullptr, Append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    Why = Reason(GetLastError());
    return false;
  }
  size_t Done = 0;
  while (Done < Text.size()) {
    DWORD Wrote = 0;
    size_t Left = Text.size() - Done;
    DWORD Asked = static_cast<DWORD>(Left > (1u << 30) ? (1u << 30) : Left);
    if (!WriteFile(File, Text.data() + Done, Asked, &Wrote, nullptr)) {
      Why = Reason(GetLastError());
      CloseHandle(File);
      return false;
    }
    Done += Wrote;
  }
  if (!CloseHandle(File)) {
    Why = Reason(GetLastError());
    return false;
  }
  return true;
}

bool Remove(const std::string& Path, std::string& Why) {
  std::wstring Name = Wide(Path);
  if (IsFolder(Name)) {
    Why = IsAFolder;
    return false;
  }
  if (DeleteFileW(Name.c_str())) return true;
  Why = Reason(GetLastError());
  return false;
}

bool MakeFolders(const std::string& Path, std::string& Why) {
  // Each folder from the top down; one that exists already is passed by. A
  // drive ("C:") or the start of a network path is not created.
  std::wstring Name = Wide(Path);
  for (size_t End = Name.find_first_of(L"\\/", 1);; End = Name.find_first_of(L"\\/", End + 1)) {
    std::wstring Part = Name.substr(0, End);
    bool Root = Part.empty() || Part.back() == L':' || Part.back() == L'\\' || Part.back() == L'/';
    if (!Root && !CreateDirectoryW(Part.c_str(), nullptr)) {
      DWORD Error = GetLastError();
      if (Error != ERROR_ALREADY_EXISTS && Error != ERROR_ACCESS_DENIED) {
        // A file where a folder above should be.
        size_t Up = Part.find_last_of(L"\\/");
        std::wstring Above = Up == std::wstring::npos ? L"" : Part.substr(0, Up);
        bool FileAbove = !Above.empty() && GetFileAttributesW(Above.c_str()) != INVALID_FILE_ATTRIBUTES &&
                         !IsFolder(Above);
        Why = FileAbove ? "Not a directory" : Reason(Error);
        return false;
      }
    }
    if (End == std::wstring::npos) break;
  }
  if (!IsFolder(Name)) {
    Why = Reason(GetFileAttributesW(Name.c_str()) == INVALID_FILE_ATTRIBUTES ? ERROR_ACCESS_DENIED
                                                                             : ERROR_ALREADY_EXISTS);
    return false;
  }
  return true;
}

}  // namespace files
