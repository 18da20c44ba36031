#include "sim/world.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "sim/random.h"

// ---------------------------------------------------------------------------
// Calendar days.

tSimDay DayFromDate(const cSimDate& Date) {
  // Days from civil, proleptic Gregorian calendar.
  int Y = Date.Year - (Date.Month <= 2 ? 1 : 0);
  int Era = (Y >= 0 ? Y : Y - 399) / 400;
  int YearOfEra = Y - Era * 400;
  int MonthIndex = Date.Month > 2 ? Date.Month - 3 : Date.Month + 9;
  int DayOfYear = (153 * MonthIndex + 2) / 5 + Date.Day - 1;
  int DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

cSimDate DateFromDay(tSimDay Day) {
  int Z = Day + 719468;
  int Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  int DayOfEra = Z - Era * 146097;
  int YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  int DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  int MonthIndex = (5 * DayOfYear + 2) / 153;
  cSimDate Date;
  Date.Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  Date.Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  Date.Year = YearOfEra + Era * 400 + (Date.Month <= 2 ? 1 : 0);
  return Date;
}

namespace {
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

std::string ClubDate(tSimDay Day) {
  cSimDate D = DateFromDay(Day);
  return fmt::format("{} {} {}", D.Day, MonthNames[D.Month - 1], D.Year);
}

std::string AdifDate(tSimDay Day) {
  cSimDate D = DateFromDay(Day);
  return fmt::format("{:04}{:02}{:02}", D.Year, D.Month, D.Day);
}

std::optional<tSimDay> ParseIsoDate(std::string_view Text) {
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return std::nullopt;
  int Parts[3] = {0, 0, 0};
  int Index = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (I == 4 || I == 7) {
      ++Index;
      continue;
    }
    if (Text[I] < '0' || Text[I] > '9') return std::nullopt;
    Parts[Index] = Parts[Index] * 10 + (Text[I] - '0');
  }
  cSimDate Date{Parts[0], Parts[1], Parts[2]};
  if (Date.Month < 1 || Date.Month > 12 || Date.Day < 1 || Date.Day > 31) return std::nullopt;
  tSimDay Day = DayFromDate(Date);
  cSimDate Back = DateFromDay(Day);
  if (Back.Year != Date.Year || Back.Month != Date.Month || Back.Day != Date.Day)
    return std::nullopt;
  return Day;
}

tSimDay TodayUtc() {
  auto Now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<tSimDay>(Now.time_since_epoch().count());
}

bool ValidLocator(std::string_view L) {
  if (L.size() != 4 && L.size() != 6) return false;
  auto Letter = [](char C, char Last) {
    C = static_cast<char>(C & ~0x20);
    return C >= 'A' && C <= Last;
  };
  if (!Letter(L[0], 'R') || !Letter(L[1], 'R')) return false;
  if (L[2] < '0' || L[2] > '9' || L[3] < '0' || L[3] > '9') return false;
  if (L.size() == 6 && (!Letter(L[4], 'X') || !Letter(L[5], 'X'))) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Tables.

namespace {

struct cState {
  const char* Code;
  char District;  // call area digit
  int Weight;     // how many members live there, roughly
  const char* Cities[3];
};

const cState States[] = {
    {"AK", '7', 1, {"Anchorage", "Fairbanks", nullptr}},
    {"AL", '4', 3, {"Huntsville", "Mobile", nullptr}},
    {"AR", '5', 2, {"Little Rock", "Fayetteville", nullptr}},
    {"AZ", '7', 5, {"Phoenix", "Tucson", "Prescott"}},
    {"CA", '6', 20, {"San Diego", "Sacramento", "Fresno"}},
    {"CO", '0', 5, {"Denver", "Boulder", "Pueblo"}},
    {"CT", '1', 4, {"Hartford", "New Haven", nullptr}},
    {"DE", '3', 1, {"Dover", "Newark", nullptr}},
    {"FL", '4', 12, {"Orlando", "Tampa", "Gainesville"}},
    {"GA", '4', 6, {"Atlanta", "Savannah", nullptr}},
    {"HI", '6', 1, {"Honolulu", "Hilo", nullptr}},
    {"IA", '0', 2, {"Des Moines", "Ames", nullptr}},
    {"ID", '7', 2, {"Boise", "Pocatello", nullptr}},
    {"IL", '9', 7, {"Springfield", "Peoria", "Naperville"}},
    {"IN", '9', 4, {"Indianapolis", "Bloomington", nullptr}},
    {"KS", '0', 2, {"Wichita", "Topeka", nullptr}},
    {"KY", '4', 3, {"Louisville", "Lexington", nullptr}},
    {"LA", '5', 2, {"Baton Rouge", "Shreveport", nullptr}},
    {"MA", '1', 6, {"Boston", "Worcester", "Springfield"}},
    {"MD", '3', 4, {"Baltimore", "Frederick", nullptr}},
    {"ME", '1', 2, {"Portland", "Bangor", nullptr}},
    {"MI", '8', 7, {"Detroit", "Grand Rapids", "Lansing"}},
    {"MN", '0', 4, {"Minneapolis", "Duluth", nullptr}},
    {"MO", '0', 4, {"St. Louis", "Springfield", nullptr}},
    {"MS", '5', 1, {"Jackson", "Tupelo", nullptr}},
    {"MT", '7', 1, {"Billings", "Missoula", nullptr}},
    {"NC", '4', 7, {"Raleigh", "Asheville", "Charlotte"}},
    {"ND", '0', 1, {"Fargo", "Bismarck", nullptr}},
    {"NE", '0', 1, {"Omaha", "Lincoln", nullptr}},
    {"NH", '1', 2, {"Nashua", "Concord", nullptr}},
    {"NJ", '2', 5, {"Trenton", "Princeton", nullptr}},
    {"NM", '5', 2, {"Albuquerque", "Santa Fe", nullptr}},
    {"NV", '7', 2, {"Reno", "Las Vegas", nullptr}},
    {"NY", '2', 10, {"Albany", "Rochester", "Buffalo"}},
    {"OH", '8', 8, {"Columbus", "Dayton", "Akron"}},
    {"OK", '5', 2, {"Tulsa", "Norman", nullptr}},
    {"OR", '7', 4, {"Portland", "Eugene", nullptr}},
    {"PA", '3', 8, {"Pittsburgh", "Lancaster", "Erie"}},
    {"RI", '1', 1, {"Providence", "Warwick", nullptr}},
    {"SC", '4', 3, {"Columbia", "Greenville", nullptr}},
    {"SD", '0', 1, {"Sioux Falls", "Rapid City", nullptr}},
    {"TN", '4', 4, {"Nashville", "Knoxville", nullptr}},
    {"TX", '5', 14, {"Austin", "Houston", "El Paso"}},
    {"UT", '7', 2, {"Salt Lake City", "Provo", nullptr}},
    {"VA", '4', 6, {"Richmond", "Roanoke", "Norfolk"}},
    {"VT", '1', 1, {"Burlington", "Montpelier", nullptr}},
    {"WA", '7', 6, {"Seattle", "Spokane", "Olympia"}},
    {"WI", '9', 4, {"Madison", "Green Bay", nullptr}},
    {"WV", '8', 1, {"Charleston", "Morgantown", nullptr}},
    {"WY", '7', 1, {"Cheyenne", "Casper", nullptr}},
};

// DX members: a call prefix with its location code and country. The codes
// are never US state codes, so they count for no WAS award.
struct cDxArea {
  const char* Prefix;
  const char* Spc;
  const char* Country;
  const char* City;
  int Weight;
  const char* LocalName;  // a name written with letters outside ASCII, or null
  char Region;            // N(orth America), E(urope), P(acific and Asia), A(frica)
};

const cDxArea DxAreas[] = {
    {"VE1", "NS", "Canada", "Halifax", 3, nullptr, 'N'},
    {"VE2", "QC", "Canada", "Montreal", 4, "Andr\xc3\xa9", 'N'},
    {"VE3", "ON", "Canada", "Ottawa", 10, nullptr, 'N'},
    {"VA3", "ON", "Canada", "Toronto", 5, nullptr, 'N'},
    {"VE4", "MB", "Canada", "Winnipeg", 2, nullptr, 'N'},
    {"VE5", "SK", "Canada", "Regina", 1, nullptr, 'N'},
    {"VE6", "AB", "Canada", "Calgary", 3, nullptr, 'N'},
    {"VE7", "BC", "Canada", "Vancouver", 4, nullptr, 'N'},
    {"VA7", "BC", "Canada", "Victoria", 2, nullptr, 'N'},
    {"DL1", "DEU", "Germany", "Hamburg", 4, "J\xc3\xbcrgen", 'E'},
    {"DK3", "DEU", "Germany", "Munich", 3, nullptr, 'E'},
    {"DJ5", "DEU", "Germany", "Cologne", 2, nullptr, 'E'},
    {"G3", "ENG", "England", "London", 3, nullptr, 'E'},
    {"G4", "ENG", "England", "Leeds", 3, nullptr, 'E'},
    {"M0", "ENG", "England", "York", 2, nullptr, 'E'},
    {"2E0", "ENG", "England", "Bristol", 1, nullptr, 'E'},
    {"I2", "ITA", "Italy", "Milan", 2, nullptr, 'E'},
    {"IK4", "ITA", "Italy", "Bologna", 2, nullptr, 'E'},
    {"F5", "FRA", "France", "Lyon", 2, "Fran\xc3\xa7ois", 'E'},
    {"F6", "FRA", "France", "Paris", 1, nullptr, 'E'},
    {"EA3", "ESP", "Spain", "Barcelona", 2, "Jos\xc3\xa9", 'E'},
    {"PA3", "NLD", "Netherlands", "Utrecht", 2, nullptr, 'E'},
    {"PD0", "NLD", "Netherlands", "Delft", 1, nullptr, 'E'},
    {"OK1", "CZE", "Czech Republic", "Prague", 2, "Ji\xc5\x99\xc3\xad", 'E'},
    {"OK2", "CZE", "Czech Republic", "Brno", 1, nullptr, 'E'},
    {"SM5", "SWE", "Sweden", "Uppsala", 2, "H\xc3\xa5kan", 'E'},
    {"JA1", "JPN", "Japan", "Tokyo", 2, nullptr, 'P'},
    {"JH3", "JPN", "Japan", "Osaka", 1, nullptr, 'P'},
    {"VK2", "AUS", "Australia", "Sydney", 1, nullptr, 'P'},
    {"VK3", "AUS", "Australia", "Melbourne", 1, nullptr, 'P'},
    {"ZL2", "NZL", "New Zealand", "Wellington", 1, nullptr, 'P'},
    {"ON4", "BEL", "Belgium", "Ghent", 1, nullptr, 'E'},
    {"OH2", "FIN", "Finland", "Helsinki", 1, nullptr, 'E'},
    {"LA9", "NOR", "Norway", "Bergen", 1, nullptr, 'E'},
    {"OZ1", "DNK", "Denmark", "Aarhus", 1, "S\xc3\xb8ren", 'E'},
    {"HA5", "HUN", "Hungary", "Budapest", 1, "G\xc3\xa1\x62or", 'E'},
    {"SP9", "POL", "Poland", "Krakow", 1, "\xc5\x81ukasz", 'E'},
    {"9A2", "HRV", "Croatia", "Zagreb", 1, nullptr, 'E'},
    {"3DA0", "SWZ", "Eswatini", "Mbabane", 1, nullptr, 'A'},
};

const char* const Names[] = {
    "Bob",       "Jim",       "John",      "Mike",        "Dave",      "Tom",         "Bill",
    "Steve",     "Rich",      "Dan",       "Mark",        "Paul",      "Joe",         "Gary",
    "Larry",     "Ed",        "Jerry",     "Ron",         "Don",       "Chuck",       "Ken",
    "Frank",     "George",    "Pete",      "Al",          "Art",       "Barry",       "Ben",
    "Carl",      "Chris",     "Doug",      "Earl",        "Fred",      "Glenn",       "Hank",
    "Jack",      "Jeff",      "Keith",     "Lee",         "Lou",       "Marv",        "Ned",
    "Norm",      "Phil",      "Ralph",     "Ray",         "Roger",     "Sam",         "Stan",
    "Ted",       "Vic",       "Walt",      "Wayne",       "Will",      "Mary",        "Sue",
    "Linda",     "Karen",     "Nancy",     "Carol",       "Ann",       "Betty",       "Joan",
    "Kathy",     "Liz",       "Pat",       "Jan",         "Deb",       "Jo",          "Kim",
    "Robert",    "James",     "Michael",   "William",     "Richard",   "Thomas",      "Charles",
    "Daniel",    "Matthew",   "Anthony",   "Donald",      "Kenneth",   "Timothy",     "Gregory",
    "Stephen",   "Jonathan",  "Nicholas",  "Christopher", "Alexander", "Bartholomew", "Maximilian",
    "Cornelius", "Jean-Paul", "Elizabeth", "Margaret",    "Stephanie", "Jacqueline",  "Hans",
    "Klaus",     "Pierre",    "Luigi",     "Jan-Erik",    "Kazu",      "Nigel",       "Ian",
    "Colin",     "Graham",    "Sven",      "Lars",        "Piet",      "Marco",       "Yuki",
};

const char* const Modes[] = {"SSB", "FT8", "RTTY", "FT4", "PSK31", "AM"};

// The club's calling frequencies (kHz) by band, the usual spots for CW
// contacts between members.
struct cBandPlan {
  int Band;
  int Weight;
  int Frequencies[2];
  int PhoneKHz;
};
const cBandPlan BandPlans[] = {
    {160, 3, {1813, 1813}, 1900},    {80, 10, {3530, 3550}, 3850},
    {40, 22, {7055, 7120}, 7200},    {30, 6, {10120, 10120}, 10136},
    {20, 28, {14050, 14114}, 14250}, {17, 7, {18080, 18080}, 18130},
    {15, 10, {21050, 21114}, 21300}, {12, 3, {24910, 24910}, 24950},
    {10, 9, {28050, 28114}, 28400},  {6, 2, {50090, 50090}, 50125},
};

const char* const Q5zStations[] = {"0",   "1",   "2",   "3",  "4",  "5",  "6",  "7",  "8", "9",
                                   "KH6", "KL7", "KP4", "AF", "AS", "EU", "NA", "OC", "SA"};

const char* const GridCentres[] = {"FN31", "FN20", "EN52", "EM73", "EL96", "DM79",
                                   "CM87", "CN85", "FN03", "EN91", "JO62", "JO51",
                                   "IO91", "JN48", "KO85", "PM95", "QF22", "GG87"};

const char* const BadGrids[] = {"FN4",     "FN42h", "ZZ42ab", "FN42 ",
                                " FN42hn", "",      "FNx2ab", "unknown"};

const tSimDay NoDay = 0;

int Years(tSimDay From, tSimDay To) { return To > From ? (To - From) / 365 : 0; }

char Letter(cSimRandom& R) { return static_cast<char>('A' + R.Below(26)); }

std::string Letters(cSimRandom& R, int Count) {
  std::string S;
  for (int I = 0; I < Count; ++I) S += Letter(R);
  return S;
}

// A US callsign of one of the usual shapes, in the given call area.
std::string UsCall(cSimRandom& R, char District, const char* State) {
  std::string Code = State;
  if (Code == "AK" || Code == "HI") {
    // KL7/KH6 style: one- or two-letter prefix with the area's number.
    std::string Prefix = std::string(1, "AKNW"[R.Below(4)]) + (Code == "AK" ? "L7" : "H6");
    return Prefix + Letters(R, R.Chance(0.5) ? 2 : 3);
  }
  std::string D(1, District);
  std::string One(1, "KNW"[R.Below(3)]);
  auto TwoLetterPrefix = [&]() {
    char First = "AKNW"[R.Below(4)];
    char Second = First == 'A' ? static_cast<char>('A' + R.Below(12)) : Letter(R);
    return std::string{First, Second};
  };
  switch (R.Weighted({10, 30, 5, 20, 35})) {
    case 0:  // 1x2
      return One + D + Letters(R, 2);
    case 1:  // 1x3
      return One + D + Letters(R, 3);
    case 2:  // 2x1
      return TwoLetterPrefix() + D + Letters(R, 1);
    case 3:  // 2x2
      return TwoLetterPrefix() + D + Letters(R, 2);
    default: {  // 2x3, K/N/W only
      std::string Prefix{"KNW"[R.Below(3)], Letter(R)};
      return Prefix + D + Letters(R, 3);
    }
  }
}

std::string DxCall(cSimRandom& R, const cDxArea& Area) {
  std::string Prefix = Area.Prefix;
  return Prefix + Letters(R, Prefix.size() >= 4 || R.Chance(0.3) ? 2 : 3);
}

const cState& FindState(std::string_view Code) {
  for (const cState& S : States)
    if (Code == S.Code) return S;
  return States[0];
}

bool IsAscii(std::string_view Text) {
  for (char C : Text)
    if (static_cast<unsigned char>(C) >= 0x80) return false;
  return true;
}

class cGenerator {
 public:
  explicit cGenerator(const cWorldOptions& Options) : O(Options) {
    W.Options = Options;
    for (const cState& S : States) StateWeights.push_back(S.Weight);
    for (const cDxArea& A : DxAreas) DxWeights.push_back(A.Weight);
    for (const cBandPlan& B : BandPlans) BandWeights.push_back(B.Weight);
  }

  cSimWorld Run() {
    Used.insert(O.UserCall);
    Used.insert("Q5Z");
    Used.insert("Q9VRA");
    MakeMembers();
    MakeFutureAwards();
    MakeSpotters();
    MakeQsos();
    return std::move(W);
  }

 private:
  // A callsign nobody in the club has had.
  template <typename F>
  std::string Unique(F Make) {
    for (int Try = 0;; ++Try) {
      std::string Call = Make();
      if (Try > 200) Call += std::to_string(Try);  // never reached in practice
      if (Used.insert(Call).second) return Call;
    }
  }

  void MakeMembers() {
    cSimRandom R(O.Seed, "members");
    const tSimDay Today = O.Today;
    Founding = std::min(DayFromDate({2006, 1, 2}), Today - 3650);
    TStart = DayFromDate({2007, 3, 1});
    SStart = DayFromDate({2013, 8, 1});
    const int N = std::max(O.Members, 1);

    // Join days: a rush in the club's first two years, then steady growth.
    std::vector<tSimDay> Joins(N);
    const int Span = Today - 1 - Founding;
    for (tSimDay& J : Joins)
      J = Founding + (R.Chance(0.2) ? static_cast<int>(R.Below(730))
                                    : static_cast<int>(R.Below(static_cast<uint64_t>(Span))));
    std::sort(Joins.begin(), Joins.end());

    // The user joined years ago, early enough to hold the Centurion award.
    size_t User = 0;
    {
      std::vector<size_t> Candidates;
      for (size_t I = N / 4; I < static_cast<size_t>(N) * 3 / 4 + 1 && I < Joins.size(); ++I)
        if (Joins[I] <= Today - 800) Candidates.push_back(I);
      if (Candidates.empty())
        for (size_t I = 0; I < Joins.size(); ++I)
          if (Joins[I] <= Today - 400) Candidates.push_back(I);
      if (!Candidates.empty()) User = R.Pick(Candidates);
    }

    W.Members.resize(N);
    for (int I = 0; I < N; ++I) {
      cSimMember& M = W.Members[I];
      M.Number = I + 1;
      M.Join = Joins[I];
      if (static_cast<size_t>(I) == User) {
        MakeUser(R, M);
        continue;
      }
      MakePerson(R, M);
      MakeAwards(R, M);
      MakeRosterAwards(R, M);
      // The level lists are plain ASCII, so their holders' names are too.
      if (M.C && !IsAscii(M.Name)) M.Name = R.Pick(Names);
    }
    W.User = User;
  }

  void MakePerson(cSimRandom& R, cSimMember& M) {
    M.Name = R.Pick(Names);
    if (R.Chance(0.87)) {
      const cState& S = States[R.Weighted(StateWeights)];
      M.Us = true;
      M.Spc = S.Code;
      M.Country = "USA";
      int Cities = S.Cities[2] ? 3 : 2;
      M.City = S.Cities[R.Below(Cities)];
      // Most members live in the call area of their callsign.
      char District = R.Chance(0.9) ? S.District : static_cast<char>('0' + R.Below(10));
      M.Call = Unique([&] { return UsCall(R, District, S.Code); });
      MakeOtherCalls(R, M, [&] { return UsCall(R, District, S.Code); });
    } else {
      const cDxArea& A = DxAreas[R.Weighted(DxWeights)];
      M.Spc = A.Spc;
      M.Country = A.Country;
      M.City = A.City;
      M.Call = Unique([&] { return DxCall(R, A); });
      MakeOtherCalls(R, M, [&] {
        // A DX member may also hold a US call.
        if (R.Chance(0.2)) return UsCall(R, static_cast<char>('0' + R.Below(10)), "XX");
        return DxCall(R, A);
      });
      if (A.LocalName && R.Chance(0.4)) M.Name = A.LocalName;
    }
  }

  template <typename F>
  void MakeOtherCalls(cSimRandom& R, cSimMember& M, F Make) {
    if (!R.Chance(0.12)) return;
    int Count = static_cast<int>(R.Weighted({70, 25, 5})) + 1;
    for (int I = 0; I < Count; ++I) M.OtherCalls.push_back(Unique(Make));
    const char* Separator = R.Pick({",", ",", ", ", ", ", " , "});
    for (size_t I = 0; I < M.OtherCalls.size(); ++I) {
      if (I) M.OtherCallsText += Separator;
      M.OtherCallsText += M.OtherCalls[I];
    }
    if (R.Chance(0.05)) M.OtherCallsText += ",";
  }

  void MakeUser(cSimRandom& R, cSimMember& M) {
    M.Call = O.UserCall;
    M.Name = "Pat";
    // A user whose callsign carries a DX prefix lives there; else in the US,
    // in the call area of the callsign.
    const cDxArea* Dx = nullptr;
    for (const cDxArea& A : DxAreas)
      if (M.Call.rfind(A.Prefix, 0) == 0 && M.Call.size() > std::string(A.Prefix).size()) Dx = &A;
    if (Dx) {
      M.Spc = Dx->Spc;
      M.Country = Dx->Country;
      M.City = Dx->City;
    } else {
      char District = '1';
      for (char C : M.Call)
        if (C >= '0' && C <= '9') {
          District = C;
          break;
        }
      std::vector<const cState*> InArea;
      for (const cState& S : States)
        if (S.District == District) InArea.push_back(&S);
      const cState* S = InArea.empty() || District == '1'
                            ? &FindState("MA")  // near the default grid FN42
                            : R.Pick(InArea);
      M.Us = true;
      M.Spc = S->Code;
      M.Country = "USA";
      M.City = S->Cities[0];
    }
    // A Centurion at the first level, nothing more.
    tSimDay Latest = O.Today - 30;
    if (Latest > M.Join + 120) {
      M.C = M.Join + 120 + static_cast<int>(R.Below(static_cast<uint64_t>(Latest - M.Join - 120)));
      M.CLevel = 1;
    }
  }

  // A day in [From, To], earlier days a bit likelier; NoDay when empty.
  tSimDay DayIn(cSimRandom& R, tSimDay From, tSimDay To) {
    if (To < From) return NoDay;
    double U = R.Unit();
    U *= std::sqrt(U);  // sqrt is exact to the last bit everywhere, pow is not
    return From + static_cast<int>(U * (To - From));
  }

  void MakeAwards(cSimRandom& R, cSimMember& M) {
    const tSimDay Last = O.Today - 1;
    int Age = O.Today - M.Join;
    if (Age < 90 || !R.Chance(std::min(0.75, Age / 365.0 * 0.10))) return;
    tSimDay C = DayIn(R, M.Join + 60, Last);
    if (C == NoDay) return;
    M.C = C;
    M.CLevel = 1 + static_cast<int>(R.Below(1 + Years(C, O.Today) / 2));
    if (!R.Chance(0.45)) return;
    tSimDay T = DayIn(R, std::max(C + 30, TStart), Last);
    if (T == NoDay) return;
    M.T = T;
    M.TLevel = std::min(7, 1 + static_cast<int>(R.Below(1 + Years(T, O.Today))));
    M.CLevel = std::max(M.CLevel, 2 + static_cast<int>(R.Below(4)));
    if (!R.Chance(0.3)) return;
    tSimDay Tx8 = DayIn(R, T + 60, Last);
    if (Tx8 == NoDay) return;
    M.Tx8 = Tx8;
    M.TLevel = 8 + static_cast<int>(R.Below(1 + Years(Tx8, O.Today) / 2));
    M.CLevel = std::max(M.CLevel, 5 + static_cast<int>(R.Below(6)));
    if (!R.Chance(0.6)) return;
    tSimDay S = DayIn(R, std::max(Tx8 + 30, SStart), Last);
    if (S == NoDay) return;
    M.S = S;
    M.SLevel = 1 + static_cast<int>(R.Below(1 + Years(S, O.Today) / 3));
    M.CLevel = std::max(M.CLevel, 8 + static_cast<int>(R.Below(8)));
  }

  void MakeRosterAwards(cSimRandom& R, cSimMember& M) {
    const tSimDay Last = O.Today - 1;
    int Age = O.Today - M.Join;
    if (Age > 120 && R.Chance(std::min(0.4, Age / 365.0 * 0.05))) {
      tSimDay Was = DayIn(R, M.Join + 90, Last);
      if (Was != NoDay) {
        M.Was = Was;
        M.WasLevel = 1 + static_cast<int>(R.Below(1 + Years(Was, O.Today) / 3));
        if (R.Chance(0.5)) {
          tSimDay D = DayIn(R, std::max(Was + 30, DayFromDate({2011, 6, 12})), Last);
          if (D != NoDay) {
            M.WasC = D;
            M.WasCLevel = 1 + static_cast<int>(R.Below(1 + Years(D, O.Today) / 4));
            if (R.Chance(0.4)) {
              tSimDay E = DayIn(R, std::max(D + 30, DayFromDate({2016, 2, 1})), Last);
              if (E != NoDay) {
                M.WasT = E;
                M.WasTLevel = 1 + static_cast<int>(R.Below(2));
                if (R.Chance(0.4)) {
                  tSimDay F = DayIn(R, E + 30, Last);
                  if (F != NoDay) {
                    M.WasS = F;
                    M.WasSLevel = 1;
                  }
                }
              }
            }
          }
        }
      }
    }
    if (Age > 120 && R.Chance(std::min(0.35, Age / 365.0 * 0.05))) {
      tSimDay P = DayIn(R, std::max(M.Join + 60, DayFromDate({2013, 1, 1})), Last);
      if (P != NoDay) {
        M.Pfx = P;
        M.PfxLevel = std::min(20, 1 + static_cast<int>(R.Below(1 + Years(P, O.Today) * 3 / 2)));
        M.PfxPoints = M.PfxLevel * 500000LL + static_cast<long long>(R.Below(500000));
      }
    }
  }

  // A few awards that take effect in the next days: the club publishes new
  // holders before their date.
  void MakeFutureAwards() {
    cSimRandom R(O.Seed, "future");
    const int Count = 4 + O.Members / 5000;
    const int N = static_cast<int>(W.Members.size());
    for (int K = 0, Tries = 0; K < Count && Tries < 50 * Count && N > 1; ++Tries) {
      cSimMember& M = W.Members[R.Below(N)];
      if (M.Call == O.UserCall) continue;
      tSimDay Day = O.Today + R.Between(1, 3);
      bool Done = false;
      switch (K % 4) {
        case 0:  // a brand-new Centurion
          if (!M.C && O.Today - M.Join >= 90 && IsAscii(M.Name)) {
            M.C = Day;
            M.CLevel = 1;
            Done = true;
          }
          break;
        case 1:  // a brand-new Tribune
          if (M.C && !M.T && *M.C < O.Today - 30 && *M.C >= TStart) {
            M.T = Day;
            M.TLevel = 1;
            M.CLevel = std::max(M.CLevel, 2);
            Done = true;
          }
          break;
        case 2:  // a Tribune reaching x8
          if (M.T && !M.Tx8 && *M.T < O.Today - 60) {
            M.Tx8 = Day;
            M.TLevel = 8;
            M.CLevel = std::max(M.CLevel, 5);
            Done = true;
          }
          break;
        case 3:  // a brand-new Senator
          if (M.Tx8 && !M.S && *M.Tx8 < O.Today - 30) {
            M.S = Day;
            M.SLevel = 1;
            Done = true;
          }
          break;
      }
      if (Done) ++K;
    }
  }

  // The four-character square moved by whole squares.
  static std::string MoveSquare(const std::string& Square, int East, int North) {
    int Lon = (Square[0] - 'A') * 10 + (Square[2] - '0') + East;
    int Lat = (Square[1] - 'A') * 10 + (Square[3] - '0') + North;
    Lon = std::clamp(Lon, 0, 179);
    Lat = std::clamp(Lat, 0, 179);
    return std::string{static_cast<char>('A' + Lon / 10), static_cast<char>('A' + Lat / 10),
                       static_cast<char>('0' + Lon % 10), static_cast<char>('0' + Lat % 10)};
  }

  // North America for the fields C to F, Europe for I to K, the Pacific
  // for P and Q; anywhere for the rest.
  std::string SpotterCall(cSimRandom& R, char Field) {
    char Region = Field >= 'C' && Field <= 'F'   ? 'N'
                  : Field >= 'I' && Field <= 'K' ? 'E'
                  : Field == 'P' || Field == 'Q' ? 'P'
                                                 : '?';
    if (Region == 'N' && R.Chance(0.85)) {
      const cState& St = States[R.Weighted(StateWeights)];
      return UsCall(R, St.District, St.Code);
    }
    if (Region == '?' && R.Chance(0.5)) {
      const cState& St = States[R.Weighted(StateWeights)];
      return UsCall(R, St.District, St.Code);
    }
    for (;;) {
      const cDxArea& A = DxAreas[R.Weighted(DxWeights)];
      if (Region == '?' || A.Region == Region) return DxCall(R, A);
    }
  }

  void MakeSpotters() {
    cSimRandom R(O.Seed, "spotters");
    std::string Home;
    for (size_t I = 0; I < 4; ++I)
      Home += static_cast<char>(I < 2 ? (O.Grid[I] & ~0x20) : O.Grid[I]);
    std::vector<std::string> Centres(std::begin(GridCentres), std::end(GridCentres));
    R.Shuffle(Centres);
    Centres.resize(6);

    std::unordered_set<std::string> Calls;
    const int Count = 280 + static_cast<int>(R.Below(80));
    for (int I = 0; I < Count; ++I) {
      cSimSpotter S;
      double Kind = R.Unit();
      std::string Square;
      if (Kind < 0.07) {
        S.Grid = "XX88LL";  // the page's value for a station without a location
      } else if (Kind < 0.09) {
        S.Grid = R.Pick(BadGrids);
      } else {
        Square = R.Chance(0.18) ? MoveSquare(Home, R.Between(-1, 1), R.Between(-1, 1))
                                : MoveSquare(R.Pick(Centres), R.Between(-1, 1), R.Between(-1, 1));
        double Form = R.Unit();
        if (Form < 0.10) {
          S.Grid = Square;
        } else {
          std::string Sub{static_cast<char>('a' + R.Below(24)),
                          static_cast<char>('a' + R.Below(24))};
          if (Form < 0.25)
            Sub = {static_cast<char>(Sub[0] & ~0x20), static_cast<char>(Sub[1] & ~0x20)};
          S.Grid = Square + Sub;
        }
      }
      // A callsign of the part of the world the station is in.
      for (;;) {
        std::string Call = SpotterCall(R, Square.empty() ? '?' : Square[0]);
        if (R.Chance(0.15)) Call += "-" + std::to_string(R.Between(1, 3));
        if (Calls.insert(Call).second) {
          S.Call = Call;
          break;
        }
      }
      static const int AllBands[] = {160, 80, 40, 30, 20, 17, 15, 12, 10, 6};
      for (int B : AllBands)
        if (R.Chance(B == 40 || B == 20 ? 0.9 : 0.45)) S.Bands.push_back(B);
      if (S.Bands.empty()) S.Bands.push_back(20);
      S.Online24h = R.Chance(0.92);
      W.Spotters.push_back(std::move(S));
    }
    // The page lists the stations heard in the last day first; the others
    // follow and are not read.
    std::stable_partition(W.Spotters.begin(), W.Spotters.end(),
                          [](const cSimSpotter& S) { return S.Online24h; });
    // A station listed twice: the later row carries its new location.
    size_t Online = 0;
    while (Online < W.Spotters.size() && W.Spotters[Online].Online24h) ++Online;
    if (Online > 10) {
      cSimSpotter Again = W.Spotters[R.Below(Online / 2)];
      Again.Grid = MoveSquare(Home, 1, 0) + "mm";
      W.Spotters.insert(W.Spotters.begin() + static_cast<long>(Online), Again);
    }
  }

  // A frequency text in MHz near one of the club's calling frequencies.
  std::string CwFrequency(cSimRandom& R, const cBandPlan& Plan) {
    double KHz = Plan.Frequencies[R.Below(2)] + R.Between(-30, 30) / 10.0;
    if (R.Chance(0.15)) KHz = Plan.Frequencies[0] - 20 + R.Between(0, 400) / 10.0;
    switch (R.Below(3)) {
      case 0:
        return fmt::format("{:.3f}", KHz / 1000);
      case 1:
        return fmt::format("{:.4f}", KHz / 1000);
      default:
        return fmt::format("{:.5f}", KHz / 1000);
    }
  }

  void MakeQsos() {
    cSimRandom R(O.Seed, "log");
    if (O.Qsos <= 0) return;
    const cSimMember& User = W.Members[W.User];
    const tSimDay Today = O.Today;
    const tSimDay LogStart = std::max(Founding, User.Join - 700);

    // Some members are worked again and again, most now and then.
    std::vector<int> Favourites;
    for (int I = 0; I < 20 && !W.Members.empty(); ++I)
      Favourites.push_back(static_cast<int>(R.Below(W.Members.size())));

    const int Malformed = O.BadRecords >= 0 ? std::min(O.BadRecords, O.Qsos)
                          : O.Qsos >= 20 ? std::max(2, O.Qsos / 200)
                                         : 0;
    cSimDate Now = DateFromDay(Today);
    const tSimDay EventStart = DayFromDate({Now.Year, 1, 2});
    const int EventDays = std::min(30, Today - EventStart);  // days of January so far
    const int Event = EventDays > 0 && O.Qsos >= 20 ? std::max(3, O.Qsos / 100) : 0;

    std::vector<cSimQso> Log;
    std::vector<std::string> Others;  // non-member calls worked so far
    for (int I = 0; I < O.Qsos - Malformed; ++I) {
      cSimQso Q;
      Q.Seconds = static_cast<int>(R.Below(86400));
      Q.TimeWithSeconds = R.Chance(0.6);
      const cBandPlan& Plan = BandPlans[R.Weighted(BandWeights)];
      Q.Band = Plan.Band;
      if (I < Event) {
        // A special-event station, operated by a member; the comment names
        // the station.
        Q.Member = static_cast<int>(R.Below(W.Members.size()));
        if (static_cast<size_t>(Q.Member) == W.User) Q.Member = (Q.Member + 1) % W.Members.size();
        Q.Call = W.Members[Q.Member].Call;
        Q.Day = EventStart + static_cast<int>(R.Below(static_cast<uint64_t>(EventDays)));
        Q.Mode = "CW";
        Q.Freq = CwFrequency(R, Plan);
        std::string Station = R.Pick(Q5zStations);
        switch (R.Below(4)) {
          case 0:
            Q.Comment = "Q5Z/" + Station + " special event";
            break;
          case 1:
            Q.Comment = "q5z-" + Station;
            break;
          case 2:
            Q.Comment = "Worked Q5Z/" + Station + " op " + W.Members[Q.Member].Name;
            break;
          default:
            Q.Comment = "QVRA event Q5Z-" + Station + " 599";
            break;
        }
        if (W.Members[Q.Member].Us) Q.State = W.Members[Q.Member].Spc;
        // Now and then the station itself is logged instead of its operator.
        if (I == 0 && Event >= 5) Q.Call = "Q5Z/" + Station;
        if (I == 1 && Event >= 5) Q.Call = "Q5Z";
        if (I < 2 && Event >= 5) Q.Member = -1;
        Log.push_back(std::move(Q));
        continue;
      }
      bool Member = R.Chance(0.8);
      if (Member) {
        int Index =
            R.Chance(0.25) ? R.Pick(Favourites) : static_cast<int>(R.Below(W.Members.size()));
        if (static_cast<size_t>(Index) == W.User) Index = (Index + 1) % W.Members.size();
        if (static_cast<size_t>(Index) != W.User) Q.Member = Index;  // else a club of one
      }
      if (Q.Member >= 0) {
        const cSimMember& M = W.Members[Q.Member];
        // Mostly after the member joined; now and then before.
        tSimDay From = R.Chance(0.93) ? std::max(M.Join, LogStart) : LogStart;
        Q.Day = From + static_cast<int>(R.Below(static_cast<uint64_t>(std::max(1, Today - From))));
        double Form = R.Unit();
        if (Form < 0.85 || M.OtherCalls.empty())
          Q.Call = M.Call;
        else
          Q.Call = R.Pick(M.OtherCalls);
        if (R.Chance(0.05)) {
          switch (R.Below(4)) {
            case 0:
              Q.Call += "/P";
              break;
            case 1:
              Q.Call += "/" + std::to_string(R.Below(10));
              break;
            case 2:
              Q.Call += "/QRP";
              break;
            default:
              Q.Call = "VE3/" + Q.Call;
              break;
          }
        }
        if (M.Us ? R.Chance(0.85) : (M.Country == "Canada" && R.Chance(0.5))) Q.State = M.Spc;
      } else {
        if (!Others.empty() && R.Chance(0.3)) Q.Call = R.Pick(Others);  // worked again
        if (Q.Call.empty()) {
          for (;;) {
            const cState& S = States[R.Weighted(StateWeights)];
            std::string Call = R.Chance(0.7) ? UsCall(R, S.District, S.Code)
                                             : DxCall(R, DxAreas[R.Weighted(DxWeights)]);
            if (!Used.count(Call)) {
              Q.Call = Call;
              if (Call[0] == 'K' || Call[0] == 'N' || Call[0] == 'W' || Call[0] == 'A')
                if (R.Chance(0.6)) Q.State = S.Code;
              break;
            }
          }
          Others.push_back(Q.Call);
        }
        Q.Day = LogStart +
                static_cast<int>(R.Below(static_cast<uint64_t>(std::max(1, Today - LogStart))));
      }
      double ModeRoll = R.Unit();
      if (ModeRoll < 0.84) {
        Q.Mode = "CW";
        if (R.Chance(0.9)) Q.Freq = CwFrequency(R, Plan);
      } else if (ModeRoll < 0.99) {
        Q.Mode = R.Pick(Modes);
        if (R.Chance(0.9))
          Q.Freq = fmt::format("{:.3f}", (Plan.PhoneKHz + R.Between(0, 40)) / 1000.0);
      } else {
        Q.Mode = "cw";  // some loggers write modes in lower case
        Q.Freq = CwFrequency(R, Plan);
      }
      if (R.Chance(0.25)) {
        static const char* const Comments[] = {"nice fist",
                                               "QVRA sprint",
                                               "tnx QSO",
                                               "fb signal",
                                               "rig: K3 pwr <5W",
                                               "first QSO",
                                               "QSB",
                                               "sked via the Sked Page",
                                               "599 both ways",
                                               "CW ops",
                                               "ragchew 30 min",
                                               "QRM <3 dB"};
        Q.Comment = R.Pick(Comments);
        if (Q.Member >= 0 && R.Chance(0.3))
          Q.Comment =
              fmt::format("QVRA {} {}", W.Members[Q.Member].Number, W.Members[Q.Member].Name);
      }
      Log.push_back(std::move(Q));
    }
    // Records whose CALL or QSO_DATE got lost, in their place by date.
    for (int I = 0; I < Malformed; ++I) {
      cSimQso Q;
      Q.Day = LogStart +
              static_cast<int>(R.Below(static_cast<uint64_t>(std::max(1, Today - LogStart))));
      Q.Seconds = static_cast<int>(R.Below(86400));
      Q.Mode = "CW";
      const cBandPlan& Plan = BandPlans[R.Weighted(BandWeights)];
      Q.Band = Plan.Band;
      Q.Freq = CwFrequency(R, Plan);
      if (I % 2 == 0) {
        Q.Call = "";  // no CALL
      } else {
        Q.Call = W.Members[R.Below(W.Members.size())].Call;
        Q.HasDate = false;
      }
      Log.push_back(std::move(Q));
    }
    // A logger writes contacts as they are made.
    std::stable_sort(Log.begin(), Log.end(), [](const cSimQso& A, const cSimQso& B) {
      return A.Day != B.Day ? A.Day < B.Day : A.Seconds < B.Seconds;
    });
    W.Qsos = std::move(Log);
  }

  const cWorldOptions& O;
  cSimWorld W;
  std::unordered_set<std::string> Used;
  std::vector<int> StateWeights, DxWeights, BandWeights;
  tSimDay Founding = 0, TStart = 0, SStart = 0;
};

}  // namespace

cSimWorld GenerateWorld(const cWorldOptions& Options) { return cGenerator(Options).Run(); }
