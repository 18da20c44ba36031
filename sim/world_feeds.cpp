/*
 * Rebuilds a generated world from its folder and turns it into what the simulated servers need.
 * LoadServedWorld parses simworld.txt, generates the world again from those options instead of
 * reading its other data files, and lays the settings of spotwatch.cfg over the defaults.
 * RelayWorldOf and SkedWorldOf then derive plain callsign lists from that world. Parsing failures
 * travel upwards as text in Error, with the file's path put in front at the top.
 */
#include "sim/world_feeds.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "base/config_file.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/spotters.h"
#include "sim/http_server.h"

namespace {

// Nineteen digits at most, since even nineteen nines fit in 64 bits and the sum cannot wrap before
// it is compared with Highest. Signs and blanks are refused.
bool Digits(std::string_view Text, uint64_t Highest, uint64_t& Value) {
  if (Text.empty() || Text.size() > 19) return false;
  Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + static_cast<uint64_t>(C - '0');
  }
  return Value <= Highest;
}

}  // namespace

// Names that are absent keep the defaults of cWorldOptions, and a repeated name takes its last
// value.
std::optional<cWorldOptions> ReadWorldOptions(std::string_view Text, std::string& Error) {
  cWorldOptions O;
  bool HasUser = false;
  int LineNumber = 0;
  while (!Text.empty()) {
    size_t End = Text.find('\n');
    std::string_view Line = Trim(Text.substr(0, End));
    // The last line may lack its newline; the whole rest is then consumed, which ends the loop.
    Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
    ++LineNumber;
    if (Line.empty() || Line.front() == '#') continue;
    size_t Equals = Line.find('=');
    if (Equals == std::string_view::npos) {
      Error = "line " + std::to_string(LineNumber) + " is no name=value";
      return std::nullopt;
    }
    std::string_view Name = Trim(Line.substr(0, Equals)), Value = Trim(Line.substr(Equals + 1));
    uint64_t Number = 0;
    bool Ok = true;
    if (Name == "members") {
      Ok = Digits(Value, 10000000, Number) && Number > 0;
      // Stored even when the check failed, which does no harm because the options are dropped
      // below.
      O.Members = static_cast<int>(Number);
    } else if (Name == "seed") {
      Ok = Digits(Value, UINT64_MAX, Number);
      O.Seed = Number;
    } else if (Name == "qsos") {
      Ok = Digits(Value, 100000000, Number);
      O.Qsos = static_cast<int>(Number);
    } else if (Name == "bad_records") {
      // A minus sign is no digit, so the default of -1 is had only by leaving the line out.
      Ok = Digits(Value, 100000000, Number);
      O.BadRecords = static_cast<int>(Number);
    } else if (Name == "today") {
      std::optional<tSimDay> Day = ParseIsoDate(Value);
      Ok = Day.has_value();
      if (Ok) O.Today = *Day;
    } else if (Name == "grid") {
      Ok = ValidLocator(Value);
      O.Grid = std::string(Value);
    } else if (Name == "user") {
      Ok = !Value.empty();
      O.UserCall = ToUpper(Value);
      HasUser = true;
    } else {
      // An unknown name is an error, so a misspelt option cannot quietly yield a different world.
      Ok = false;
    }
    if (!Ok) {
      Error = "line " + std::to_string(LineNumber) + ": bad " + std::string(Name);
      return std::nullopt;
    }
  }
  if (!HasUser) {
    Error = "no user";
    return std::nullopt;
  }
  return O;
}

// Changes Settings in place and appends to Friends, so the caller sets the defaults first.
bool ReadUserSettings(std::string_view Text, cUserSettings& Settings, std::string& Error) {
  auto Parsed = ParseConfig(Text);
  if (const cConfigError* Bad = std::get_if<cConfigError>(&Parsed)) {
    Error = "line " + std::to_string(Bad->Line) + ": " + Bad->What;
    return false;
  }
  const cConfigFile& File = std::get<cConfigFile>(Parsed);
  // The leading :: reaches the function Text, which the parameter of that name hides. A value that
  // is no string leaves the setting as it was.
  if (const cScalar* Grid = File.FindScalar("MY_GRIDSQUARE"))
    if (const std::string* T = ::Text(*Grid)) Settings.Grid = *T;
  // The range is checked before the cast, so the number fits an int; 250.7 becomes 250, and a
  // negative radius is ignored.
  if (const cScalar* Radius = File.FindScalar("SPOTTER_RADIUS"))
    if (std::optional<double> N = Number(*Radius); N && *N >= 0 && *N < 1e6)
      Settings.RadiusMiles = static_cast<int>(*N);
  if (const cScalar* Friends = File.FindScalar("FRIENDS"))
    if (const std::string* T = ::Text(*Friends))
      for (const std::string& Call : Split(ToUpper(*T)))
        if (!Call.empty()) Settings.Friends.push_back(Call);
  return true;
}

std::optional<double> LocatorMiles(std::string_view From, std::string_view To) {
  std::optional<double> Km = cSpotters::calculate_distance(From, To);
  if (!Km) return std::nullopt;
  return *Km * cSpotters::KmToMiles;
}

cRelayWorld RelayWorldOf(const cSimWorld& World, std::string_view Grid, double RadiusMiles,
                         double NearShare) {
  cRelayWorld R;
  for (const cSimMember& M : World.Members) R.Members.push_back(M.Call);
  // The page's last row of a station gives its location; only the stations
  // heard in the last day are read from the page.
  std::map<std::string, std::string> GridOf;
  // Keeps the stations in page order and once each, which the map, sorted by callsign, would not
  // do.
  std::vector<std::string> Order;
  for (const cSimSpotter& S : World.Spotters) {
    // Spot lines have room for spotters of up to 8 characters.
    if (!S.Online24h || S.Call.size() > 8) continue;
    // Must come before the assignment below, which creates the key.
    if (!GridOf.count(S.Call)) Order.push_back(S.Call);
    GridOf[S.Call] = S.Grid;
  }
  std::vector<std::string> Near, Far;
  for (const std::string& Call : Order) {
    std::optional<double> Miles = LocatorMiles(Grid, GridOf[Call]);
    if (!Miles) continue;  // no location: Spotwatch leaves the station out
    (*Miles <= RadiusMiles ? Near : Far).push_back(Call);
  }
  R.Spotters = Far;
  if (!Near.empty()) {
    // Each near station K times: K·near / (K·near + far) comes to NearShare.
    double Share = std::clamp(NearShare, 0.0, 0.95);
    // Solving the share for K gives Share * far / ((1 - Share) * near). With 30 far, 10 near and
    // 0.4 that is 12 / 6 = 2, and 20 of 50 entries are near. The clamp keeps 1 - Share above zero,
    // and near stations stay in once even for a share of 0.
    size_t Times = 1;
    if (!Far.empty() && Share > 0)
      Times = std::max<size_t>(
          1, static_cast<size_t>(std::lround(Share * static_cast<double>(Far.size()) /
                                             ((1 - Share) * static_cast<double>(Near.size())))));
    for (size_t I = 0; I < Times; ++I)
      R.Spotters.insert(R.Spotters.end(), Near.begin(), Near.end());
  }
  return R;
}

cSkedWorld SkedWorldOf(const cSimWorld& World, std::vector<std::string> Friends) {
  cSkedWorld S;
  // The test for an empty world comes first because User is 0 by default and would index past the
  // end.
  S.User = World.Members.empty() ? std::string() : World.Members[World.User].Call;
  // A set, as a member may be in the log many times but belongs in Worked once.
  std::set<int> Worked;
  for (const cSimQso& Q : World.Qsos)
    if (Q.Member >= 0) Worked.insert(Q.Member);
  for (size_t I = 0; I < World.Members.size(); ++I) {
    // The user goes in neither list; every other member lands in exactly one.
    if (I == World.User) continue;
    (Worked.count(static_cast<int>(I)) ? S.Worked : S.Needed).push_back(World.Members[I].Call);
  }
  S.Friends = std::move(Friends);
  return S;
}

bool LoadServedWorld(const std::string& Dir, cServedWorld& Served, std::string& Error) {
  namespace fs = std::filesystem;
  std::string Text;
  std::string Path = (fs::path(Dir) / "simworld.txt").string();
  if (!ReadRegularFile(Path, Text)) {
    Error = "cannot read " + Path;
    return false;
  }
  std::optional<cWorldOptions> Options = ReadWorldOptions(Text, Error);
  if (!Options) {
    Error = Path + ": " + Error;
    return false;
  }
  Served.World = GenerateWorld(*Options);
  // Clears what an earlier load left in Served; otherwise its friends would pile up.
  Served.Settings = cUserSettings{};
  // Set before the configuration is read, so that MY_GRIDSQUARE there wins and the world's own
  // grid serves when it is absent.
  Served.Settings.Grid = Options->Grid;
  std::string Config = (fs::path(Dir) / "spotwatch.cfg").string();
  // A configuration that cannot be read is accepted and skips the parsing; one that is read but
  // does not parse fails the load, with Served.World already replaced.
  if (ReadRegularFile(Config, Text) && !ReadUserSettings(Text, Served.Settings, Error)) {
    Error = Config + ": " + Error;
    return false;
  }
  return true;
}
