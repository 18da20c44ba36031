/*
 * Keeps the spots of a band map in one list per band, with OnMap giving the place of each
 * station's single spot. Add and Expire change the lists and OnMap together and report the ids
 * that left. The JSON methods read that state out, dropping spotters past the persistence as they
 * go, and SpotText writes the bytes of SpotJson's dump without building the object. Expire takes
 * each list as sorted by time seen, so the Now given to Add must not run backwards.
 */
#include "bandmap/map_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <type_traits>

#include <fmt/format.h>

#include "bandmap/dials.h"
#include "bandmap/worth.h"
#include "platform/random.h"
#include "refdata/qvra.h"

namespace {

std::string NewRunId() {
  unsigned char Bytes[8];
  std::string Id;
  // Two padded digits a byte (0x0a gives "0a") keep the length fixed; on failure Bytes is never
  // read.
  if (SecretRandomBytes(Bytes, sizeof Bytes))
    for (unsigned char B : Bytes) Id += fmt::format("{:02x}", B);
  return Id;
}

}  // namespace

cMapState::cMapState(std::string CallSign, std::vector<int> Bands, double PersistenceSeconds,
                     std::string DistanceUnits)
    : Run(NewRunId()),
      CallSign(std::move(CallSign)),
      Bands(std::move(Bands)),
      PersistenceSeconds(PersistenceSeconds),
      DistanceUnits(std::move(DistanceUnits)) {}

// Gone is added to, not cleared. The returned reference stays good while the station is on the
// map, but a full column reuses its oldest node, so a reference kept longer can come to show
// another station.
const cMapState::cSpot& cMapState::Add(const cSpotFacts& Facts, int Band, double Now,
                                       std::vector<long long>& Gone) {
  cColumn& Column = Columns[Band];
  // A full column lets its oldest spot go.
  auto LetOldestGo = [&] {
    // Only notes the id and unmaps the station; the node stays in the column for the caller to
    // drop or refill. It must run before the node's facts are overwritten, since the call sign is
    // read from them.
    Gone.push_back(Column.front().Id);
    OnMap.erase(Column.front().Facts.CallSign);
  };
  // A station is in one place at a time: spotted again, on this band or
  // another, its spot moves to the end of this band's column.
  auto [Place, New] = OnMap.try_emplace(Facts.CallSign);
  if (!New) {
    cColumn& From = Columns[Place->second.Band];
    // A move within the same column leaves its size as it was, so only a spot from another band
    // needs room made.
    if (&From != &Column && Column.size() >= MostPerBand) {
      LetOldestGo();
      Column.pop_front();
    }
    // Splicing relinks the node without copying it, so the id, the spotters heard and the member
    // already asked for go along.
    Column.splice(Column.end(), From, Place->second.Where);
    ++Column.back().Times;
  } else {
    // The oldest spot's place is taken by the new one.
    if (Column.size() >= MostPerBand) {
      LetOldestGo();
      Column.splice(Column.end(), Column, Column.begin());
    } else {
      Column.emplace_back();
    }
    // The node may have belonged to the station just let go: without these resets the new one
    // would show that station's id, count, spotters and member.
    Column.back().Id = NextId++;
    Column.back().Times = 1;
    Column.back().Heard.clear();
    Column.back().Member.reset();
  }
  cSpot& Spot = Column.back();
  Spot.Band = Band;
  Spot.Facts = Facts;
  Spot.Seen = Now;
  // This spotter's latest spot goes first; the ones aged out leave.
  std::vector<cHeard>& Heard = Spot.Heard;
  // With this spotter's earlier entry gone, the insert below keeps one entry per spotter.
  // remove_if keeps the order of the rest, so the list stays newest first. An age of exactly the
  // persistence stays.
  Heard.erase(std::remove_if(Heard.begin(), Heard.end(),
                             [&](const cHeard& H) {
                               return H.Spotter == Facts.Spotter ||
                                      Now - H.Seen > PersistenceSeconds;
                             }),
              Heard.end());
  // The list is newest first, so the last is the oldest: at 64 entries it leaves and the insert
  // brings the list back to 64.
  if (Heard.size() >= MostHeard) Heard.pop_back();
  // The last member, Text, starts empty, which makes SpotText write this entry afresh.
  Heard.insert(Heard.begin(), {Facts.Spotter, Facts.dB, Facts.Nearby, Facts.Distance, Now, {}});
  // For a new station this fills the blank place try_emplace made; the next Add of the station
  // splices from Where.
  Place->second = {Band, std::prev(Column.end())};
  return Spot;
}

std::vector<long long> cMapState::Expire(double Now) {
  std::vector<long long> Gone;
  for (auto& [Band, Column] : Columns) {
    // Oldest first: the expired ones lead.
    auto Keep = std::find_if(Column.begin(), Column.end(),
                             [&](const cSpot& S) { return Now - S.Seen <= PersistenceSeconds; });
    // With a persistence of 900, a spot seen at 0 stays at 900 and goes at 900.5. OnMap is cleared
    // before the nodes are erased, as its entries point into the column and the call sign is read
    // from the node.
    for (auto It = Column.begin(); It != Keep; ++It) {
      Gone.push_back(It->Id);
      OnMap.erase(It->Facts.CallSign);
    }
    Column.erase(Column.begin(), Keep);
  }
  return Gone;
}

std::vector<long long> cMapState::Ids() const {
  std::vector<long long> All;
  for (const auto& [Band, Column] : Columns)
    for (const cSpot& S : Column) All.push_back(S.Id);
  // Columns run by band, and a station spotted again moves to the end with its old id, so not even
  // one column is sure to be in id order.
  std::sort(All.begin(), All.end());
  return All;
}

std::vector<const cMapState::cSpot*> cMapState::InOrder() const {
  std::vector<const cSpot*> All;
  for (const auto& [Band, Column] : Columns)
    for (const cSpot& S : Column) All.push_back(&S);
  std::sort(All.begin(), All.end(), [](const cSpot* A, const cSpot* B) { return A->Id < B->Id; });
  return All;
}

// By rising band, oldest first within each. The pointers lead into the lists themselves, so
// changes reach the map; a pointer is good until its spot leaves.
std::vector<cMapState::cSpot*> cMapState::Spots() {
  std::vector<cSpot*> All;
  for (auto& [Band, Column] : Columns)
    for (cSpot& S : Column) All.push_back(&S);
  return All;
}

void cMapState::SetSked(const std::vector<cSkedMember>& Members, const std::string& PolledAt) {
  SkedMembers = Members;
  SkedPolledAt = PolledAt;
}

// SpotText writes the same object by hand: a key added, dropped or changed here must be changed
// there too.
nlohmann::json cMapState::SpotJson(const cSpot& Spot, double Now) const {
  const cSpotFacts& F = Spot.Facts;
  nlohmann::json J = {{"id", Spot.Id},
                      {"band", Spot.Band},
                      {"call", F.CallSign},
                      {"info", F.MemberInfo},
                      {"khz", F.Frequency},
                      {"zulu", F.Zulu},
                      {"age", std::max(0.0, Now - Spot.Seen)},
                      {"times", Spot.Times},
                      {"spotter", F.Spotter},
                      {"nearby", F.Nearby},
                      {"db", F.dB},
                      {"wpm", F.WPM},
                      {"you", F.You},
                      {"friend", F.Friend},
                      {"off", F.OffFrequency},
                      {"fast", F.Fast},
                      {"goals", F.Goals},
                      {"targets", F.Targets}};
  if (F.Distance) J["distance"] = *F.Distance;
  nlohmann::json Heard = nlohmann::json::array();
  int Best = 0;
  for (const cHeard& H : Spot.Heard) {
    // Add prunes a station's list only when it is spotted again, so entries aged out since then
    // are skipped here.
    if (Now - H.Seen > PersistenceSeconds) continue;
    nlohmann::json One = {{"spotter", H.Spotter},
                          {"db", H.dB},
                          {"nearby", H.Nearby},
                          {"age", std::max(0.0, Now - H.Seen)}};
    if (H.Distance) One["distance"] = *H.Distance;
    // The first spotter sets Best outright: a lone -3 dB gives -3, where a maximum with the
    // starting 0 would give 0.
    Best = Heard.empty() ? H.dB : std::max(Best, H.dB);
    Heard.push_back(std::move(One));
  }
  J["heard"] = Heard;
  J["skimmers"] = Heard.size();
  J["best_db"] = Best;
  const cMember& M = MemberOfSpot(Spot);
  J["member"] = M.Number.empty() ? nlohmann::json::object()
                                 : nlohmann::json{{"number", M.Number},
                                                  {"level", M.Level},
                                                  {"name", M.Name},
                                                  {"state", M.State}};
  // Worked out at each call from the current Progress, so rank and gives can change without a new
  // spot.
  const cWorth Worth = WorthOf(F.Goals, F.Targets, Progress, M.State);
  J["rank"] = Worth.Rank;
  J["gives"] = Worth.Gives;
  return J;
}

namespace {

// The JSON texts of values, as JsonText writes them, without making a
// JSON value of each: at a busy feed a spot's text is mostly the ages of
// its skimmers, and a JSON value and its dump cost ten times the number.

// A number as the JSON library writes it (its own shortest digits that
// read back the same; not a number or infinite is null).
void AppendNumber(std::string& Text, double Value) {
  if (!std::isfinite(Value)) {
    Text += "null";
    return;
  }
  char Digits[64];
  // The library's own routine writes a whole number as 7055.0, where std::to_chars would give 7055
  // and the text would differ from a dump. It ends the digits with no zero byte, hence the length
  // from End.
  const char* End = nlohmann::detail::to_chars(Digits, Digits + sizeof Digits, Value);
  Text.append(Digits, static_cast<size_t>(End - Digits));
}

// A text: most are printable ASCII with nothing to escape and go between
// quotes as they are; the others as the library writes them.
void AppendText(std::string& Text, const std::string& Value) {
  // Bytes from 0x80 up fail one of the two range tests whether char is signed or not, so UTF-8
  // goes to the library as well.
  for (char C : Value)
    if (C < 0x20 || C > 0x7e || C == '"' || C == '\\') {
      Text += JsonText(nlohmann::json(Value));
      return;
    }
  Text += '"';
  Text += Value;
  Text += '"';
}

template <typename T>
void AppendWhole(std::string& Text, T Value) {
  // The longest 64-bit value takes 20 characters, sign included, so the conversion has room.
  char Digits[24];
  Text.append(Digits, static_cast<size_t>(std::to_chars(Digits, Digits + sizeof Digits, Value).ptr - Digits));
}

void AppendValue(std::string& Text, const std::string& Value) { AppendText(Text, Value); }
void AppendValue(std::string& Text, double Value) { AppendNumber(Text, Value); }
void AppendValue(std::string& Text, const std::vector<std::string>& Value) {
  Text += '[';
  for (size_t I = 0; I < Value.size(); ++I) {
    if (I > 0) Text += ',';
    AppendText(Text, Value[I]);
  }
  Text += ']';
}

// The JSON text of one value, as JsonText writes it.
template <typename T>
void AddJson(std::string& Text, const char* Key, const T& Value) {
  // An empty Text means the first key, which opens the brace; so Text must start empty. Keys are
  // written unescaped.
  Text += Text.empty() ? "{\"" : ",\"";
  Text += Key;
  Text += "\":";
  // bool comes first because it counts as integral too, and std::to_chars does not take it.
  if constexpr (std::is_same_v<T, bool>)
    Text += Value ? "true" : "false";
  else if constexpr (std::is_integral_v<T>)
    AppendWhole(Text, Value);
  else
    AppendValue(Text, Value);
}

// A value whose JSON text is already written.
void AddRaw(std::string& Text, const char* Key, const std::string& Json) {
  Text += Text.empty() ? "{\"" : ",\"";
  Text += Key;
  Text += "\":";
  Text += Json;
}

// Ends the text of an object whose values AddJson wrote; none is "{}".
void EndObject(std::string& Text) { Text += Text.empty() ? "{}" : "}"; }

}  // namespace

// Keys must be added in alphabetical order, as the library's object sorts them. Though const, this
// fills H.Text and Spot.Member, so calls on one spot must not overlap between threads.
std::string cMapState::SpotText(const cSpot& Spot, double Now) const {
  const cSpotFacts& F = Spot.Facts;
  std::string Text;
  Text.reserve(512);
  std::string Heard = "[";
  Heard.reserve(64 * 64);
  int Best = 0;
  size_t Skimmers = 0;
  for (const cHeard& H : Spot.Heard) {
    if (Now - H.Seen > PersistenceSeconds) continue;
    // Only the age changes from one sending to the next: the rest of a
    // skimmer's text is written once.
    if (H.Text.empty()) {
      // The age sorts before these keys, so it can be written anew in front of a fixed rest. The
      // kept text cannot go stale, as Add replaces a spotter's entry whole.
      AddJson(H.Text, "db", H.dB);
      if (H.Distance) AddJson(H.Text, "distance", *H.Distance);
      AddJson(H.Text, "nearby", H.Nearby);
      AddJson(H.Text, "spotter", H.Spotter);
      EndObject(H.Text);
      // The opening brace becomes the comma after the age: {"db":17,...} is kept as ,"db":17,...}
      // and sent as {"age":60.0,"db":17,...}.
      H.Text[0] = ',';
    }
    if (Skimmers++ > 0) Heard += ',';
    Heard += "{\"age\":";
    AppendNumber(Heard, std::max(0.0, Now - H.Seen));
    Heard += H.Text;
    // Skimmers was already raised above, so 1 marks the first entry shown.
    Best = Skimmers == 1 ? H.dB : std::max(Best, H.dB);
  }
  Heard += ']';
  const cMember& M = MemberOfSpot(Spot);
  std::string Member;
  // Without a number Member stays empty and EndObject makes it {}, as in SpotJson.
  if (!M.Number.empty()) {
    AddJson(Member, "level", M.Level);
    AddJson(Member, "name", M.Name);
    AddJson(Member, "number", M.Number);
    AddJson(Member, "state", M.State);
  }
  EndObject(Member);
  const cWorth Worth = WorthOf(F.Goals, F.Targets, Progress, M.State);
  // In the order of the keys, as the JSON object keeps them.
  AddJson(Text, "age", std::max(0.0, Now - Spot.Seen));
  AddJson(Text, "band", Spot.Band);
  AddJson(Text, "best_db", Best);
  AddJson(Text, "call", F.CallSign);
  AddJson(Text, "db", F.dB);
  if (F.Distance) AddJson(Text, "distance", *F.Distance);
  AddJson(Text, "fast", F.Fast);
  AddJson(Text, "friend", F.Friend);
  AddJson(Text, "gives", Worth.Gives);
  AddJson(Text, "goals", F.Goals);
  AddRaw(Text, "heard", Heard);
  AddJson(Text, "id", Spot.Id);
  AddJson(Text, "info", F.MemberInfo);
  AddJson(Text, "khz", F.Frequency);
  AddRaw(Text, "member", Member);
  AddJson(Text, "nearby", F.Nearby);
  AddJson(Text, "off", F.OffFrequency);
  AddJson(Text, "rank", Worth.Rank);
  AddJson(Text, "skimmers", Skimmers);
  AddJson(Text, "spotter", F.Spotter);
  AddJson(Text, "targets", F.Targets);
  AddJson(Text, "times", Spot.Times);
  AddJson(Text, "wpm", F.WPM);
  AddJson(Text, "you", F.You);
  AddJson(Text, "zulu", F.Zulu);
  Text += '}';
  return Text;
}

nlohmann::json cMapState::SkedJson(double Now) const {
  nlohmann::json Members = nlohmann::json::array();
  for (const cSkedMember& M : SkedMembers) {
    nlohmann::json J = {{"call", M.CallSign}, {"info", M.MemberInfo}, {"status", M.Status},
                        {"goals", M.Goals},   {"targets", M.Targets}, {"friend", M.Friend}};
    // On the map, its spot says; else the feed's record, while as recent
    // as a spot on the map can be.
    std::optional<cLastSeen> Last;
    auto Place = OnMap.find(M.CallSign);
    if (Place != OnMap.end()) {
      Last = cLastSeen{Place->second.Where->Facts.Frequency, Place->second.Where->Seen};
    } else if (LastSpotted) {
      Last = LastSpotted(M.CallSign);
      // The same limit as in Expire: an age of exactly the persistence still shows.
      if (Last && Now - Last->Seen > PersistenceSeconds) Last.reset();
    }
    if (Last)
      J["last"] = {{"khz", Last->Frequency}, {"age", std::max(0.0, Now - Last->Seen)}};
    // Only the map's own bands are searched: with 40 and 20, "CQ on 14.051" gives 14051 and "CQ on
    // 18.080" gives no key.
    if (std::optional<double> Khz = FrequencyInStatus(M.Status, Bands)) J["tune_khz"] = *Khz;
    Members.push_back(std::move(J));
  }
  return {{"enabled", SkedEnabled}, {"polled", SkedPolledAt}, {"members", Members}};
}

const cMapState::cMember& cMapState::MemberOfSpot(const cSpot& Spot) const {
  // An empty answer is kept too, so a station without member facts is also asked for only once
  // while its spot stays on the map.
  if (!Spot.Member) Spot.Member = MemberOf ? MemberOf(Spot.Facts.CallSign) : cMember();
  return *Spot.Member;
}

nlohmann::json cMapState::RadioKhz() const {
  if (!RadioReadHz) return nullptr;
  return static_cast<double>(*RadioReadHz) / 1000;
}

nlohmann::json cMapState::RadioBand() const {
  if (!RadioReadHz) return nullptr;
  // Any band the program knows, in BANDS or not.
  static const std::vector<int> AllBands = [] {
    std::vector<int> All;
    for (const cQVRA::cBandFrequencies& F : cQVRA::Frequencies) All.push_back(F.Band);
    return All;
  }();
  // 18080 kHz gives 17 even on a map of 40 and 20 m; 145000 kHz lies in no known band and gives
  // null.
  const std::optional<int> Band = BandOfBANDS(static_cast<double>(*RadioReadHz) / 1000, AllBands);
  if (!Band) return nullptr;
  return *Band;
}

nlohmann::json cMapState::StatusJson(double WallNow) const {
  nlohmann::json Goals = nlohmann::json::array();
  for (const cGoalProgress& G : Progress)
    Goals.push_back({{"code", G.Code},
                     {"total", G.Total},
                     {"remaining", G.Remaining},
                     {"next", G.Next},
                     {"of", G.Of},
                     {"missing", G.MissingStates},
                     {"line", G.Line}});
  // hz comes from RadioHz, while khz and band come from RadioReadHz and are null until that is
  // set.
  return {{"call", CallSign},
          {"now", WallNow},
          {"feed", Feed},
          {"log", {{"read", LogReadAt}, {"contacts", Contacts}}},
          {"radio",
           {{"enabled", RadioEnabled},
            {"reachable", RadioReachable},
            {"text", RadioText},
            {"hz", RadioHz},
            {"khz", RadioKhz()},
            {"band", RadioBand()}}},
          {"progress", Goals}};
}

// Spots come by rising band and oldest first within each, so 20 m precedes 40 m even when bands
// lists 40 first.
nlohmann::json cMapState::Snapshot(double Now, double WallNow) const {
  nlohmann::json Spots = nlohmann::json::array();
  for (const auto& [Band, Column] : Columns)
    for (const cSpot& S : Column) Spots.push_back(SpotJson(S, Now));
  nlohmann::json Dials = nlohmann::json::array();
  for (const cDial& D : DialsOf(Bands))
    Dials.push_back({{"band", D.Band}, {"from", D.From}, {"to", D.To}, {"club", D.Club}});
  return {{"run", Run},
          {"bands", Bands},
          {"dials", Dials},
          {"persistence", PersistenceSeconds},
          {"units", DistanceUnits},
          {"most", MostPerBand},
          {"status", StatusJson(WallNow)},
          {"sked", SkedJson(Now)},
          {"spots", Spots}};
}

std::string JsonText(const nlohmann::json& Value) {
  return Value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
