#include "base/file_util.h"

#include <cstring>

#include <fmt/format.h>

#include "base/console.h"
#include "platform/files.h"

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

bool WriteWholeFile(const std::string& Path, std::string_view Text, std::string& Why) {
  return files::Write(Path, Text, false, Why);
}

bool PathExists(const std::string& Path) { return files::Exists(Path); }

namespace {

// Whether the regular file at Path holds exactly Text.
bool HoldsExactly(const std::string& Path, std::string_view Text) {
  std::string Why;
  files::cReader File;
  if (!File.Open(Path, Why) || File.Size() != static_cast<long long>(Text.size())) return false;
  char Buffer[1 << 16];
  size_t At = 0;
  long N;
  while ((N = File.Read(Buffer, sizeof Buffer, Why)) > 0) {
    const size_t Got = static_cast<size_t>(N);
    if (Got > Text.size() - At || std::memcmp(Buffer, Text.data() + At, Got) != 0) return false;
    At += Got;
  }
  return N == 0 && At == Text.size();
}

}  // namespace

bool ReplaceOrSay(std::ostream& Out, const std::string& Path, std::string_view Text) {
  // A file that already holds the text is left as it is. Putting a file in
  // place of another by a rename makes ext4 write the new one out at once:
  // for the nine award files of a refresh (800 KB at 100,000 contacts) that
  // took 1.3-1.5 ms against 0.15 ms for writing over them (a quiet
  // machine), and a refresh of a log with nothing new writes the same bytes
  // again. Reading them back to compare took 0.2 ms.
  if (HoldsExactly(Path, Text)) return true;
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
