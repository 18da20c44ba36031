#include "app/own_files.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "awards/adif.h"
#include "awards/qso.h"
#include "base/config_file.h"
#include "base/display.h"
#include "base/exit.h"
#include "base/settings.h"
#include "platform/files.h"
#include "sked/sked.h"

namespace {

// How far into a spot log an ADIF marker is looked for.
constexpr size_t LookedAtBytes = 4096;

struct cNamedFile {
  std::string What;  // "the ADIF log"
  std::string Path;
  // For a file written: what the user can do about it.
  std::string Remedy = {};
};

// Whether the first bytes of the regular file at Path hold "<eoh>" or
// "<eor>" in any letter case. A file that cannot be read holds none.
bool StartsLikeAnAdifLog(const std::string& Path) {
  files::cReader Reader;
  std::string Why;
  if (!Reader.Open(Path, Why)) return false;
  char Bytes[LookedAtBytes];
  size_t Got = 0;
  while (Got < sizeof Bytes) {
    long N = Reader.Read(Bytes + Got, sizeof Bytes - Got, Why);
    if (N <= 0) break;
    Got += static_cast<size_t>(N);
  }
  const char* End = Bytes + Got;
  for (const char* P = Bytes; P < End; ++P)
    if (*P == '<' && (IsAdifMarker(P, End, 'h') || IsAdifMarker(P, End, 'r'))) return true;
  return false;
}

// An entry of a map of the configuration (the command line's -l, -s
// included), or nothing.
const cScalar* EntryOf(const cConfigFile& File, const std::string& Name, const std::string& Key) {
  const cConfigMap* Map = File.FindMap(Name);
  if (Map == nullptr) return nullptr;
  auto It = Map->find(Key);
  return It == Map->end() ? nullptr : &It->second;
}

bool EntryTrue(const cConfigFile& File, const std::string& Name, const std::string& Key) {
  const cScalar* Value = EntryOf(File, Name, Key);
  return Value != nullptr && Truth(*Value);
}

}  // namespace

void KeepWrittenFilesApart(const cSettings& S, std::ostream& Out) {
  // The entries of the spot log and the Sked Page are read straight from
  // the configuration: this runs before the watch checks, which say what is
  // wrong with them (an entry missing or of the wrong kind counts as off
  // here).
  const cConfigFile& File = S.File;
  const bool SpotLogDeleted = EntryTrue(File, "LOG_FILE", "DELETE_ON_STARTUP");
  const cScalar* Named = EntryOf(File, "LOG_FILE", "FILE_NAME");
  const std::string* SpotLog = Named ? std::get_if<std::string>(Named) : nullptr;
  std::vector<cNamedFile> Written;
  // The other two have names of their own, which the user cannot choose.
  const char* const Apart = "they must be different files";
  if (SpotLog && (SpotLogDeleted || EntryTrue(File, "LOG_FILE", "ENABLED")))
    Written.push_back({"The spot log", *SpotLog, "choose another file name"});
  if (S.LOG_BAD_SPOTS) Written.push_back({"The bad-spot log", BadSpotLogName, Apart});
  if (EntryTrue(File, "SKED", "ENABLED"))
    Written.push_back({"The problem file", ProblemFileName, Apart});
  if (Written.empty()) return;

  std::vector<cNamedFile> Kept = {{"the ADIF log", S.ADI_FILE},
                                  {"the configuration file", ConfigFileName}};
  for (std::string& Path : AwardFiles(S.MY_CALLSIGN)) Kept.push_back({"the award file", Path});
  std::vector<std::optional<files::cIdentity>> KeptIds;
  for (const cNamedFile& K : Kept) KeptIds.push_back(files::Identity(K.Path));

  for (const cNamedFile& W : Written) {
    const std::optional<files::cIdentity> Id = files::Identity(W.Path);
    if (!Id) continue;
    for (size_t I = 0; I < Kept.size(); ++I) {
      if (KeptIds[I] == Id)
        Fatal(Out,
              fmt::format("{} '{}' is the same file as {} '{}'; {}.", W.What, W.Path,
                          Kept[I].What, Kept[I].Path, W.Remedy),
              16);
    }
  }
  if (SpotLog && SpotLogDeleted && StartsLikeAnAdifLog(*SpotLog))
    Fatal(Out,
          fmt::format("The spot log '{}' holds ADIF records and is not deleted; choose another "
                      "file name.",
                      *SpotLog),
          16);
}
