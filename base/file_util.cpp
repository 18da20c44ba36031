#include "base/file_util.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "base/console.h"

bool ReadWholeFile(const std::string& Path, std::string& Text, std::string* Why) {
  std::string Reason;
  files::cReader File;
  bool Done = File.Open(Path, Reason);
  if (Done) {
    Text.clear();
    if (File.Size() > 0) Text.reserve(static_cast<size_t>(File.Size()));
    char Buffer[1 << 16];
    long N;
    while ((N = File.Read(Buffer, sizeof Buffer, Reason)) > 0)
      Text.append(Buffer, static_cast<size_t>(N));
    Done = N == 0;
  }
  if (!Done && Why) *Why = Reason;
  return Done;
}

bool AppendLine(const std::string& Path, std::string_view Line, std::string& Why) {
  std::string Whole(Line);
  Whole.push_back('\n');
  return files::Write(Path, Whole, true, Why);
}

bool WriteWholeFile(const std::string& Path, std::string_view Text, std::string& Why) {
  return files::Write(Path, Text, false, Why);
}

bool PathExists(const std::string& Path) { return files::Exists(Path); }

bool ReplaceOrSay(std::ostream& Out, const std::string& Path, std::string_view Text) {
  std::string Why;
  if (files::Replace(Path, Text, Why)) return true;
  Say(Out, fmt::format("Cannot write '{}': {}", Path, Why));
  return false;
}

bool MakeFolderOrSay(std::ostream& Out, const std::string& Path) {
  std::string Why;
  if (files::MakeFolders(Path, Why)) return true;
  Say(Out, fmt::format("Cannot create the folder '{}': {}", Path, Why));
  return false;
}
