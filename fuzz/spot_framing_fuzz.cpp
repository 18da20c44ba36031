// The spot feed from the socket on: arbitrary bytes, cut into reads of
// varying size, through the framing, the parser and the real spot filter of
// a small club, printing into memory. Nothing may fail, and the bytes after
// the last CR LF must be what waits for the next read (unless they are too
// many for a line).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "RBN/rbn_filter.h"
#include "awards/qso.h"
#include "base/context.h"
#include "base/display.h"
#include "base/helpers.h"
#include "events/socket_loop.h"
#include "refdata/qvra.h"
#include "refdata/spotters.h"

namespace {

std::string Row(const std::string& Call, const std::string& Grid) {
  return "<tr class=\"online24h online7d total\"><td class=\"call\"><a href=\"/dxsd1.php?f=0&c=" +
         Call + "&t=dx\" target=\"_blank\">" + Call +
         "</a></td>\n  <td><a href=\"/x?b=20\">20m</a></td>\n  <td>" + Grid +
         "</td><td>online</td></tr>\n";
}

struct cWorld {
  std::ostringstream Out, Err;
  std::istringstream In;
  cFakeClock Clock{1'718'452'800};  // 2024-06-15 12:00 UTC
  cContext Ctx{Out, Err, In, Clock};
  cSocketLoop Loop{Ctx.StateMachines, Clock};
  cQVRA Club{Clock};
  cSpotters Spotters;
  std::unique_ptr<cQSO> QSO;

  cWorld() {
    // The log lives in a folder of its own; the working folder stays where
    // it is, for libFuzzer's corpus.
    char Dir[] = "/tmp/spot_framing_fuzz_XXXXXX";
    if (!mkdtemp(Dir)) std::abort();
    cSettings& S = Ctx.Settings;
    S.MY_CALLSIGN = "K1ME";
    S.ADI_FILE = std::string(Dir) + "/log.adi";
    S.BANDS = {160, 80, 60, 40, 30, 20, 17, 15, 12, 10, 6};
    S.US_STATES = Split(BuiltInUsStates);
    S.Levels = {{"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
    S.Q5Z_YEAR = 2024;
    S.GOALS = {"BRAG", "C", "T", "S", "WAS", "WAS-C", "WAS-T", "WAS-S", "P", "Q5Z"};
    S.TARGETS = {"C", "CXN", "T", "TXN", "S", "SXN"};
    S.EXCLUSIONS = {"K7GT"};
    S.FRIENDS = {"RW1M", "Q5Z/3", "K1ME"};
    S.HIGH_WPM = {"warn", 30};
    S.OFF_FREQUENCY = {"warn", 3};
    S.NOTIFICATION = {true, "goals,targets,friends", 600};
    S.VERBOSE = true;
    Ctx.BeepCondition = {"goals", "targets", "friends"};
    Ctx.SPOTTERS_NEARBY = {"KM3T-2", "LZ3CB", "W9XG", "DF2CK", "ZF9CW"};
    Ctx.QVRA = &Club;
    Ctx.Spotters = &Spotters;
    Ctx.Display = std::make_unique<cDisplay>(Ctx.StateMachines, Clock, S, Out);
    Spotters.ReadStatusPage(Row("KM3T-2", "FN42") + Row("LZ3CB", "KN22") + Row("W9XG", "EN52"),
                            "FN31");
    const char* Calls[] = {"K1ME",  "CS3B",   "RW1M", "K7GT", "K5MR",  "AC1RM", "SN5N",
                           "DL0IN", "JA1GZV", "SP",   "K1JD", "HA8GZ", "R7KM",  "EI5JF"};
    int Number = 1000;
    for (const char* Call : Calls) {
      bool Senior = Number % 3 == 0;
      Club.Members[Call] = MemberEntry{"Pat",
                                       std::to_string(Number++),
                                       Number % 2 ? "MA" : "DL",
                                       "20100101000000",
                                       Senior ? "20120101000000" : "",
                                       Senior ? "20140101000000" : "",
                                       "",
                                       "",
                                       Call};
    }
    std::ofstream(S.ADI_FILE) << "<EOH>\n<CALL:4>CS3B <QSO_DATE:8>20230101 <TIME_ON:4>1200 "
                                 "<MODE:2>CW <FREQ:6>14.050 <EOR>\n";
    // The log is read, but not tallied: tallying writes the award files.
    QSO = std::make_unique<cQSO>(Ctx);
    Ctx.QSOs = QSO.get();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static cWorld World;
  World.Out.str("");
  if (Size == 0) return 0;
  cRBN_Filter Filter(World.Ctx, World.Loop, "K1ME", "QVRA");
  std::string_view Bytes(reinterpret_cast<const char*>(Data + 1), Size - 1);
  // The first byte chooses how the rest is cut into reads.
  size_t Step = Data[0];
  for (size_t At = 0, I = 1; At < Bytes.size(); ++I) {
    size_t Length = 1 + (Step * I) % 211;
    Filter.RawData(std::string(Bytes.substr(At, Length)));
    At += Length;
    World.Clock.Advance(7);  // lets re-notification delays run out now and then
  }
  size_t LastEnd = Bytes.rfind("\r\n");
  std::string_view Rest = LastEnd == std::string_view::npos ? Bytes : Bytes.substr(LastEnd + 2);
  // A tail too long for a line is dropped while it comes; any other waits.
  size_t Text = Rest.size() - (!Rest.empty() && Rest.back() == '\r' ? 1 : 0);
  if (Text > cRBN_Filter::LongestLine) {
    if (!Filter.bData.empty() || !Filter.SkippingLine) __builtin_trap();
  } else if (Filter.bData != Rest) {
    __builtin_trap();
  }
  return 0;
}
