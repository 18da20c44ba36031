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
               (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
               (Data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0};
}

bool Exists(const std::string& Path) {
  return GetFileAttributesW(Wide(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<cIdentity> Identity(const std::string& Path) {
  // Opened for no access at all, which a file in use by any program allows;
  // links are followed, and a folder opens with backup semantics. A pipe is
  // asked nothing that could wait.
  HANDLE File = CreateFileW(Wide(Path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (File == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION Data;
  const bool Known = GetFileInformationByHandle(File, &Data) != 0;
  CloseHandle(File);
  if (!Known) return std::nullopt;
  return cIdentity{Data.dwVolumeSerialNumber,
                   (uint64_t(Data.nFileIndexHigh) << 32) | Data.nFileIndexLow};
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
  // A pipe or a device is not read: its reads may wait for ever.
  if (GetFileType(File) != FILE_TYPE_DISK) {
    Why = NotARegularFile;
    CloseHandle(File);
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

long cReader::ReadAt(long long Offset, char* Data, size_t Count, std::string& Why) {
  DWORD Got = 0;
  DWORD Asked = static_cast<DWORD>(Count > (1u << 30) ? (1u << 30) : Count);
  // A synchronous handle reads at the offset given, whatever another
  // thread reads meanwhile.
  OVERLAPPED At = {};
  At.Offset = static_cast<DWORD>(static_cast<unsigned long long>(Offset) & 0xFFFFFFFFu);
  At.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(Offset) >> 32);
  if (!ReadFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(Handle)), Data, Asked, &Got,
                &At)) {
    DWORD Error = GetLastError();
    if (Error == ERROR_HANDLE_EOF || Error == ERROR_BROKEN_PIPE) return 0;
    Why = Reason(Error);
    return -1;
  }
  return static_cast<long>(Got);
}

namespace {

// Writes all of Text to File; how much was written before an error, in
// Done. The error, or ERROR_SUCCESS.
DWORD WriteAll(HANDLE File, std::string_view Text, size_t& Done) {
  Done = 0;
  while (Done < Text.size()) {
    DWORD Wrote = 0;
    size_t Left = Text.size() - Done;
    DWORD Asked = static_cast<DWORD>(Left > (1u << 30) ? (1u << 30) : Left);
    if (!WriteFile(File, Text.data() + Done, Asked, &Wrote, nullptr)) return GetLastError();
    Done += Wrote;
  }
  return ERROR_SUCCESS;
}

// Closes File after a write that ended with Error (ERROR_SUCCESS: none).
// False, with the reason in Why, when the write or the close failed.
bool CloseAfter(HANDLE File, DWORD Error, std::string& Why) {
  if (!CloseHandle(File) && Error == ERROR_SUCCESS) Error = GetLastError();
  if (Error == ERROR_SUCCESS) return true;
  Why = Reason(Error);
  return false;
}

}  // namespace

bool Write(const std::string& Path, std::string_view Text, bool Append, std::string& Why) {
  if (Append) return files::Append(Path, Text, Why);
  std::wstring Name = Wide(Path);
  if (IsFolder(Name)) {
    Why = IsAFolder;
    return false;
  }
  HANDLE File = CreateFileW(Name.c_str(), GENERIC_WRITE, ShareAll, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    Why = Reason(GetLastError());
    return false;
  }
  size_t Done;
  return CloseAfter(File, WriteAll(File, Text, Done), Why);
}

bool Append(const std::string& Path, std::string_view Text, std::string& Why, bool* Torn) {
  if (Torn) *Torn = false;
  std::wstring Name = Wide(Path);
  if (IsFolder(Name)) {
    Why = IsAFolder;
    return false;
  }
  // Written at the end, with the right to cut the file back (a handle for
  // appending alone may not).
  HANDLE File = CreateFileW(Name.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    Why = Reason(GetLastError());
    return false;
  }
  const bool Disk = GetFileType(File) == FILE_TYPE_DISK;
  LARGE_INTEGER Zero{}, Before{};
  if (Disk && !SetFilePointerEx(File, Zero, &Before, FILE_END)) {
    Why = Reason(GetLastError());
    CloseHandle(File);
    return false;
  }
  size_t Done;
  const DWORD Error = WriteAll(File, Text, Done);
  if (Error != ERROR_SUCCESS && Done > 0) {
    // Cut back only what this write added: should the file have grown by
    // more meanwhile (someone else appending), cutting would lose their
    // bytes, and the piece stays.
    LARGE_INTEGER After{};
    const bool Cut = Disk && GetFileSizeEx(File, &After) &&
                     After.QuadPart == Before.QuadPart + static_cast<LONGLONG>(Done) &&
                     SetFilePointerEx(File, Before, nullptr, FILE_BEGIN) && SetEndOfFile(File);
    if (!Cut && Torn) *Torn = true;
  }
  return CloseAfter(File, Error, Why);
}

bool Replace(const std::string& Path, std::string_view Text, std::string& Why) {
  // One open, one write, one move: the old file stays whole until the new
  // one is complete. A temporary file left by a crash is written over the
  // next time.
  std::wstring Name = Wide(Path);
  if (IsFolder(Name)) {
    Why = IsAFolder;
    return false;
  }
  const std::wstring Temporary = Name + L".new";
  HANDLE File = CreateFileW(Temporary.c_str(), GENERIC_WRITE, ShareAll, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    DWORD Error = GetLastError();
    Why = IsFolder(Temporary) ? IsAFolder : Reason(Error);
    return false;
  }
  size_t Done;
  if (CloseAfter(File, WriteAll(File, Text, Done), Why)) {
    if (MoveFileExW(Temporary.c_str(), Name.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    Why = Reason(GetLastError());
  }
  DeleteFileW(Temporary.c_str());
  return false;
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
