#pragma once

// Files and folders, the same on every system; the build picks
// files_posix.cpp or files_win32.cpp behind this header.
//
// Paths are UTF-8; on Windows they may have drive letters and either kind
// of slash. Files are read and written as bytes: a "\n" written is a "\n"
// on disk on every system. Reasons for failures are the same short texts on
// every system ("No such file or directory", "Permission denied", "Is a
// directory", ...).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace files {

struct cInfo {
  double ModificationTime = 0;  // seconds since the epoch, with the fraction
  long long Size = 0;
  bool Folder = false;
  // A regular file: neither a folder nor a pipe, a device or a socket,
  // whose opening or reading may wait for another program.
  bool Regular = false;
};

// Why a pipe, a device or a socket is not read as a file.
inline constexpr const char* NotARegularFile = "Not a regular file";

// What is at Path; nothing, with the reason in Why, when it cannot be had.
std::optional<cInfo> Info(const std::string& Path, std::string& Why);

// True when anything (file or folder) exists at Path.
bool Exists(const std::string& Path);

// What tells one file from every other on the machine: the device and the
// inode (on Windows the volume and the file index). Two paths with the same
// identity (links, a second name of a folder) name one file.
struct cIdentity {
  unsigned long long Device = 0, Index = 0;
  bool operator==(const cIdentity&) const = default;
};

// The identity of the file at Path, links followed; nothing when nothing is
// there or it cannot be had. Never waits on a pipe or a device.
std::optional<cIdentity> Identity(const std::string& Path);

// A regular file opened for reading. Others may hold it open and go on
// writing, renaming or deleting it meanwhile (a logging program keeps its
// log open): reading never stands in their way.
class cReader {
 public:
  cReader() = default;
  ~cReader();
  cReader(const cReader&) = delete;
  cReader& operator=(const cReader&) = delete;

  // False, with the reason in Why, when Path cannot be opened or is not a
  // regular file (a folder: "Is a directory"; anything else:
  // NotARegularFile). Opening a pipe or a device never waits.
  bool Open(const std::string& Path, std::string& Why);
  // The size of the open file when it was opened.
  long long Size() const { return OpenSize; }
  // Up to Count bytes into Data: how many were read, 0 at the end, -1 on an
  // error (the reason in Why).
  long Read(char* Data, size_t Count, std::string& Why);
  // The same from byte Offset on; two threads may read at once. (It may
  // move the place Read reads from: a reader uses one or the other.)
  long ReadAt(long long Offset, char* Data, size_t Count, std::string& Why);

 private:
  void Close();
  long long OpenSize = 0;
  // A file descriptor or a HANDLE, whichever the system uses.
  long long Handle = -1;
};

// Replaces the file at Path with Text (Append: adds Text at its end, as
// Append below), creating it. False, with the reason in Why, on failure.
bool Write(const std::string& Path, std::string_view Text, bool Append, std::string& Why);

// Adds Text at the end of the file at Path, creating it. A write that stops
// part of the way (a full disk, a size limit) is taken back: the file is cut
// to its length before, so that it never ends in a piece of Text. False, with
// the reason in Why, on failure; Torn, when given, then tells whether a piece
// of Text stayed at the end all the same (the file could not be cut back).
bool Append(const std::string& Path, std::string_view Text, std::string& Why,
            bool* Torn = nullptr);

// Replaces the file at Path with Text as a whole: Text is written beside it
// (Path + ".new") and then renamed over it, so that a write that fails or is
// cut short leaves the old file as it was. The temporary file is deleted on
// failure. False, with the reason in Why, on failure.
bool Replace(const std::string& Path, std::string_view Text, std::string& Why);

// Deletes the file at Path. False, with the reason in Why, on failure.
bool Remove(const std::string& Path, std::string& Why);

// Creates the folder Path and any missing folders above it; an existing
// folder is fine. False, with the reason in Why, on failure.
bool MakeFolders(const std::string& Path, std::string& Why);

}  // namespace files
