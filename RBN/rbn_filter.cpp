#include "RBN/rbn_filter.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "awards/qso.h"
#include "refdata/qvra.h"
#include "refdata/spotters.h"
#include "base/console.h"
#include "base/context.h"
#include "base/display.h"
#include "base/helpers.h"
#include "base/text.h"

namespace {

inline bool IsSpaceChar(char C) { return C == ' ' || (C >= '\t' && C <= '\r'); }

// Columns First to Last of a line known to reach Last.
inline std::string_view Columns(std::string_view Line, size_t First, size_t Last) {
  return std::string_view(Line.data() + First, Last - First + 1);
}

inline std::string_view TrimEnd(std::string_view Text) {
  while (!Text.empty() && IsSpaceChar(Text.back())) Text.remove_suffix(1);
  return Text;
}

inline std::string_view TrimBoth(std::string_view Text) {
  while (!Text.empty() && IsSpaceChar(Text.front())) Text.remove_prefix(1);
  return TrimEnd(Text);
}

// "hhmmZ" with a real hour and minute.
bool IsZuluTime(std::string_view T) {
  if (T.size() != 5 || T[4] != 'Z') return false;
  for (size_t I = 0; I < 4; ++I)
    if (!IsDigit(T[I])) return false;
  int Hour = (T[0] - '0') * 10 + (T[1] - '0');
  int Minute = (T[2] - '0') * 10 + (T[3] - '0');
  return Hour <= 23 && Minute <= 59;
}

// Two digits, or a blank and a digit, followed by " dB".
bool IsSignalField(std::string_view F) {
  if (F.size() != 5 || F.substr(2) != " dB" || !IsDigit(F[1])) return false;
  return IsDigit(F[0]) || IsSpaceChar(F[0]);
}

// Digits with an optional sign right before them, blanks around.
bool ReadWholeNumber(std::string_view Text, int& Value) {
  Text = TrimBoth(Text);
  if (Text.empty()) return false;
  bool Negative = false;
  if (Text[0] == '+' || Text[0] == '-') {
    Negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty()) return false;
  int V = 0;
  for (char C : Text) {
    if (!IsDigit(C)) return false;
    V = V * 10 + (C - '0');  // at most three columns: no overflow
  }
  Value = Negative ? -V : V;
  return true;
}

// Digits with at most one decimal point, at least one digit. The text has
// at most 15 characters, so its digits make an exact whole number, and one
// division by an exact power of ten rounds the value correctly.
bool ReadDecimal(std::string_view Text, double& Value) {
  static constexpr double Powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  Text = TrimBoth(Text);
  if (Text.size() > 15) return false;
  bool Point = false, Digit = false;
  size_t Decimals = 0;
  long long Whole = 0;
  for (char C : Text) {
    if (IsDigit(C)) {
      Digit = true;
      Whole = Whole * 10 + (C - '0');
      if (Point) ++Decimals;
    } else if (C == '.' && !Point) {
      Point = true;
    } else {
      return false;
    }
  }
  if (!Digit) return false;
  Value = static_cast<double>(Whole) / Powers[Decimals];
  return true;
}

std::optional<SpotRecord> Fail(eSpotCheck* Failed, eSpotCheck Why) {
  if (Failed) *Failed = Why;
  return std::nullopt;
}

}  // namespace

cRBN_Filter::cRBN_Filter(cContext& Ctx, cSocketLoop& SocketLoop, std::string CallSign,
                         std::string_view Clusters)
    : cRBN_Client(Ctx, SocketLoop, std::move(CallSign), Clusters),
      RenotificationDelay(Ctx.Settings.NOTIFICATION.RENOTIFICATION_DELAY_SECONDS) {}

std::optional<SpotRecord> cRBN_Filter::ParseSpot(std::string_view Line, eSpotCheck* Failed) {
  if (Line.size() != 75) return Fail(Failed, eSpotCheck::Length);
  // From here on every column exists.
  const char* L = Line.data();
  if (std::memcmp(L, "DX de ", 6) != 0) return Fail(Failed, eSpotCheck::Prefix);

  // Columns 6-23: the spotter, "-#:" once, blanks and the frequency.
  size_t Mark = 0, Marks = 0;
  const char* Dash = L + 6;
  while ((Dash = static_cast<const char*>(std::memchr(Dash, '-', L + 22 - Dash)))) {
    if (Dash[1] == '#' && Dash[2] == ':' && Marks++ == 0) Mark = static_cast<size_t>(Dash - L);
    ++Dash;
  }
  if (Marks != 1) return Fail(Failed, eSpotCheck::Spotter);
  size_t FrequencyFrom = Mark + 3;
  while (FrequencyFrom < 24 && IsSpaceChar(L[FrequencyFrom])) ++FrequencyFrom;

  std::string_view CallSign = TrimEnd(Columns(Line, 26, 34));
  std::string_view Mode = TrimEnd(Columns(Line, 41, 46));
  std::string_view Type = TrimEnd(Columns(Line, 62, 67));
  std::string_view Zulu = Columns(Line, 70, 74);

  if (Mode != "CW") return Fail(Failed, eSpotCheck::Mode);
  if (Type == "BEACON") return Fail(Failed, eSpotCheck::Beacon);
  if (!IsZuluTime(Zulu)) return Fail(Failed, eSpotCheck::Time);
  if (!IsSignalField(Columns(Line, 47, 51))) return Fail(Failed, eSpotCheck::Signal);
  int Wpm = 0;
  if (!ReadWholeNumber(Columns(Line, 53, 55), Wpm)) return Fail(Failed, eSpotCheck::Speed);
  double Frequency = 0;
  if (!ReadDecimal(Columns(Line, FrequencyFrom, 23), Frequency))
    return Fail(Failed, eSpotCheck::Frequency);

  std::string_view Suffix;
  size_t Slash = CallSign.find('/');
  if (Slash != std::string_view::npos) {
    Suffix = CallSign.substr(Slash + 1);
    CallSign = CallSign.substr(0, Slash);
  }
  std::optional<SpotRecord> Spot(std::in_place);
  Spot->Zulu.assign(Zulu);
  Spot->Spotter.assign(L + 6, Mark - 6);
  Spot->fFrequency = Frequency;
  Spot->CallSign.assign(CallSign);
  if (!Suffix.empty()) Spot->CallSignSuffix = ToUpper(Suffix);
  Spot->dB.assign(TrimBoth(Columns(Line, 47, 48)));
  Spot->WPM = Wpm;
  if (Failed) *Failed = eSpotCheck::Ok;
  return Spot;
}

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
    if (std::optional<int> Band = cQVRA::WhichArrlBand(Frequency)) {
      const auto& Worked = Ctx.QSOs->ContactsForQ5Z;
      auto Station = Worked.find(Suffix);
      if (Station == Worked.end() || !Station->second.count(*Band))
        Goals.push_back(fmt::format(FMT_COMPILE("Q5Z/{} ({}m)"), Suffix, *Band));
    }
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
  const cSettings& Settings = Ctx.Settings;
  if (Settings.NOTIFICATION.ENABLED &&
      ((Contains(Settings.FRIENDS, Key) && Contains(Ctx.BeepCondition, "friends")) ||
       (!GoalList.empty() && Contains(Ctx.BeepCondition, "goals")) ||
       (!TargetList.empty() && Contains(Ctx.BeepCondition, "targets"))))
    Beep(Ctx.Out);
  return "+";
}
