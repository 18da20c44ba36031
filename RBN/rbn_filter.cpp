#include "RBN/rbn_filter.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "RBN/bell.h"
#include "awards/qso.h"
#include "awards/special_event.h"
#include "base/console.h"
#include "base/context.h"
#include "base/display.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/qvra.h"
#include "refdata/spotters.h"

cRBN_Filter::cRBN_Filter(cContext& Ctx, cSocketLoop& SocketLoop, std::string CallSign,
                         std::string_view Clusters)
    : cRBN_Client(Ctx, SocketLoop, std::move(CallSign), Clusters),
      RenotificationDelay(Ctx.Settings.NOTIFICATION.RENOTIFICATION_DELAY_SECONDS) {}

void cRBN_Filter::RawData(const std::string& bReceived) {
  std::string_view bIn = bReceived;
  if (SkippingLine) {
    // The rest of an overlong line: everything up to its CR LF goes.
    size_t After = std::string_view::npos;
    if (SkippedCr && !bIn.empty() && bIn.front() == '\n') {
      After = 1;
    } else {
      size_t CrLf = bIn.find("\r\n");
      if (CrLf != std::string_view::npos) After = CrLf + 2;
    }
    if (After == std::string_view::npos) {
      if (!bIn.empty()) SkippedCr = bIn.back() == '\r';
      return;
    }
    SkippingLine = false;
    SkippedCr = false;
    bIn.remove_prefix(After);
  }

  // Lines are views into one buffer; what is consumed is cut off once, after
  // the last complete line, not line by line.
  std::string_view Pending;
  size_t From = 0;
  if (bData.empty()) {
    Pending = bIn;  // the usual case: no partial line waiting
  } else {
    // The waiting bytes hold no CR LF, except perhaps a CR at their end
    // whose LF comes now: the search goes on from there, so that a long
    // line arriving in many pieces is not searched again and again.
    From = bData.size() - 1;
    bData += bIn;
    Pending = bData;
  }
  size_t Start = 0;
  const char* Base = Pending.data();
  const size_t Size = Pending.size();
  for (;;) {
    const void* Cr = From < Size ? std::memchr(Base + From, '\r', Size - From) : nullptr;
    if (Cr == nullptr) break;
    size_t At = static_cast<size_t>(static_cast<const char*>(Cr) - Base);
    if (At + 1 >= Size) break;  // a CR at the very end may yet be followed by LF
    if (Base[At + 1] != '\n') {
      From = At + 1;  // a lone CR belongs to the line
      continue;
    }
    if (At - Start > LongestLine)
      LogCutLine(Pending.substr(Start, At - Start));
    else
      HandleLine(Pending.substr(Start, At - Start));
    Start = At + 2;
    From = Start;
  }
  std::string_view Rest = Pending.substr(Start);
  size_t Text = Rest.size() - (!Rest.empty() && Rest.back() == '\r' ? 1 : 0);
  if (Text > LongestLine) {
    // No relay sends such a line: its start is logged and the rest dropped
    // as it comes, so memory stays flat whatever arrives.
    LogCutLine(Rest);
    SkippingLine = true;
    SkippedCr = Rest.back() == '\r';
    bData.clear();
    return;
  }
  if (bData.empty()) {
    bData.assign(Rest);
  } else if (Start > 0) {
    bData.erase(0, Start);
  }
}

void cRBN_Filter::NewConnection() {
  cRBN_Client::NewConnection();
  bData.clear();
  SkippingLine = false;
  SkippedCr = false;
}

void cRBN_Filter::LogCutLine(std::string_view Line) {
  LogError(Ctx.Settings, std::string(Line.substr(0, CutLineShown)) + "...", Ctx.Err);
}

void cRBN_Filter::HandleLine(std::string_view Line) {
  unsigned char All = 0;
  for (char C : Line) All |= static_cast<unsigned char>(C);
  if (All < 0x80) {
    HandleSpot(Line);
    return;
  }
  // Not text: no spot line, kept as received for the bad-spot log.
  LogError(Ctx.Settings, std::string(Line), Ctx.Err);
}

namespace {

// "YYYY-MM-DD " of the clock's UTC day, for the spot log.
std::string LogDate(double Now) {
  time_t T = static_cast<time_t>(std::floor(Now));
  tm Utc{};
  gmtime_r(&T, &Utc);
  return fmt::format("{:04}-{:02}-{:02} ", Utc.tm_year + 1900, Utc.tm_mon + 1, Utc.tm_mday);
}

}  // namespace

bool cRBN_Filter::IsNearby(std::string_view Spotter) {
  // The nearby spotters are settled at start-up, before the filter runs;
  // the set follows the list should it be replaced all the same.
  const std::vector<std::string>& List = Ctx.SPOTTERS_NEARBY;
  if (List.data() != NearbyFrom || List.size() != NearbySize) {
    NearbySet.clear();
    NearbySet.insert(List.begin(), List.end());
    NearbyFrom = List.data();
    NearbySize = List.size();
  }
  return NearbySet.find(Spotter) != NearbySet.end();
}

void cRBN_Filter::HandleSpot(std::string_view Line) {
  const cSettings& Settings = Ctx.Settings;
  // Relay text is shown only once it can no longer drive the terminal.
  if (Settings.VERBOSE) Say(Ctx.Out, "   " + Stripped(Line));
  eSpotCheck Why;
  std::optional<SpotRecord> Spot = ParseSpot(Line, &Why);
  if (!Spot) {
    if (IsBadSpot(Why)) LogError(Settings, std::string(Line), Ctx.Err);
    return;
  }
  std::optional<std::string> Resolved = Ctx.QVRA->ExtractCallSign(Spot->CallSign);
  if (!Resolved) return;
  const std::string& CallSign = *Resolved;
  if (Contains(Settings.EXCLUSIONS, CallSign)) return;
  const double Frequency = Spot->fFrequency;
  if (!IsInBANDS(Frequency, Settings.BANDS)) return;

  // Only a spot heard nearby, of the user, or of a friend can be shown; for
  // any other the checks below could only stop it or add to a report that
  // is never shown.
  const bool Nearby = IsNearby(Spot->Spotter);
  const bool You = CallSign == Settings.MY_CALLSIGN;
  const bool Friend = Contains(Settings.FRIENDS, CallSign);
  if (!Nearby && !You && !Friend) return;

  // The report items, joined by "; " as they come; Add starts an item.
  std::string Report;
  auto Add = [&Report]() -> std::string& {
    if (!Report.empty()) Report += "; ";
    return Report;
  };
  auto AddList = [&](std::string_view Heading, const std::vector<std::string>& List) {
    Add() += Heading;
    for (size_t I = 0; I < List.size(); ++I) {
      if (I > 0) Report += ',';
      Report += List[I];
    }
  };
  int Signal = 0;
  for (char C : Spot->dB) Signal = Signal * 10 + (C - '0');
  std::optional<long long> Miles;
  if (Nearby || You) {
    if (Ctx.Spotters) Miles = Ctx.Spotters->GetDistance(Spot->Spotter);
    auto To = std::back_inserter(Add());
    if (!Miles)
      fmt::format_to(To, FMT_COMPILE("by {}({}dB)"), Spot->Spotter, Signal);
    else if (Settings.DISTANCE_UNITS == "mi")
      fmt::format_to(To, FMT_COMPILE("by {}({}mi, {}dB)"), Spot->Spotter, *Miles, Signal);
    else
      fmt::format_to(To, FMT_COMPILE("by {}({}km, {}dB)"), Spot->Spotter, Miles2Km(*Miles),
                     Signal);
  }
  if (You) Add() += "(you)";

  bool OffWarned = false, FastWarned = false;
  if (!cQVRA::IsOnQvraFrequency(Frequency, Settings.OFF_FREQUENCY.TOLERANCE)) {
    if (Settings.OFF_FREQUENCY.ACTION == "suppress") return;
    OffWarned = Settings.OFF_FREQUENCY.ACTION == "warn";
    if (OffWarned) Add() += "OFF QVRA FREQUENCY!";
  }
  if (Settings.HIGH_WPM.ACTION == "always-display") {
    fmt::format_to(std::back_inserter(Add()), FMT_COMPILE("{} WPM"), Spot->WPM);
  } else if (Spot->WPM >= Settings.HIGH_WPM.THRESHOLD) {
    if (Settings.HIGH_WPM.ACTION == "suppress") return;
    FastWarned = Settings.HIGH_WPM.ACTION == "warn";
    if (FastWarned) fmt::format_to(std::back_inserter(Add()), FMT_COMPILE("{} WPM!"), Spot->WPM);
  }
  if (Friend) Add() += "friend";

  const bool SpecialEvent = CallSign == "Q5Z";
  std::vector<std::string> Goals, Targets;
  Verdicts(CallSign, Spot->CallSignSuffix, Frequency, Goals, Targets);
  if (!Goals.empty()) AddList("YOU need them for ", Goals);
  if (!Targets.empty()) AddList("THEY need you for ", Targets);

  if (!((Nearby && (!Goals.empty() || !Targets.empty())) || You || Friend)) return;

  const double Now = Ctx.Clock.Now();
  // Its age is measured, and it is let go, on the monotonic clock: a step
  // of the wall clock changes neither.
  LastSpotted[CallSign] = cLastSpot{Frequency, Ctx.Clock.Monotonic()};

  std::string Output;
  std::string MemberInfo;
  if (SpecialEvent) {
    std::string Flag = HandleNotification("Q5Z/" + Spot->CallSignSuffix, Goals, Targets);
    Output = fmt::format(FMT_COMPILE("{}{}Q5Z/{} on {:.1f} {}"), Spot->Zulu, Flag,
                         Spot->CallSignSuffix, Frequency, Report);
  } else {
    MemberInfo = Ctx.QVRA->BuildMemberInfo(CallSign);
    std::string Flag = HandleNotification(CallSign, Goals, Targets);
    // The frequency is rounded to one decimal and right-aligned in eight
    // columns; a longer callsign or frequency is not cut.
    Output = fmt::format(FMT_COMPILE("{}{}{:<6} {} on {:>8.1f} {}"), Spot->Zulu, Flag, CallSign,
                         MemberInfo, Frequency, Report);
  }
  Ctx.Display->Print(Output);
  if (Settings.LOG_FILE.ENABLED) Log(Settings, LogDate(Now) + Output, Ctx.Err);
  if (Ctx.Observer) {
    cSpotFacts Facts;
    Facts.CallSign = SpecialEvent ? "Q5Z/" + Spot->CallSignSuffix : CallSign;
    Facts.Suffix = Spot->CallSignSuffix;
    Facts.MemberInfo = std::move(MemberInfo);
    Facts.Zulu = Spot->Zulu;
    Facts.Frequency = Frequency;
    Facts.Spotter = Spot->Spotter;
    Facts.Nearby = Nearby;
    if (Miles) Facts.Distance = Settings.DISTANCE_UNITS == "mi" ? *Miles : Miles2Km(*Miles);
    Facts.dB = Signal;
    Facts.WPM = Spot->WPM;
    Facts.You = You;
    Facts.Friend = Friend;
    Facts.OffFrequency = OffWarned;
    Facts.Fast = FastWarned;
    Facts.Goals = std::move(Goals);
    Facts.Targets = std::move(Targets);
    Ctx.Observer->Spotted(Facts);
  }
}

void cRBN_Filter::Verdicts(const std::string& CallSign, const std::string& Suffix,
                           double Frequency, std::vector<std::string>& Goals,
                           std::vector<std::string>& Targets) const {
  Goals.clear();
  if (CallSign == "Q5Z" && !Suffix.empty() && Contains(Ctx.Settings.GOALS, "Q5Z")) {
    // A spot counts anywhere in the band, as the logged contact will.
    if (std::optional<int> Band = cQVRA::WhichArrlBand(Frequency))
      if (auto Goal = SpecialEventGoal(Ctx.QSOs->ContactsForQ5Z, Suffix, *Band))
        Goals.push_back(std::move(*Goal));
  }
  for (std::string& Goal : Ctx.QSOs->GetGoalHits(CallSign, Frequency))
    Goals.push_back(std::move(Goal));
  Targets = Ctx.QSOs->GetTargetHits(CallSign);
}

std::string cRBN_Filter::HandleNotification(const std::string& Key,
                                            const std::vector<std::string>& GoalList,
                                            const std::vector<std::string>& TargetList) {
  double Now = Ctx.Clock.Monotonic();
  while (!Expiry.empty() && Expiry.begin()->first < Now) {
    auto Entry = Notified.find(Expiry.begin()->second);
    if (Entry != Notified.end() && Entry->second == Expiry.begin()->first) Notified.erase(Entry);
    Expiry.erase(Expiry.begin());
  }
  // A key already there keeps its time: showings within the delay do not
  // extend it.
  if (!Notified.try_emplace(Key, Now + RenotificationDelay).second) return " ";
  Expiry.emplace(Now + RenotificationDelay, Key);
  if (RingsTheBell(Ctx, Key, !GoalList.empty(), !TargetList.empty())) Beep(Ctx.Out);
  return "+";
}
