#include "sked/sked.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "RBN/bell.h"
#include "RBN/rbn_filter.h"
#include "awards/qso.h"
#include "awards/special_event.h"
#include "base/console.h"
#include "base/context.h"
#include "base/display.h"
#include "base/fastdatetime.h"
#include "base/file_util.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/http.h"
#include "refdata/qvra.h"

const char* const ProblemFileName = "DEBUG.txt";

namespace {

// How much of a payload that could not be processed is recorded and shown.
constexpr size_t KeptPayloadBytes = 4096;

// How often the loop looks whether the poll under way has ended.
constexpr double PollCheckSeconds = 0.05;

// The deepest nesting read from the page, which needs two levels.
constexpr int MaxDepth = 8;

bool IsWordChar(char C) { return IsDigit(C) || IsLetter(C) || C == '_'; }

}  // namespace

std::optional<cStatusStation> FindStatusStation(std::string_view Status) {
  Status = Status.substr(0, Status.find('\n'));
  if (std::optional<cStationMention> Mention = FindSpecialEventStation(Status)) {
    cStatusStation Found{Mention->Station, std::nullopt, false};
    // The first number after the suffix that starts at a word boundary.
    for (size_t P = Mention->End; P < Status.size(); ++P) {
      if (!IsDigit(Status[P]) || (P > 0 && IsWordChar(Status[P - 1]))) continue;
      size_t End = P;
      while (End < Status.size() && IsDigit(Status[End])) ++End;
      size_t Whole = End - P;
      size_t Fraction = 0;
      if (End + 1 < Status.size() && Status[End] == '.' && IsDigit(Status[End + 1])) {
        size_t F = End + 1;
        while (F < Status.size() && IsDigit(Status[F])) ++F;
        Fraction = F - End - 1;
        End = F;
      }
      std::string Number(Status.substr(P, End - P));
      Found.HasNumber = true;
      if (Fraction > 0 && Whole <= 2 && Fraction >= 3)
        Found.Frequency = std::stod(Number) * 1000;  // MHz, as in 14.050
      else if (Fraction > 0 || Whole >= 4)
        Found.Frequency = std::stod(Number);  // kHz as written
      break;
    }
    return Found;
  }
  return std::nullopt;
}

std::string FrequencyText(double Frequency) {
  std::string Text = fmt::format("{}", Frequency);
  if (Text.find_first_of(".eEn") == std::string::npos) Text += ".0";
  return Text;
}

namespace {

bool IsJsonSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

// Hands each element of a JSON array to Element as its text, found by
// following only strings and brackets. False when Text is not one array
// (nothing then is known of its members); an element is not read here.
bool EachElement(std::string_view Text, const std::function<void(std::string_view)>& Element) {
  size_t I = 0;
  auto SkipSpace = [&] {
    while (I < Text.size() && IsJsonSpace(Text[I])) ++I;
  };
  SkipSpace();
  if (I == Text.size() || Text[I] != '[') return false;
  ++I;
  SkipSpace();
  if (I < Text.size() && Text[I] == ']') {
    ++I;
    SkipSpace();
    return I == Text.size();
  }
  size_t Depth = 0, Start = I;
  bool InString = false;
  for (; I < Text.size(); ++I) {
    const char C = Text[I];
    if (InString) {
      if (C == '\\')
        ++I;
      else if (C == '"')
        InString = false;
      continue;
    }
    if (C == '"') {
      InString = true;
    } else if (C == '[' || C == '{') {
      ++Depth;
    } else if (C == ']' || C == '}') {
      if (Depth > 0) {
        --Depth;
        continue;
      }
      if (C != ']') return false;
      Element(Text.substr(Start, I - Start));
      ++I;
      SkipSpace();
      return I == Text.size();
    } else if (C == ',' && Depth == 0) {
      Element(Text.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  return false;  // the array never ends
}

bool IsLogin(const nlohmann::json& Login) {
  return Login.is_array() && Login.size() == 2 && Login[0].is_string() &&
         (Login[1].is_string() || Login[1].is_null());
}

}  // namespace

nlohmann::json ReadSkedLogins(std::string_view Text, std::string* Unreadable) {
  nlohmann::json Logins = nlohmann::json::array();
  bool Array = EachElement(Text, [&](std::string_view Element) {
    try {
      nlohmann::json Login = ParseSkedPage(std::string(Element));
      if (IsLogin(Login)) {
        Logins.push_back(std::move(Login));
        return;
      }
    } catch (const std::exception&) {
    }
    if (Unreadable && Unreadable->empty()) *Unreadable = std::string(Trim(Element));
  });
  if (!Array) throw std::runtime_error("the Sked Page's answer is not a list");
  return Logins;
}

nlohmann::json ParseSkedPage(const std::string& Text) {
  using nlohmann::json;
  return json::parse(Text, [](int Depth, json::parse_event_t Event, json&) {
    // Depth counts the levels around the one that opens.
    if ((Event == json::parse_event_t::array_start ||
         Event == json::parse_event_t::object_start) &&
        Depth >= MaxDepth)
      throw std::runtime_error("the Sked Page's answer is nested too deeply");
    return true;
  });
}

// What the loop and the thread of one poll share: the loop only asks
// whether it has ended, and takes the body once it has.
struct cSked::cPoll {
  std::mutex Mutex;
  bool Done = false;
  std::optional<std::string> Body;
};

const cHTTP::cLimits cSked::SkedLimits{5, 10, size_t{1} << 20};

cSked::cSked(cContext& Ctx, cFetch Fetch)
    : cStateMachine(Ctx.StateMachines, Ctx.Clock, &STATE_Running), Ctx(Ctx), Fetch(std::move(Fetch)) {
  if (!this->Fetch) {
    // The poll's thread has its own copies of what it needs.
    this->Fetch = [Server = Ctx.Servers.Sked,
                   Page = "http://" + Ctx.Servers.SkedSite + "/get-status.php"]()
        -> std::optional<std::string> {
      std::ostringstream Unused;  // a silent fetch writes nothing
      cHTTP SkedSite(Server, Unused, SkedLimits);
      return SkedSite.Get(Page, cHTTP::SILENT);
    };
  }
  STATE_Running.On(eEvent::ENTER, [this] { Common(); }).On(eEvent::TIMEOUT, [this] { Common(); });
}

cSked::~cSked() {
  if (!Worker.joinable()) return;
  bool Done;
  {
    std::lock_guard<std::mutex> Lock(Polling->Mutex);
    Done = Polling->Done;
  }
  // A poll still under way is left to end on its own: it touches nothing
  // of the watcher.
  if (Done)
    Worker.join();
  else
    Worker.detach();
}

// The fetch runs on a thread of its own, so that the spots, the display
// and the log watcher go on while the Sked Page takes its time. The loop
// looks in every few hundredths of a second; once the poll has ended, its
// lines come out at once, and the next poll is due CHECK_SECONDS later.
void cSked::Common() {
  if (!Polling) {
    StartPoll();
    if (Polling) {
      TimeoutInSeconds(PollCheckSeconds);
      return;
    }
    // No thread to be had: a poll that found nobody.
    Report(std::nullopt);
    TimeoutInSeconds(Ctx.Settings.SKED.CHECK_SECONDS);
    return;
  }
  std::optional<std::string> Body;
  {
    std::lock_guard<std::mutex> Lock(Polling->Mutex);
    if (!Polling->Done) {
      TimeoutInSeconds(PollCheckSeconds);
      return;
    }
    Body = std::move(Polling->Body);
  }
  Worker.join();
  Polling.reset();
  Report(std::move(Body));
  TimeoutInSeconds(Ctx.Settings.SKED.CHECK_SECONDS);
}

void cSked::StartPoll() {
  auto Poll = std::make_shared<cPoll>();
  try {
    Worker = std::thread([Poll, Fetch = Fetch] {
      std::optional<std::string> Body;
      try {
        Body = Fetch();
      } catch (const std::exception&) {
        // Out of memory or threads inside the fetch: nobody found.
      }
      std::lock_guard<std::mutex> Lock(Poll->Mutex);
      Poll->Body = std::move(Body);
      Poll->Done = true;
    });
  } catch (const std::exception&) {
    return;  // no thread to be had
  }
  Polling = std::move(Poll);
}

void cSked::DisplayLogins() { Report(Fetch()); }

void cSked::Report(std::optional<std::string> Body) {
  // A poll that failed tells nothing of who is logged in: the list of the
  // last good poll stands, so that nobody is new (and nothing rings) once
  // the page answers again.
  if (!Body) return;
  std::map<std::string, cSkedHit> Hits;
  if (!Body->empty()) {
    std::string Text;
    Text.reserve(Body->size());
    for (char C : *Body)
      if (static_cast<unsigned char>(C) < 0x80) Text.push_back(C);
    try {
      // A member that cannot be read (a lone surrogate escape, say) is
      // left out, said once, and the others are reported.
      std::string Unreadable;
      nlohmann::json Logins = ReadSkedLogins(Text, &Unreadable);
      if (!Unreadable.empty()) Problem(Unreadable);
      Hits = HandleLogins(Logins, "QVRA");
    } catch (const std::exception&) {
      Problem(Text);
      return;
    }
  }
  if (Ctx.Observer) Observe(Hits, *Body);
  PreviousLogins = std::move(Hits);
  FirstPass = false;
  if (!PreviousLogins.empty()) Ctx.Display->Print(std::string(39, '='));
}

void cSked::Problem(const std::string& Text) {
  // Only the start of the text is kept and shown, whatever the server
  // sent: a record in DEBUG.txt and the console line stay small.
  std::string Kept =
      Text.size() > KeptPayloadBytes ? Text.substr(0, KeptPayloadBytes) + "..." : Text;
  AppendReported(ProblemFileName, Kept, Ctx.Err);
  // The server's text is shown without control characters.
  Say(Ctx.Out, fmt::format("*** Problem parsing data sent from the QVRA Sked Page: '{}'.",
                           Stripped(Kept)));
}

std::vector<std::string> cSked::StationGoals(std::string_view Status) const {
  std::optional<cStatusStation> Station = FindStatusStation(Status);
  if (!Station) return {};
  if (!Station->HasNumber) return {"Q5Z/" + Station->Suffix};
  if (!Station->Frequency) return {};
  // A status's frequency names a band only near a club calling frequency
  // (a spot's and a logged contact's count anywhere in the band).
  std::optional<int> Band = cQVRA::WhichBand(*Station->Frequency);
  if (!Band) return {};
  std::optional<std::string> Goal =
      SpecialEventGoal(Ctx.QSOs->ContactsForQ5Z, Station->Suffix, *Band);
  if (!Goal) return {};
  return {*Goal};
}

std::optional<std::string> cSked::LastSpottedItem(const std::string& CallSign) {
  auto& LastSpotted = Ctx.RBN->LastSpotted;
  auto It = LastSpotted.find(CallSign);
  if (It == LastSpotted.end()) return std::nullopt;
  long long Age =
      std::max<long long>(1, static_cast<long long>(Ctx.Clock.Monotonic() - It->second.Time));
  double Frequency = It->second.fFrequency;
  if (static_cast<double>(Age) > Ctx.Settings.SPOT_PERSISTENCE_MINUTES * 60) {
    LastSpotted.erase(It);
    return std::nullopt;
  }
  if (Age > 60) {
    long long Minutes = Age / 60;
    return fmt::format("Last spotted {} {} ago on {}", Minutes, Minutes == 1 ? "minute" : "minutes",
                       FrequencyText(Frequency));
  }
  return fmt::format("Last spotted {} {} ago on {}", Age, Age == 1 ? "second" : "seconds",
                     FrequencyText(Frequency));
}

void cSked::Observe(const std::map<std::string, cSkedHit>& Hits, std::string_view Body) {
  // The console keeps to ASCII; the page shows the texts whole. They are
  // read again from the body as sent, when it has more than ASCII.
  std::map<std::string, std::string> Whole;
  auto NotAscii = [](char C) { return static_cast<unsigned char>(C) >= 0x80; };
  if (!Hits.empty() && std::any_of(Body.begin(), Body.end(), NotAscii)) {
    try {
      // A member whose text is not UTF-8 after all keeps its ASCII text.
      for (const nlohmann::json& Login : ReadSkedLogins(Body, nullptr))
        if (Login[1].is_string()) Whole[Login[0].get<std::string>()] = Login[1].get<std::string>();
    } catch (const std::exception&) {
      Whole.clear();  // the ASCII texts stand
    }
  }
  std::vector<cSkedMember> Members;
  for (const auto& [CallSign, Hit] : Hits) {
    cSkedMember& M = Members.emplace_back();
    M.CallSign = CallSign;
    M.MemberInfo = Hit.Report.empty() ? std::string() : Hit.Report.front();
    auto Text = Whole.find(Hit.Logged);
    M.Status = Text != Whole.end() ? Shortened(Text->second, LongestStatus) : Hit.Status;
    M.Goals = Hit.Goals;
    M.Targets = Hit.Targets;
    M.Friend = Contains(Ctx.Settings.FRIENDS, CallSign);
  }
  Ctx.Observer->SkedPolled(Members);
}

std::map<std::string, cSkedHit> cSked::HandleLogins(const nlohmann::json& SkedLogins,
                                                    const std::string& Heading) {
  const cSettings& S = Ctx.Settings;
  std::map<std::string, cSkedHit> Hits;
  for (const nlohmann::json& Login : SkedLogins.get_ref<const nlohmann::json::array_t&>()) {
    const auto& Pair = Login.get_ref<const nlohmann::json::array_t&>();
    if (Pair.size() != 2) throw std::runtime_error("a login is not a [callsign, status] pair");
    const std::string& Logged = Pair[0].get_ref<const std::string&>();
    std::string Status = Pair[1].is_null() ? "" : Pair[1].get<std::string>();

    if (Logged == S.MY_CALLSIGN) continue;
    std::optional<std::string> CallSign = Ctx.QVRA->ExtractCallSign(Logged);
    if (!CallSign || Contains(S.EXCLUSIONS, *CallSign)) continue;
    // The bare special-event call has no member record to show.
    if (!Ctx.QVRA->Members.count(*CallSign)) continue;

    cSkedHit Hit;
    Hit.Report.push_back(Ctx.QVRA->BuildMemberInfo(*CallSign));
    if (auto Item = LastSpottedItem(*CallSign)) Hit.Report.push_back(*Item);
    if (Contains(S.GOALS, "Q5Z")) Hit.Goals = StationGoals(Status);
    for (std::string& Goal : Ctx.QSOs->GetGoalHits(*CallSign)) Hit.Goals.push_back(std::move(Goal));
    if (!Hit.Goals.empty()) Hit.Report.push_back("YOU need them for " + Join(Hit.Goals, ","));
    Hit.Targets = Ctx.QSOs->GetTargetHits(*CallSign);
    if (!Hit.Targets.empty()) Hit.Report.push_back("THEY need you for " + Join(Hit.Targets, ","));
    bool Friend = Contains(S.FRIENDS, *CallSign);
    if (Friend) Hit.Report.push_back("friend");
    if (!Status.empty())
      Hit.Report.push_back("STATUS: " + Shortened(Stripped(Status), LongestStatus));
    Hit.Logged = Logged;
    Hit.Status = Shortened(Status, LongestStatus);
    if (!Hit.Goals.empty() || !Hit.Targets.empty() || Friend) Hits[*CallSign] = std::move(Hit);
  }
  if (Hits.empty()) return Hits;

  std::string Now = cFastDateTime::NowGMT(Ctx.Clock).FastDateTime;
  std::string Time = Now.substr(8, 4) + "Z";
  std::string Date = Now.substr(0, 4) + "-" + Now.substr(4, 2) + "-" + Now.substr(6, 2);
  Ctx.Display->Print("=========== " + Heading + " Sked Page " +
                     std::string(Heading.size() < 16 ? 16 - Heading.size() : 0, '='));
  for (const auto& [CallSign, Hit] : Hits) {
    bool New = !FirstPass && !PreviousLogins.count(CallSign);
    if (New && RingsTheBell(Ctx, CallSign, !Hit.Goals.empty(), !Hit.Targets.empty()))
      Beep(Ctx.Out);
    std::string Line =
        fmt::format("{}{}{:<6} {}", Time, New ? "+" : " ", CallSign, Join(Hit.Report, "; "));
    Ctx.Display->Print(Line);
    Log(S, Date + " " + Line, Ctx.Err);
  }
  return Hits;
}
