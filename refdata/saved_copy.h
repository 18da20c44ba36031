#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/servers.h"
#include "refdata/scan.h"

struct cContext;

// The start-up downloads (the club's files and the RBN status page) keep
// their last good answer in the copy folder (cContext::CopyFolder), one file
// each: a header line, then the bytes exactly as received.
//
//   spotwatch-copy 1 PATH FETCHED SIZE CHECK
//
// PATH is the path on the server, FETCHED the UTC moment the answer came
// (YYYY-MM-DDThh:mm:ssZ), SIZE the number of bytes after the line, CHECK the
// FNV-1a hash (16 hex digits) of the line up to SIZE and of the bytes. The
// time travels inside the file, so a folder copied elsewhere (whose files
// get new modification times) keeps the age of its copies.
struct cSavedCopy {
  std::string Body;
  double Fetched = 0;  // seconds since the epoch, whole
};

// The text of the copy file of Path.
std::string CopyText(std::string_view Path, double Fetched, std::string_view Body);
// The copy a file's text holds for Path; no value when it is not one
// (cut short, changed, written for another path).
std::optional<cSavedCopy> ReadCopyText(std::string_view Path, std::string_view Text);
// The name of Path's copy file in the copy folder: every character but
// letters, digits, '.', '-' and '_' becomes '_'.
std::string CopyFileName(std::string_view Path);
// A moment as the line about a copy shows it: "13:30Z 10 Mar 2026".
std::string CopyTimeText(double Seconds);

// One start-up download with its saved copy.
class cStartupDownload {
 public:
  // Whether bytes read as the file, without a line skipped.
  using tReadsAsItsFile = std::function<bool(std::string_view Body)>;

  // Path on Server, asked for under the name Site.
  cStartupDownload(cContext& Ctx, const cEndpoint& Server, const std::string& Site,
                   std::string Path);

  // The body, or no value on a 404. When the server cannot be reached (no
  // connection, a broken or non-HTTP answer, a deadline, an answer too
  // large; with NotFoundIsNetwork also a 404), a copy at most OFFLINE_DAYS
  // old that reads as its file is taken instead, with one line saying so.
  // Without one the fetcher's line ends the program with 16 (a 404 gives
  // no value). A copy that does not read, is larger than any answer taken
  // (it is not read then) or was fetched more than a minute in the future
  // is said to be damaged and is taken as absent.
  std::optional<std::string> Get(const tReadsAsItsFile& ReadsAsItsFile,
                                 bool NotFoundIsNetwork = false);
  // Keeps Body, which Get gave, as the copy when it came from the server
  // with status 200 and ReadCleanly. A failure to write says so and goes on.
  void Keep(std::string_view Body, bool ReadCleanly);

 private:
  std::optional<std::string> UsableCopy(const tReadsAsItsFile& ReadsAsItsFile);
  // OFFLINE_DAYS is not 0 and there is a copy folder.
  bool CopiesOn() const;
  std::string CopyFile() const;
  // The size of the copy file of an answer as large as the fetcher takes.
  long long LargestCopyFile() const;

  cContext& Ctx;
  cEndpoint Server;
  std::string Site, Path;
  bool Fresh = false;  // the answer came from the server with status 200
  double Fetched = 0;
};

// Reads bytes as a start-up file, printing its notes on Out and counting
// the lines it skips in Bad.
using tReadFile =
    std::function<void(std::string_view Body, std::ostream& Out, cMalformedLines& Bad)>;

// A club file at start-up (announcing is the caller's part): downloaded,
// or taken from its copy when the site cannot be reached, read with Read,
// skipped lines warned about, and kept when the download read without one.
// Read is first tried quietly on a copy, which is taken only when it reads.
// A file the site does not have (404) ends the program with 16.
void ReadClubFile(cContext& Ctx, const std::string& Path, const tReadFile& Read);
