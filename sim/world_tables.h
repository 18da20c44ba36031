/*
 * Holds the fixed data that the generator turns into members, spotters and contacts. Rows of the
 * weighted tables are reached by an index drawn from a separate weight vector, so that vector must
 * match its table in order and length. The other lists are picked from directly. A member's row
 * supplies both the callsign and the location, which keeps the two consistent. Adding, removing or
 * moving rows can change the world that a given seed produces.
 */
#pragma once

// The tables the world generator draws from: US states, DX areas, names,
// modes, the club's calling frequencies, the special-event station's
// suffixes, the spotters' grid squares.

namespace simgen {

// One US state. Besides members, it serves spotters and non-member calls, which use its District
// and Code but not its cities.
struct cState {
  const char* Code;
  // A character, not a number, because MakeUser compares it with the first digit found in the
  // user's callsign.
  char District;  // call area digit
  // A relative share: with 20 against 1, CA should come up about twenty times as often as AK.
  int Weight;     // how many members live there, roughly
  // The first two are required and the third may be null. MakePerson tests just the third to
  // choose between 2 and 3 cities, and MakeUser takes the first.
  const char* Cities[3];
};

// FindState falls back to the first row for an unknown code. Each digit from 0 to 9 has at least
// one state, so MakeUser finds a candidate for whatever digit the callsign has.
inline const cState States[] = {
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
  // Includes the call area digit. MakeUser matches it against the start of the user's callsign, so
  // a call that begins with DL1 places the user in Hamburg. No prefix here is the beginning of
  // another, so at most one row matches.
  const char* Prefix;
  // Rows may share a code, as VE3 and VA3 do with ON.
  const char* Spc;
  // MakeQsos compares this with the literal "Canada" to decide whether a province is logged, so
  // the spelling must stay the same in both places.
  const char* Country;
  const char* City;
  int Weight;
  // UTF-8 bytes. It replaces the drawn name for some members of the area, but MakeMembers swaps it
  // for one from Names if the member holds a Centurion award.
  const char* LocalName;  // a name written with letters outside ASCII, or null
  // SpotterCall draws again until the region fits, so N, E and P each need at least one row that
  // can be drawn, or its loop would not end. It does not ask for A, whose row comes up when any
  // region will do.
  char Region;            // N(orth America), E(urope), P(acific and Asia), A(frica)
};

// The b in the Hungarian name is written as \x62 because a hex escape takes in every hex digit
// that follows; a plain b would become part of the escape before it.
inline const cDxArea DxAreas[] = {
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

// Keep these plain ASCII: MakeMembers takes a replacement for a non-ASCII name from here and does
// not check it again.
inline const char* const Names[] = {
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

// CW is absent because MakeQsos rolls for it separately. These six share about 15 percent of the
// ordinary contacts, evenly.
inline const char* const Modes[] = {"SSB", "FT8", "RTTY", "FT4", "PSK31", "AM"};

// The club's calling frequencies (kHz) by band, the usual spots for CW
// contacts between members.
struct cBandPlan {
  // Wavelength in metres, copied to the contact as its band.
  int Band;
  // The weights add up to 100, so each reads as a percentage: 28 for 20 m.
  int Weight;
  // CwFrequency draws index 0 or 1, so a band with a single calling frequency repeats it. The
  // first is also the centre of the wider spread.
  int Frequencies[2];
  // Lower end for contacts in the modes other than CW, which add 0 to 40 kHz: 14.250 to 14.290 MHz
  // on 20 m.
  int PhoneKHz;
};
inline const cBandPlan BandPlans[] = {
    {160, 3, {1813, 1813}, 1900},    {80, 10, {3530, 3550}, 3850},
    {40, 22, {7055, 7120}, 7200},    {30, 6, {10120, 10120}, 10136},
    {20, 28, {14050, 14114}, 14250}, {17, 7, {18080, 18080}, 18130},
    {15, 10, {21050, 21114}, 21300}, {12, 3, {24910, 24910}, 24950},
    {10, 9, {28050, 28114}, 28400},  {6, 2, {50090, 50090}, 50125},
};

// Call area digits, three longer prefixes and the continents, kept as text since they are appended
// to "Q5Z/" or "Q5Z-".
inline const char* const Q5zStations[] = {"0",   "1",   "2",   "3",  "4",  "5",  "6",  "7",  "8", "9",
                                   "KH6", "KL7", "KP4", "AF", "AS", "EU", "NA", "OC", "SA"};

// MakeSpotters shuffles a copy and keeps six, so at least six are needed. Each must be two letters
// and two digits, as MoveSquare does arithmetic on the characters: EN91 moved one square east
// becomes FN01. The first letter also selects the region of the callsign; G, as in GG87, allows
// any.
inline const char* const GridCentres[] = {"FN31", "FN20", "EN52", "EM73", "EL96", "DM79",
                                   "CM87", "CN85", "FN03", "EN91", "JO62", "JO51",
                                   "IO91", "JN48", "KO85", "PM95", "QF22", "GG87"};

// Given unchanged to about 2 percent of the spotters. They include wrong lengths, stray blanks, a
// letter where a digit belongs and field letters beyond R. Such a station has no square, so its
// callsign may come from anywhere.
inline const char* const BadGrids[] = {"FN4",     "FN42h", "ZZ42ab", "FN42 ",
                                " FN42hn", "",      "FNx2ab", "unknown"};

}  // namespace simgen
