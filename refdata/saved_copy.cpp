/*
 * Downloads a file at start-up and falls back on a copy saved on disk when the server gives no
 * usable answer. Get fetches first and turns to UsableCopy only on failure; Keep writes the bytes
 * back once the caller has read them. The two are tied by Fresh and Fetched, which Get sets and
 * Keep uses, so Get has to come first. CopyText and ReadCopyText are the two directions of one
 * format and must change together. ReadClubFile runs the whole sequence for a club file.
 */
#include "refdata/saved_copy.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "base/console.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/file_util.h"
#include "base/helpers.h"
#include "base/text.h"
#include "platform/files.h"
#include "refdata/http.h"
#include "refdata/qvra.h"

using namespace std::chrono;

namespace {

constexpr std::string_view Magic = "spotwatch-copy";
constexpr std::string_view Version = "1";
constexpr double SecondsPerDay = 86400;

// Hash is the running state: a call that is given an earlier result goes on as if both texts were
// one, which is how CheckText joins the line and the body. C is unsigned so that bytes above 127
// enter as 128 to 255, not as negative numbers that would flip the high bits.
uint64_t Fnv1a(std::string_view Bytes, uint64_t Hash = 14695981039346656037ull) {
  for (unsigned char C : Bytes) {
    Hash ^= C;
    Hash *= 1099511628211ull;
  }
  return Hash;
}

std::string CheckText(std::string_view Head, std::string_view Body) {
  return fmt::format("{:016x}", Fnv1a(Body, Fnv1a(Head)));
}

// A moment's UTC calendar date and time of day, to the whole second.
struct cCivil {
  int Year;
  unsigned Month, Day;
  long long Hour, Minute, Second;
};

cCivil Civil(double Seconds) {
  const sys_seconds Moment(seconds(static_cast<long long>(std::floor(Seconds))));
  const sys_days Day = floor<days>(Moment);
  const year_month_day Ymd{Day};
  const hh_mm_ss Time{Moment - Day};
  return {static_cast<int>(Ymd.year()), static_cast<unsigned>(Ymd.month()),
          static_cast<unsigned>(Ymd.day()), Time.hours().count(), Time.minutes().count(),
          Time.seconds().count()};
}

// "2026-03-10T13:30:00Z"
std::string IsoTime(double Seconds) {
  const cCivil C = Civil(Seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", C.Year, C.Month, C.Day, C.Hour,
                     C.Minute, C.Second);
}

// The moment IsoTime wrote; no value for any other text.
std::optional<double> ReadIsoTime(std::string_view Text) {
  constexpr std::string_view Form = "dddd-dd-ddTdd:dd:ddZ";
  if (Text.size() != Form.size()) return std::nullopt;
  // The shape is checked in full before a number is taken, so Number can subtract '0' without a
  // check of its own.
  for (size_t I = 0; I < Form.size(); ++I) {
    const bool Digit = Text[I] >= '0' && Text[I] <= '9';
    if (Form[I] == 'd' ? !Digit : Text[I] != Form[I]) return std::nullopt;
  }
  auto Number = [&](size_t From, size_t Count) {
    int Value = 0;
    for (size_t I = From; I < From + Count; ++I) Value = Value * 10 + (Text[I] - '0');
    return Value;
  };
  const year_month_day Ymd{year{Number(0, 4)}, month{static_cast<unsigned>(Number(5, 2))},
                           day{static_cast<unsigned>(Number(8, 2))}};
  const int Hour = Number(11, 2), Minute = Number(14, 2), Second = Number(17, 2);
  // ok() turns down dates of the right shape that the calendar lacks, such as 2026-02-30.
  if (!Ymd.ok() || Hour > 23 || Minute > 59 || Second > 59) return std::nullopt;
  const sys_seconds Moment = sys_days(Ymd) + hours{Hour} + minutes{Minute} + seconds{Second};
  return static_cast<double>(Moment.time_since_epoch().count());
}

// A copy fetched later than this after now was not fetched by this clock.
constexpr double FutureSeconds = 60;

}  // namespace

// Path must hold no white space: ReadCopyText splits the line at it and compares one part with the
// whole path.
std::string CopyText(std::string_view Path, double Fetched, std::string_view Body) {
  const std::string Head =
      fmt::format("{} {} {} {} {}", Magic, Version, Path, IsoTime(Fetched), Body.size());
  std::string Text = fmt::format("{} {}\n", Head, CheckText(Head, Body));
  Text.reserve(Text.size() + Body.size());
  Text.append(Body);
  return Text;
}

std::optional<cSavedCopy> ReadCopyText(std::string_view Path, std::string_view Text) {
  const size_t End = Text.find('\n');
  if (End == std::string_view::npos) return std::nullopt;
  const std::string_view Line = Text.substr(0, End), Body = Text.substr(End + 1);
  std::string_view Parts[6];
  if (SplitAtWhite(Line, Parts, 6) != 6) return std::nullopt;
  if (Parts[0] != Magic || Parts[1] != Version || Parts[2] != Path) return std::nullopt;
  std::optional<double> Fetched = ReadIsoTime(Parts[3]);
  long long Size;
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (!Fetched || !ParseWholeNumber(Parts[4], Size) || Size < 0 ||
      static_cast<unsigned long long>(Size) != Body.size())
    return std::nullopt;
  // The hash covers the line as written up to the size, single spaces and all.
  const size_t HeadSize = static_cast<size_t>(Parts[4].data() - Line.data()) + Parts[4].size();
  const std::string_view Head = Line.substr(0, HeadSize);
  if (Parts[5] != CheckText(Head, Body)) return std::nullopt;
  return cSavedCopy{std::string(Body), *Fetched};
}

// Two paths can share a name, as a/b and a_b both give a_b; the path in the header then keeps one
// from being read as the other.
std::string CopyFileName(std::string_view Path) {
  std::string Name(Path);
  for (char& C : Name) {
    const bool Kept = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
                      C == '.' || C == '-' || C == '_';
    if (!Kept) C = '_';
  }
  return Name;
}

std::string CopyTimeText(double Seconds) {
  const cCivil C = Civil(Seconds);
  return fmt::format("{:02}:{:02}Z {:02} {} {:04}", C.Hour, C.Minute, C.Day,
                     cQVRA::MonthAbbreviations[C.Month - 1], C.Year);
}

cStartupDownload::cStartupDownload(cContext& Ctx, const cEndpoint& Server, const std::string& Site,
                                   std::string Path)
    : Ctx(Ctx), Server(Server), Site(Site), Path(std::move(Path)) {}

bool cStartupDownload::CopiesOn() const {
  return Ctx.Settings.OFFLINE_DAYS > 0 && !Ctx.CopyFolder.empty();
}

std::string cStartupDownload::CopyFile() const { return Ctx.CopyFolder + "/" + CopyFileName(Path); }

// An empty body has its size written as the single digit 0, which the - 1 takes off before the
// digits of MaxBody are added. The time and the hash have a fixed width, so a limit of 1000 would
// make the header 3 characters longer.
long long cStartupDownload::LargestCopyFile() const {
  const size_t MaxBody = cHTTP::cLimits{}.MaxBody;
  // The header of an empty body, with the size written in its digits.
  const size_t Head = CopyText(Path, 0, "").size() - 1 + std::to_string(MaxBody).size();
  return static_cast<long long>(Head + MaxBody);
}

std::optional<std::string> cStartupDownload::Get(const tReadsAsItsFile& ReadsAsItsFile,
                                                 bool NotFoundIsNetwork) {
  cHTTP Http(Server, Ctx.Out);
  cHTTP::cAnswer Answer = Http.Fetch("http://" + Site + "/" + Path);
  // Taken as soon as the answer is in, so the copy's age counts from here and not from the later
  // Keep.
  Fetched = Ctx.Clock.Now();
  const bool Unreachable = !Answer.Failure.empty() || (NotFoundIsNetwork && Answer.Status == 404);
  if (!Unreachable) {
    // Only a plain success is worth keeping: a server error's page is read
    // like the file, but it is not the file.
    Fresh = Answer.Status == 200;
    return std::move(Answer.Body);
  }
  // Tried before Fatal, which ends the program. Fresh is not set on this path, so a Keep that
  // follows does not write the old bytes back under the new time in Fetched.
  if (std::optional<std::string> Copy = UsableCopy(ReadsAsItsFile)) return Copy;
  if (!Answer.Failure.empty()) Fatal(Ctx.Out, Answer.Failure, 16);
  return std::nullopt;
}

// The order of the checks matters: the size comes before the read, and the header and age before
// ReadsAsItsFile, which thus sees only whole copies that are young enough. Copies turned off, no
// copy and one too old give no value without a word; the other refusals print a line.
std::optional<std::string> cStartupDownload::UsableCopy(const tReadsAsItsFile& ReadsAsItsFile) {
  if (!CopiesOn()) return std::nullopt;
  const std::string File = CopyFile();
  if (!files::Exists(File)) return std::nullopt;
  auto Damaged = [&] {
    Say(Ctx.Out, fmt::format("The saved copy '{}' is damaged and is not used.", File));
    return std::nullopt;
  };
  // A file larger than the copy of the largest answer is none of ours, and
  // is not read: it would be held whole in memory first.
  std::string Text, Why;
  const std::optional<files::cInfo> Info = files::Info(File, Why);
  if (Info && Info->Size > LargestCopyFile()) return Damaged();
  if (!ReadWholeFile(File, Text, &Why)) {
    Say(Ctx.Out, fmt::format("The saved copy '{}' cannot be read ({}) and is not used.", File, Why));
    return std::nullopt;
  }
  std::optional<cSavedCopy> Copy = ReadCopyText(Path, Text);
  Text = {};
  if (!Copy) return Damaged();
  // A copy fetched in the future was fetched by a clock that was wrong
  // then, or is wrong now: its age cannot be told.
  const double Age = Ctx.Clock.Now() - Copy->Fetched;
  if (Age < -FutureSeconds) return Damaged();
  // With OFFLINE_DAYS 7 the limit is 7 * 86400 = 604800 seconds, and a copy of exactly that age is
  // still used.
  if (Age > static_cast<double>(Ctx.Settings.OFFLINE_DAYS) * SecondsPerDay) return std::nullopt;
  if (ReadsAsItsFile && !ReadsAsItsFile(Copy->Body)) return Damaged();
  const long long Hours = Age > 0 ? static_cast<long long>(Age / 3600) : 0;
  Say(Ctx.Out, fmt::format("Using the copy of {} ({} hour{} old): the server did not answer.",
                           CopyTimeText(Copy->Fetched), Hours, Hours == 1 ? "" : "s"));
  return std::move(Copy->Body);
}

void cStartupDownload::Keep(std::string_view Body, bool ReadCleanly) {
  if (!Fresh || !ReadCleanly || !CopiesOn()) return;
  // Cleared before the writing starts, so one answer is tried once, even when the folder or the
  // file fails.
  Fresh = false;
  if (!MakeFolderOrSay(Ctx.Out, Ctx.CopyFolder)) return;
  ReplaceOrSay(Ctx.Out, CopyFile(), CopyText(Path, Fetched, Body));
}

void ReadClubFile(cContext& Ctx, const std::string& Path, const tReadFile& Read) {
  cStartupDownload Download(Ctx, Ctx.Servers.Club, Ctx.Servers.ClubSite, Path);
  // Runs on a copy only, with the notes and the count thrown away. A copy that passes is read
  // again below with the real output, so whatever Read fills has to bear a second run.
  std::optional<std::string> Body = Download.Get([&](std::string_view Copy) {
    std::ostringstream Quiet;
    cMalformedLines Bad;
    Read(Copy, Quiet, Bad);
    return Bad.Count == 0;
  });
  if (!Body) Fatal(Ctx.Out, fmt::format("Unable to retrieve '{}' from the QVRA web site.", Path), 16);
  cMalformedLines Bad;
  Read(*Body, Ctx.Out, Bad);
  WarnMalformed(Ctx.Out, Bad, Path);
  // Does nothing when Body came from a copy, since Get left Fresh false.
  Download.Keep(*Body, Bad.Count == 0);
}
