/*
 * Checks the copy format, the choice between answer and copy, and what is kept afterwards. The
 * text tests work on strings in memory; the others download from a loopback server with a fixed
 * reply, or try a port where nothing listens. A fake clock starts at Now, so ages and printed
 * times have exact expected values. Each fixture test has its own temporary folder and output
 * stream, and the program's end is caught as an exception, so an exit status can be compared like
 * a result.
 */
#include "refdata/saved_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/file_util.h"
#include "refdata/http.h"
#include "testing/loopback_server.h"
#include "testing/portable.h"

namespace {

namespace fs = std::filesystem;

// 2026-03-10 13:30:00 UTC.
const double Now = [] {
  using namespace std::chrono;
  return static_cast<double>(
      sys_seconds(sys_days{year{2026} / 3 / 10} + hours{13} + minutes{30}).time_since_epoch().count());
}();
constexpr double Hour = 3600, Day = 24 * Hour;

// Holds '/', '?' and '=', which CopyFileName has to replace.
const std::string Path = "cont_includes/status.php?t=skt";

TEST(SavedCopyText, ReadsBackTheBytesAndTheTime) {
  // The empty body shows that a header alone is a good copy when its size says 0. The other holds
  // line ends, a NUL and a byte above 127; it is built with a length because the NUL would end a
  // plain C string.
  for (const std::string& Body : {std::string(), std::string("line\r\nnext\n\0\xff tail", 17)}) {
    std::optional<cSavedCopy> Copy = ReadCopyText(Path, CopyText(Path, Now + 0.75, Body));
    ASSERT_TRUE(Copy);
    EXPECT_EQ(Copy->Body, Body);
    EXPECT_EQ(Copy->Fetched, Now);  // whole seconds
  }
  const std::string Head = "spotwatch-copy 1 senator.txt 2026-03-10T13:30:00Z 2 ";
  EXPECT_EQ(CopyText("senator.txt", Now, "ab").substr(0, Head.size()), Head);
  EXPECT_EQ(CopyFileName(Path), "cont_includes_status.php_t_skt");
  // The moment is 13:30:59 on the day before: seconds are dropped, not rounded up to 13:31.
  EXPECT_EQ(CopyTimeText(Now - Day + 59), "13:30Z 09 Mar 2026");
}

// Whatever befalls a copy file, it is told from a good one.
TEST(SavedCopyText, ADamagedCopyIsNoCopy) {
  const std::string Good = CopyText(Path, Now, "<table>\n<tr>rows</tr>\n</table>\n");
  // Counts the line end too, so Head - 2 is the last digit of the hash and Head + 3 is a byte of
  // the body.
  const size_t Head = Good.find('\n') + 1;
  auto Changed = [&](size_t At, char C) {
    std::string T = Good;
    T[At] = C;
    return T;
  };
  // Different cases lean on different checks. TimeChanged turns 13:30 into 23:30, a valid time, so
  // only the hash tells; the changed byte of the body leaves the size right, so there too it is
  // the hash. AnotherFilesCopy is whole and has a matching hash, and fails on its path alone. In
  // LineEndsConverted the body's three line ends grow by a byte each, giving 34 bytes where the
  // header says 31.
  const struct {
    const char* Name;
    std::string Text;
  } Cases[] = {
      {"Empty", ""},
      {"HeaderOnly", Good.substr(0, Head)},
      {"CutShort", Good.substr(0, Good.size() - 1)},
      {"Longer", Good + "x"},
      {"ByteOfTheBodyChanged", Changed(Head + 3, 'T')},
      {"TimeChanged", Changed(Good.find("13:30"), '2')},
      {"CheckChanged", Changed(Head - 2, Good[Head - 2] == '0' ? '1' : '0')},
      {"NoLineEnd", Good.substr(0, Head - 1)},
      {"TheBareFile", Good.substr(Head)},
      {"AnotherFilesCopy", CopyText("senator.txt", Now, Good.substr(Head))},
      {"LineEndsConverted", [&] {
         std::string T;
         for (char C : Good) T += C == '\n' ? std::string("\r\n") : std::string(1, C);
         return T;
       }()},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_FALSE(ReadCopyText(Path, C.Text));
  }
  // The unchanged text must still read, or the refusals above would prove nothing about the
  // changes.
  EXPECT_TRUE(ReadCopyText(Path, Good));
}

// What a start-up download does with the server's answer and the copy it
// may have.
enum class eCopy { None, Good, Damaged, DoesNotRead };

// The table below fills this by position, so a field added or moved in the middle shifts the
// values of the cases.
struct cFallbackCase {
  const char* Name;
  std::string Reply;  // the server's whole answer; empty: nothing listens
  bool NotFoundIsNetwork = false;
  eCopy Copy = eCopy::None;
  double Age = 5 * Hour;  // of the copy
  long long OfflineDays = 7;
  // What Get gives (no value: nothing), prints, and the exit status when
  // the program ends (-1: it goes on).
  std::optional<std::string> Body;
  std::string Out;
  int Status = -1;
};

// GoogleTest finds this by its name and argument types, and shows a failing case by its name
// instead of dumping its fields.
void PrintTo(const cFallbackCase& C, std::ostream* Os) { *Os << C.Name; }

const std::string Ok = "HTTP/1.0 200 OK\r\n\r\nfresh";
const std::string NotFound = "HTTP/1.0 404 Not Found\r\n\r\ngone";
const std::string NoNetwork = "No apparent network connection.\n";
const std::string CutShort = "HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\nfresh\n";
// Now less 5 hours is 08:30 on the same day. It fits only cases with that age; the others that use
// a copy spell out their own line.
const std::string Using5 =
    "Using the copy of 08:30Z 10 Mar 2026 (5 hours old): the server did not answer.\n";

// SetUp names the copy folder but does not make it, so a test can see whether Keep does. Tests
// that need a copy beforehand make the folder through WriteCopy.
class StartupDownloadTest : public testing::TestWithParam<cFallbackCase> {
 protected:
  void SetUp() override {
    Dir = testing_support::MakeTempFolder("spotwatch-copies-");
    Ctx.CopyFolder = (Dir / "cache").string();
  }
  void TearDown() override { fs::remove_all(Dir); }

  std::string CopyFile() const { return Ctx.CopyFolder + "/" + CopyFileName(Path); }
  void WriteCopy(const std::string& Text) {
    fs::create_directories(Ctx.CopyFolder);
    // Binary mode keeps line ends as they are, since a converted one would break the size and the
    // hash. The stream is a temporary, so the file is closed when the statement ends.
    std::ofstream(CopyFile(), std::ios::binary) << Text;
  }

  // Get, with the program's end caught: (body, exit status or -1).
  std::pair<std::optional<std::string>, int> Get(cStartupDownload& Download, bool NotFoundIsNetwork) {
    // The reader takes a body that starts with "saved": "saved page" reads, "not the page" does
    // not. Get asks it about copies only, which is why a "fresh" answer comes through.
    try {
      return {Download.Get([](std::string_view Body) { return Body.find("saved") == 0; },
                           NotFoundIsNetwork),
              -1};
    } catch (const cExit& E) {
      return {std::nullopt, E.Status};
    }
  }

  // Fetches "fresh" with Reply and keeps it as read (ReadCleanly), half a
  // minute after the answer came.
  void FetchAndKeep(const std::string& Reply, bool ReadCleanly) {
    cLoopbackServer Server(cLoopbackServer::Always(Reply));
    Ctx.Servers.Rbn = {"127.0.0.1", Server.Port()};
    cStartupDownload Download(Ctx, Ctx.Servers.Rbn, "www.reversebeacon.net", Path);
    auto [Body, Status] = Get(Download, true);
    // Stops before *Body is used without a value. A failure returns from this helper only, and the
    // calling test goes on.
    ASSERT_EQ(Body, "fresh");
    Clock.Advance(30);
    Download.Keep(*Body, ReadCleanly);
  }

  fs::path Dir;
  std::ostringstream Out, Err;
  std::istringstream In;
  cFakeClock Clock{Now};
  // Declared after the streams and the clock because it is built from them, and members are built
  // in the order of their declaration.
  cContext Ctx{Out, Err, In, Clock};
};

TEST_P(StartupDownloadTest, AnswerOrCopy) {
  const cFallbackCase& C = GetParam();
  Ctx.Settings.OFFLINE_DAYS = C.OfflineDays;
  switch (C.Copy) {
    case eCopy::None:
      break;
    case eCopy::Good:
      WriteCopy(CopyText(Path, Now - C.Age, "saved page"));
      break;
    case eCopy::Damaged:
      // The first 60 bytes end inside the time in the header: 48 go to the magic, version and path
      // with their spaces, leaving 12 of the time's 20 characters. With no line end the text is no
      // copy.
      WriteCopy(CopyText(Path, Now - C.Age, "saved page").substr(0, 60));
      break;
    case eCopy::DoesNotRead:
      WriteCopy(CopyText(Path, Now - C.Age, "not the page"));
      break;
  }
  // Both live outside the if so that the server, or the hold on the dead port, lasts until Get has
  // run.
  std::optional<cLoopbackServer> Server;
  std::optional<cDeadPort> Dead;
  if (C.Reply.empty())
    Ctx.Servers.Rbn = {"127.0.0.1", Dead.emplace().Port()};
  else
    Ctx.Servers.Rbn = {"127.0.0.1", Server.emplace(cLoopbackServer::Always(C.Reply)).Port()};
  cStartupDownload Download(Ctx, Ctx.Servers.Rbn, "www.reversebeacon.net", Path);
  auto [Body, Status] = Get(Download, C.NotFoundIsNetwork);
  EXPECT_EQ(Body, C.Body);
  // The line about a damaged copy names its file, written "{}" in the case.
  std::string Expected = C.Out;
  if (size_t At = Expected.find("{}"); At != std::string::npos) Expected.replace(At, 2, CopyFile());
  EXPECT_EQ(Out.str(), Expected);
  EXPECT_EQ(Status, C.Status);
}

// Several cases sit on either side of a limit. A copy of 7 days is 168 hours old and is used; one
// second more leaves just the fetcher's line, without a word about the copy. In OneHourOld, 3659
// seconds count as 1 hour, and 13:30:00 less 1:00:59 is 12:29:01, shown as 12:29Z. An age of -60
// is used and -61 is damaged. The names become part of the test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Copies, StartupDownloadTest,
    testing::Values(
        // An answer is taken, copy or not.
        cFallbackCase{"AnswerWinsOverACopy", Ok, true, eCopy::Good, 5 * Hour, 7, "fresh", "", -1},
        cFallbackCase{"ServerErrorPageIsAnAnswer", "HTTP/1.0 500 Oops\r\n\r\nerror page", true,
                      eCopy::Good, 5 * Hour, 7, "error page", "", -1},
        // A 404 is the caller's to judge, unless it counts as the site down.
        cFallbackCase{"NotFoundIsTheCallers", NotFound, false, eCopy::Good, 5 * Hour, 7,
                      std::nullopt, "", -1},
        cFallbackCase{"NotFoundAsSiteDownTakesTheCopy", NotFound, true, eCopy::Good, 5 * Hour, 7,
                      "saved page", Using5, -1},
        cFallbackCase{"NotFoundAsSiteDownWithoutCopy", NotFound, true, eCopy::None, 0, 7,
                      std::nullopt, "", -1},
        // No server: the copy, or the fetcher's line.
        cFallbackCase{"NoServerTakesTheCopy", "", false, eCopy::Good, 5 * Hour, 7, "saved page",
                      Using5, -1},
        cFallbackCase{"OneHourOld", "", false, eCopy::Good, Hour + 59, 7, "saved page",
                      "Using the copy of 12:29Z 10 Mar 2026 (1 hour old): the server did not "
                      "answer.\n", -1},
        cFallbackCase{"JustFetched", "", false, eCopy::Good, 0, 7, "saved page",
                      "Using the copy of 13:30Z 10 Mar 2026 (0 hours old): the server did not "
                      "answer.\n", -1},
        cFallbackCase{"AtTheLimit", "", false, eCopy::Good, 7 * Day, 7, "saved page",
                      "Using the copy of 13:30Z 03 Mar 2026 (168 hours old): the server did not "
                      "answer.\n", -1},
        cFallbackCase{"ASecondPastTheLimit", "", false, eCopy::Good, 7 * Day + 1, 7, std::nullopt,
                      NoNetwork, 16},
        cFallbackCase{"LimitOfOneDay", "", false, eCopy::Good, 25 * Hour, 1, std::nullopt,
                      NoNetwork, 16},
        // A copy up to a minute in the future is as good as just fetched;
        // one further ahead has an age nobody can tell.
        cFallbackCase{"AMinuteInTheFuture", "", false, eCopy::Good, -60, 7, "saved page",
                      "Using the copy of 13:31Z 10 Mar 2026 (0 hours old): the server did not "
                      "answer.\n", -1},
        cFallbackCase{"MoreThanAMinuteInTheFuture", "", false, eCopy::Good, -61, 7, std::nullopt,
                      "The saved copy '{}' is damaged and is not used.\n" + NoNetwork, 16},
        cFallbackCase{"SixDaysInTheFuture", "", false, eCopy::Good, -6 * Day, 7, std::nullopt,
                      "The saved copy '{}' is damaged and is not used.\n" + NoNetwork, 16},
        cFallbackCase{"FarFromTheFuture", "", false, eCopy::Good, -8 * Day, 7, std::nullopt,
                      "The saved copy '{}' is damaged and is not used.\n" + NoNetwork, 16},
        cFallbackCase{"TurnedOff", "", false, eCopy::Good, 5 * Hour, 0, std::nullopt, NoNetwork,
                      16},
        cFallbackCase{"NoCopy", "", false, eCopy::None, 0, 7, std::nullopt, NoNetwork, 16},
        cFallbackCase{"DamagedCopy", "", false, eCopy::Damaged, 5 * Hour, 7, std::nullopt,
                      "The saved copy '{}' is damaged and is not used.\n" + NoNetwork, 16},
        cFallbackCase{"CopyThatDoesNotRead", "", false, eCopy::DoesNotRead, 5 * Hour, 7,
                      std::nullopt,
                      "The saved copy '{}' is damaged and is not used.\n" + NoNetwork, 16},
        // An answer cut off before its head is as good as none.
        cFallbackCase{"BrokenAnswerTakesTheCopy", "HTTP/1.0 200", false, eCopy::Good, 5 * Hour,
                      7, "saved page", Using5, -1},
        // So is one that ends before its Content-Length.
        cFallbackCase{"CutShortAnswerTakesTheCopy", CutShort, false, eCopy::Good, 5 * Hour, 7,
                      "saved page", Using5, -1},
        cFallbackCase{"CutShortAnswerWithoutCopy", CutShort, false, eCopy::None, 0, 7,
                      std::nullopt, NoNetwork, 16}),
    [](const testing::TestParamInfo<cFallbackCase>& I) { return std::string(I.param.Name); });

// A copy file larger than the copy of the largest answer the fetcher takes
// is damaged without being read; one of that answer is used.
TEST_F(StartupDownloadTest, ACopyLargerThanAnyAnswerIsDamaged) {
  Ctx.Settings.OFFLINE_DAYS = 7;
  cDeadPort Dead;
  Ctx.Servers.Rbn = {"127.0.0.1", Dead.Port()};
  const size_t MaxBody = cHTTP::cLimits{}.MaxBody;
  // The start is overwritten with "saved" so that the reader in Get accepts the body, leaving the
  // file's size as the only ground for refusing it.
  auto Body = [](size_t Size) {
    std::string B(Size, 'x');
    B.replace(0, 5, "saved");
    return B;
  };
  const std::string Damaged = "The saved copy '" + CopyFile() + "' is damaged and is not used.\n";
  // OneByteMore is a well-formed copy with a matching hash, so it is refused for its size alone.
  // ThreeGiB is 3221225472 bytes, more than a signed 32-bit number holds, which would show a size
  // cut down on its way to the comparison.
  const struct {
    const char* Name;
    long long SparseSize;  // 0: a whole copy of a body of BodySize
    size_t BodySize;
    bool Used;
  } Cases[] = {
      {"TheLargestAnswer", 0, MaxBody, true},
      {"OneByteMore", 0, MaxBody + 1, false},
      {"ThreeGiB", 3LL << 30, 0, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Out.str("");
    if (C.SparseSize == 0) {
      WriteCopy(CopyText(Path, Now - 5 * Hour, Body(C.BodySize)));
    } else {
      WriteCopy(CopyText(Path, Now - 5 * Hour, "saved page"));
      // Grows the small copy to the wanted length without the test building that many bytes in
      // memory.
      fs::resize_file(CopyFile(), static_cast<uintmax_t>(C.SparseSize));
    }
    cStartupDownload Download(Ctx, Ctx.Servers.Rbn, "www.reversebeacon.net", Path);
    auto [Got, Status] = Get(Download, false);
    if (C.Used) {
      ASSERT_TRUE(Got);
      EXPECT_EQ(Got->size(), C.BodySize);
      EXPECT_EQ(Out.str(), Using5);
    } else {
      EXPECT_FALSE(Got);
      EXPECT_EQ(Out.str(), Damaged + NoNetwork);
      EXPECT_EQ(Status, 16);
    }
  }
}

TEST_F(StartupDownloadTest, KeepsAPlainSuccessThatReadCleanly) {
  Ctx.Settings.OFFLINE_DAYS = 7;
  const struct {
    const char* Name;
    std::string Reply;
    bool ReadCleanly;
    bool Kept;
  } Cases[] = {{"Success", Ok, true, true},
               {"SkippedALine", Ok, false, false},
               {"ServerError", "HTTP/1.0 500 Oops\r\n\r\nfresh", true, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case starts without a copy, so one kept by the case before cannot pass for its own. The
    // clock is set back as well, because FetchAndKeep moves it on by 30 seconds.
    fs::remove_all(Ctx.CopyFolder);
    Clock.Set(Now);
    FetchAndKeep(C.Reply, C.ReadCleanly);
    std::string Text;
    EXPECT_EQ(ReadWholeFile(CopyFile(), Text), C.Kept);
    if (C.Kept) {
      std::optional<cSavedCopy> Copy = ReadCopyText(Path, Text);
      ASSERT_TRUE(Copy);
      EXPECT_EQ(Copy->Body, "fresh");
      EXPECT_EQ(Copy->Fetched, Now);  // the time of the answer, not of the keeping
    }
  }
  // Checked once for all three cases: leaving an answer unkept is as silent as keeping it.
  EXPECT_EQ(Out.str(), "");
}

TEST_F(StartupDownloadTest, KeepsNothingWhenTurnedOff) {
  Ctx.Settings.OFFLINE_DAYS = 0;
  FetchAndKeep(Ok, true);
  // Looks for the folder and not just the file: Keep has to return before it makes anything on
  // disk.
  EXPECT_FALSE(fs::exists(Ctx.CopyFolder));
}

// A folder that cannot be made is said, and the start goes on.
TEST_F(StartupDownloadTest, AFolderInTheWaySaysSo) {
  // A plain file takes the folder's name, so making the folder fails while the temporary folder
  // around it stays usable.
  std::ofstream(Ctx.CopyFolder) << "a file where the folder goes";
  FetchAndKeep(Ok, true);
  // rfind from position 0 can match only at the start, so this compares the beginning of the line.
  // The reason after the colon is left open.
  EXPECT_EQ(Out.str().rfind("Cannot create the folder '" + Ctx.CopyFolder + "': ", 0), 0u)
      << Out.str();
}

}  // namespace
