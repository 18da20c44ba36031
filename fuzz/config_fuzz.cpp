// Feeds arbitrary bytes to the configuration reader and, when they read as a
// configuration, runs the start-up checks on them. Every check must either
// pass or stop with exactly one line and status 16.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "base/config_file.h"
#include "base/exit.h"
#include "base/settings.h"

namespace {

// A check either passed (empty output) or printed one whole line and gave 16.
template <typename F>
bool Checked(F Check) {
  std::ostringstream Out;
  try {
    Check(Out);
  } catch (const cExit& E) {
    const std::string Said = Out.str();
    size_t Lines = 0;
    for (char C : Said) Lines += C == '\n';
    if (E.Status != 16 || Lines != 1 || Said.back() != '\n') std::abort();
    return false;
  }
  if (!Out.str().empty()) std::abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  auto Result = ParseConfig(Text);
  if (auto* Error = std::get_if<cConfigError>(&Result)) {
    // The line named exists in the text, and the fault is said.
    size_t Breaks = 0;
    for (size_t I = 0; I < Text.size(); ++I)
      Breaks += Text[I] == '\n' || (Text[I] == '\r' && (I + 1 == Text.size() || Text[I + 1] != '\n'));
    if (Error->Line < 1 || static_cast<size_t>(Error->Line) > Breaks + 1 || Error->What.empty())
      std::abort();
    return 0;
  }
  const cConfigFile& File = std::get<cConfigFile>(Result);

  cSettings S;
  S.File = File;
  Checked([&](std::ostream& Out) { FileChecks(S, Out); });
  // The watch checks on a copy, whether or not the file checks passed.
  cSettings W = S;
  Checked([&](std::ostream& Out) { WatchChecks(W, Out); });
  return 0;
}
