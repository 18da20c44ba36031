#include "bandmap/band_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>

#include <fmt/format.h>

#include "RBN/rbn_filter.h"
#include "awards/qso.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/fastdatetime.h"
#include "base/helpers.h"
#include "platform/net.h"
#include "refdata/qvra.h"

namespace {

const char* const TokenMark = "__TOKEN__";
const char* const RunMark = "__RUN__";
// Where the page's links carry the key: "?key=..." or nothing.
const char* const KeyMark = "__KEY__";
// A member's name, from the club's data, is shown whole up to this.
constexpr size_t LongestName = 64;

// Puts Value in place of every Mark in Body.
void Fill(std::string& Body, std::string_view Mark, const std::string& Value) {
  for (size_t At = Body.find(Mark); At != std::string::npos; At = Body.find(Mark, At + Value.size()))
    Body.replace(At, Mark.size(), Value);
}

std::vector<std::string> HostsOf(const cBandMapSettings& S) {
  std::vector<std::string> Hosts = {fmt::format("{}:{}", S.BIND, S.PORT)};
  if (S.BIND == "127.0.0.1" || S.BIND == "0.0.0.0")
    for (const char* Name : {"127.0.0.1", "localhost"})
      Hosts.push_back(fmt::format("{}:{}", Name, S.PORT));
  return Hosts;
}

// The key requests must carry: none on a loopback address.
std::string KeyOf(const cBandMapSettings& S) { return IsLoopbackAddress(S.BIND) ? "" : S.KEY; }

// At least 16 characters, each one that stands in an address as it is.
bool GoodKey(std::string_view Key) {
  if (Key.size() < 16) return false;
  for (char C : Key)
    if (!std::isalnum(static_cast<unsigned char>(C)) && !std::strchr("-._~", C)) return false;
  return true;
}

// Hz from the digits of a tune's body (kHz on the page are turned into Hz
// there), within what a radio can be tuned to.
std::optional<long long> ReadHz(std::string_view Body) {
  while (!Body.empty() && (Body.back() == '\n' || Body.back() == '\r' || Body.back() == ' '))
    Body.remove_suffix(1);
  if (Body.empty() || Body.size() > 11) return std::nullopt;
  long long Hz = 0;
  for (char C : Body) {
    if (C < '0' || C > '9') return std::nullopt;
    Hz = Hz * 10 + (C - '0');
  }
  if (Hz < 100000 || Hz > 10000000000LL) return std::nullopt;
  return Hz;
}

}  // namespace

int cBandMap::OpenListener(const cSettings& Settings, std::ostream& Out) {
  const cBandMapSettings& S = Settings.BAND_MAP;
  if (!IsLoopbackAddress(S.BIND) && !GoodKey(S.KEY))
    Fatal(Out,
          fmt::format("Band map: cannot listen on {}:{} without a 'KEY' in BAND_MAP of at least "
                      "16 letters, digits, '-', '.', '_' or '~'.",
                      S.BIND, S.PORT),
          16);
  std::vector<net::cAddress> Found = net::Resolve(S.BIND, S.PORT, true);
  std::string Why = "not an address of this machine";
  int Listener = Found.empty() ? -1 : net::Listen(Found.front(), Why);
  if (Listener < 0)
    Fatal(Out, fmt::format("Band map: cannot listen on {}:{}: {}.", S.BIND, S.PORT, Why), 16);
  return Listener;
}

std::string cBandMap::Address(const cSettings& Settings) {
  const std::string Key = KeyOf(Settings.BAND_MAP);
  return fmt::format("http://{}:{}/{}", Settings.BAND_MAP.BIND, Settings.BAND_MAP.PORT,
                     Key.empty() ? "" : "?key=" + Key);
}

cBandMap::cBandMap(cContext& Ctx, cSocketLoop& Loop, int Listener, std::unique_ptr<cRadio> Radio)
    : cStateMachine(Ctx.StateMachines, Ctx.Clock, &STATE_Running),
      Ctx(Ctx),
      Map(Ctx.Settings.MY_CALLSIGN, Ctx.Settings.BANDS, Ctx.Settings.SPOT_PERSISTENCE_MINUTES * 60,
          Ctx.Settings.DISTANCE_UNITS),
      Radio(std::move(Radio)),
      Web(Ctx.StateMachines, Ctx.Clock, Loop, Listener, HostsOf(Ctx.Settings.BAND_MAP), *this,
          KeyOf(Ctx.Settings.BAND_MAP)) {
  Map.SkedEnabled = Ctx.Settings.SKED.ENABLED;
  Map.LastSpotted = [&Ctx](const std::string& CallSign) -> std::optional<cMapState::cLastSeen> {
    if (!Ctx.RBN) return std::nullopt;
    auto It = Ctx.RBN->LastSpotted.find(CallSign);
    if (It == Ctx.RBN->LastSpotted.end()) return std::nullopt;
    return cMapState::cLastSeen{It->second.fFrequency, It->second.Time};
  };
  Map.MemberOf = [&Ctx](const std::string& CallSign) {
    cMapState::cMember M;
    if (!Ctx.QVRA) return M;
    auto It = Ctx.QVRA->Members.find(CallSign);
    if (It == Ctx.QVRA->Members.end()) return M;
    std::tie(M.Number, M.Level) = Ctx.QVRA->GetFullMemberNumber(CallSign);
    M.Name = Shortened(It->second.name.view(), LongestName);
    M.State = Shortened(It->second.spc.view(), cQVRA::LongestLocation);
    return M;
  };
  if (Ctx.QSOs) {
    Map.SetProgress(Ctx.QSOs->Progress());
    Map.Contacts = static_cast<long long>(Ctx.QSOs->QSOs.size());
  }
  Map.LogReadAt = WallTime();
  Map.Feed = FeedText();
  if (this->Radio) {
    Map.RadioEnabled = true;
    TakeRadio();
    this->Radio->WhenChanged = [this] {
      TakeRadio();
      SendStatus();
    };
  }
  LastStatus = JsonText(Map.StatusJson(0)["feed"]);
  // Ten turns a second: new spots go to the page together. At a busy feed
  // a browser gets one write a turn instead of one per spot (four browsers
  // cost the spot path 88 % of its rate with one write per spot), and a
  // station spotted again within the turn is sent once.
  STATE_Running.On(eEvent::ENTER, [this] { TimeoutInSeconds(0.1); }).On(eEvent::TIMEOUT, [this] {
    SendSpots();
    if (++TurnsToTick == 10) {
      TurnsToTick = 0;
      Tick();
    }
    TimeoutInSeconds(0.1);
  });
  Ctx.AddObserver(this);
}

cBandMap::~cBandMap() {
  Ctx.RemoveObserver(this);
  if (Radio) Radio->WhenChanged = nullptr;
}

std::string cBandMap::WallTime() const {
  const std::string Now = cFastDateTime::NowGMT(Ctx.Clock).Text();  // YYYYMMDDhhmmss
  return Now.substr(8, 2) + ":" + Now.substr(10, 2) + ":" + Now.substr(12, 2) + "Z";
}

std::string cBandMap::Event(const char* Name, const nlohmann::json& Data) {
  return fmt::format("event: {}\ndata: {}\n\n", Name, JsonText(Data));
}

void cBandMap::Spotted(const cSpotFacts& Spot) {
  std::optional<int> Band = BandOfBANDS(Spot.Frequency, Ctx.Settings.BANDS);
  if (!Band) return;
  // A spot pushed out of its column is not sent on its own: the next turn
  // sends what the page has that the map no longer has.
  std::vector<long long> Gone;
  const cMapState::cSpot& On = Map.Add(Spot, *Band, Clock.Monotonic(), Gone);
  if (Web.Streams() == 0) return;  // nobody to tell: the spot path stays as short as it was
  SpotsToSend.push_back(On.Id);
}

void cBandMap::SendSpots() {
  if (SpotsToSend.empty() && !SomeExpired) return;
  SomeExpired = false;
  const std::vector<const cMapState::cSpot*> OnMap = Map.InOrder();
  std::vector<long long> Now;
  Now.reserve(OnMap.size());
  for (const cMapState::cSpot* S : OnMap) Now.push_back(S->Id);
  std::sort(SpotsToSend.begin(), SpotsToSend.end());
  SpotsToSend.erase(std::unique(SpotsToSend.begin(), SpotsToSend.end()), SpotsToSend.end());
  std::string Events;
  std::vector<long long> Gone, Known;
  std::set_difference(OnPage.begin(), OnPage.end(), Now.begin(), Now.end(),
                      std::back_inserter(Gone));
  for (long long Id : Gone) Events += Event("remove", {{"id", Id}});
  const double Monotonic = Clock.Monotonic();
  // Looked up among the spots in order: one search of the map per spot
  // made each turn cost the map's size for every spot sent.
  for (long long Id : SpotsToSend) {
    auto At = std::lower_bound(Now.begin(), Now.end(), Id);
    if (At != Now.end() && *At == Id)
      Events += "event: spot\ndata: " +
                Map.SpotText(*OnMap[static_cast<size_t>(At - Now.begin())], Monotonic) + "\n\n";
  }
  std::set_union(OnPage.begin(), OnPage.end(), SpotsToSend.begin(), SpotsToSend.end(),
                 std::back_inserter(Known));
  OnPage.clear();
  std::set_intersection(Known.begin(), Known.end(), Now.begin(), Now.end(),
                        std::back_inserter(OnPage));
  SpotsToSend.clear();
  if (!Events.empty()) Web.Broadcast(Events);
}

void cBandMap::SkedPolled(const std::vector<cSkedMember>& Members) {
  Map.SetSked(Members, WallTime());
  Web.Broadcast(Event("sked", Map.SkedJson(Clock.Monotonic())));
}

void cBandMap::Refreshed() {
  // Who needs whom follows the new tallies, for the spots already shown.
  if (Ctx.RBN)
    for (cMapState::cSpot* S : Map.Spots()) {
      const bool SpecialEvent = S->Facts.CallSign.rfind("Q5Z/", 0) == 0;
      Ctx.RBN->Verdicts(SpecialEvent ? std::string("Q5Z") : S->Facts.CallSign, S->Facts.Suffix,
                        S->Facts.Frequency, S->Facts.Goals, S->Facts.Targets);
    }
  if (Ctx.QSOs) {
    Map.SetProgress(Ctx.QSOs->Progress());
    Map.Contacts = static_cast<long long>(Ctx.QSOs->QSOs.size());
  }
  Map.LogReadAt = WallTime();
  // The snapshot holds every spot as it is now.
  SpotsToSend.clear();
  OnPage = Map.Ids();
  Web.Broadcast(Event("snapshot", Map.Snapshot(Clock.Monotonic(), Ctx.Clock.Now())));
}

void cBandMap::Tick() {
  if (!Map.Expire(Clock.Monotonic()).empty()) SomeExpired = true;
  // The radio's frequency is read while someone looks.
  if (Radio) Radio->KeepReading(Web.Streams() > 0);
  Map.Feed = FeedText();
  const std::string Feed = JsonText(Map.StatusJson(0)["feed"]);
  if (Feed != LastStatus) SendStatus();
}

void cBandMap::SendStatus() {
  LastStatus = JsonText(Map.StatusJson(0)["feed"]);
  Web.Broadcast(Event("status", Map.StatusJson(Ctx.Clock.Now())));
}

std::string cBandMap::FeedText() {
  const cRBN_Filter* R = Ctx.RBN;
  if (!R) return "starting";
  const std::string Relay = fmt::format("{}:{}", R->AddressTuple.first, R->AddressTuple.second);
  const cState* S = R->State();
  if (S == &R->STATE_ConnectedToRBN) {
    if (ConnectedSince.empty() || ConnectedTo != Relay) {
      ConnectedTo = Relay;
      ConnectedSince = WallTime();
    }
    return fmt::format("connected to {} ({}) since {}", R->Cluster, Relay, ConnectedSince);
  }
  ConnectedSince.clear();
  if ((S == &R->STATE_PauseAndReconnect || S == &R->STATE_PauseAfterFailedLogin) &&
      R->Timeout()) {
    const double Left = std::max(0.0, *R->Timeout() - Clock.Monotonic());
    return fmt::format("reconnecting, next attempt in {} s", static_cast<long long>(std::ceil(Left)));
  }
  if (R->AddressTuple.first.empty()) return "connecting";
  return fmt::format("connecting to {}", Relay);
}

void cBandMap::TakeRadio() {
  Map.RadioReachable = Radio->Reachable();
  Map.RadioText = Radio->StatusText();
  Map.RadioHz = Radio->TunedHz();
  Map.RadioReadHz = Radio->ReadHz();
}

cResponse cBandMap::Get(std::string_view Path) {
  if (Path == "/snapshot")
    return {200, "application/json",
            JsonText(Map.Snapshot(Clock.Monotonic(), Ctx.Clock.Now()))};
  if (Path == "/") Path = "/index.html";
  for (size_t I = 0; I < PageFileCount; ++I) {
    const cPageFile& F = PageFiles[I];
    if (Path != F.Path) continue;
    std::string Body(reinterpret_cast<const char*>(F.Bytes), F.Size);
    // The page carries the secret its tune requests need, the run it
    // belongs to, and the key, in the links to its script, style and icon.
    Fill(Body, TokenMark, Web.Token());
    Fill(Body, RunMark, Map.Run);
    const std::string Key = KeyOf(Ctx.Settings.BAND_MAP);
    Fill(Body, KeyMark, Key.empty() ? "" : "?key=" + Key);
    return {200, F.ContentType, std::move(Body)};
  }
  return {404, "", ""};
}

cResponse cBandMap::Tune(std::string_view Body) {
  if (!Radio) return {409, "text/plain; charset=utf-8", "no radio: RIG is not enabled\n"};
  std::optional<long long> Hz = ReadHz(Body);
  if (!Hz) return {400, "text/plain; charset=utf-8", "a frequency in Hz, please\n"};
  Radio->Tune(*Hz);
  TakeRadio();
  return {202, "application/json", JsonText(Map.StatusJson(Ctx.Clock.Now())["radio"])};
}

std::string cBandMap::StreamGreeting() {
  // The pages open already get what waits for them; the new one gets every
  // spot, and from now on all are told of each one gone.
  SendSpots();
  OnPage = Map.Ids();
  if (Radio) Radio->KeepReading(true);
  return Snapshot();
}

std::string cBandMap::Snapshot() {
  return Event("snapshot", Map.Snapshot(Clock.Monotonic(), Ctx.Clock.Now()));
}
