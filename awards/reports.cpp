// What the user sees of the tallies: the award files, the special-event
// table, the progress report and the application hints.


#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "awards/award_util.h"
#include "awards/qso.h"
#include "base/console.h"
#include "base/context.h"
#include "base/fastdatetime.h"
#include "base/file_util.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/qvra.h"

namespace {

const char* const AwardFolder = "QSOs";
const char* const AwardCodes[] = {"C", "T", "S", "WAS", "WAS-C", "WAS-T", "WAS-S", "P", "BRAG"};

std::string AwardFile(const std::string& Callsign, std::string_view Code) {
  return fmt::format("{}/{}-{}.txt", AwardFolder, Callsign, Code);
}

// A text of the club's data or of the log, without control characters: the
// line ends of an award file are its own. Widths count characters, not
// bytes, since names come as UTF-8.
std::string_view Printable(std::string_view Text, std::string& Storage) {
  for (char C : Text) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (U < 32 || U == 127 || U == 0xC2) {
      Storage = WithoutControls(Text);
      return Storage;
    }
  }
  return Text;
}

void AppendText(std::string& Out, std::string_view Text) {
  std::string Storage;
  Out.append(Printable(Text, Storage));
}

// Text filled with spaces on the right to Width characters; cut to its
// first Longest characters, and otherwise never.
void AppendLeft(std::string& Out, std::string_view Text, size_t Width,
                size_t Longest = std::string_view::npos) {
  std::string Storage;
  std::string_view Kept = FirstCharacters(Printable(Text, Storage), Longest);
  Out.append(Kept);
  for (size_t N = CharacterCount(Kept); N < Width; ++N) Out.push_back(' ');
}

// YYYY-MM-DD from the first eight characters of a date text.
void AppendDate(std::string& Out, std::string_view Date) {
  // substr throws when it starts beyond the end, so a part that is not there becomes empty:
  // "202401" gives "2024-01-" and an empty date gives "--".
  auto Part = [&](size_t From, size_t Len) {
    return From < Date.size() ? Date.substr(From, Len) : std::string_view();
  };
  Out.append(Part(0, 4)).append("-").append(Part(4, 2)).append("-").append(Part(6, 2));
}

// Rows in the order of their date text, then of a second text: the dates
// are compared as numbers (cTextKey), the second text only between equal
// dates.
template <typename tRow, typename tSecond>
std::vector<const tRow*> ByDateThen(const cTextMap<tRow>& Map,
                                    tSecond Second) {
  // The key is made once for each row instead of at each comparison of the sort.
  struct cEntry {
    cTextKey Key;
    const tRow* Row;
  };
  std::vector<cEntry> Entries;
  Entries.reserve(Map.size());
  for (const auto& Item : Map) Entries.push_back({cTextKey(Item.second.QsoDate), &Item.second});
  std::sort(Entries.begin(), Entries.end(), [&](const cEntry& A, const cEntry& B) {
    // Compare gets the texts as well as the keys, and zero from it brings in the second text. That
    // one is compared as text, so "1000" comes before "999".
    int C = cTextKey::Compare(A.Key, A.Row->QsoDate, B.Key, B.Row->QsoDate);
    return C != 0 ? C < 0 : Second(*A.Row) < Second(*B.Row);
  });
  // The pointers lead into Map and hold only as long as its entries do.
  std::vector<const tRow*> Rows;
  Rows.reserve(Entries.size());
  for (const cEntry& E : Entries) Rows.push_back(E.Row);
  return Rows;
}

// The award's entries in date order, then in callsign order. The tally
// lists them in date order already (unless contacts were added out of
// order): then only the entries of one date need putting in callsign
// order.
std::string AwardCTS(const std::vector<AwardContact>& Table) {
  auto ByDate = [](const AwardContact* A, const AwardContact* B) {
    return A->QsoDate < B->QsoDate;
  };
  std::vector<const AwardContact*> Rows;
  Rows.reserve(Table.size());
  for (const AwardContact& Contact : Table) Rows.push_back(&Contact);
  if (!std::is_sorted(Rows.begin(), Rows.end(), ByDate)) std::sort(Rows.begin(), Rows.end(), ByDate);
  for (size_t From = 0; From < Rows.size();) {
    size_t To = From + 1;
    while (To < Rows.size() && Rows[To]->QsoDate == Rows[From]->QsoDate) ++To;
    if (To - From > 1)
      std::sort(Rows.begin() + static_cast<std::ptrdiff_t>(From),
                Rows.begin() + static_cast<std::ptrdiff_t>(To),
                [](const AwardContact* A, const AwardContact* B) {
                  return A->MainCallSign < B->MainCallSign;
                });
    From = To;
  }
  std::string Out;
  Out.reserve(Rows.size() * 32);
  size_t Sequence = 0;
  for (const AwardContact* Row : Rows) {
    AppendLeft(Out, std::to_string(++Sequence), 4);
    Out.append("  ");
    AppendDate(Out, Row->QsoDate);
    Out.append("   ");
    AppendText(Out, Row->MainCallSign);
    Out.push_back('\n');
  }
  return Out;
}

std::string AwardWAS(const cTextMap<StateContact>& Map,
                     const std::vector<std::string>& States) {
  std::string Out;
  // The list of states leads, not the map: a state not yet worked still gets its line, with the
  // name alone, and the file keeps the order of the settings.
  for (const std::string& State : States) {
    Out.append(State);
    auto It = Map.find(State);
    if (It != Map.end()) {
      Out.append("    ");
      AppendLeft(Out, It->second.QsoCallSign, 12);
      Out.append("  ");
      AppendDate(Out, It->second.QsoDate);
    }
    Out.push_back('\n');
  }
  return Out;
}

std::string AwardP(const std::map<std::string, PrefixContact, std::less<>>& Map) {
  std::string Out;
  size_t Sequence = 0;
  long long Total = 0;
  for (const auto& [Prefix, Row] : Map) {
    Total += Row.iMemberNumber;
    Out.append(fmt::format("{:>4} {:>8} ", ++Sequence, Row.iMemberNumber));
    AppendLeft(Out, Row.FirstName, 10, 10);
    Out.push_back(' ');
    AppendLeft(Out, Row.Prefix, 6);
    Out.append(fmt::format(" {:>12}\n", WithCommas(Total)));
  }
  return Out;
}

std::string TrackBRAG(const cTextMap<BragContact>& Map) {
  std::vector<const BragContact*> Rows = ByDateThen(
      Map, [](const BragContact& R) -> std::string_view { return R.TheirMemberNumber; });
  std::string Out;
  size_t Sequence = 0;
  for (const BragContact* Row : Rows) {
    AppendLeft(Out, std::to_string(++Sequence), 4);
    Out.push_back(' ');
    AppendDate(Out, Row->QsoDate);
    Out.append("  ");
    AppendLeft(Out, Row->TheirMemberNumber, 6);
    Out.append("  ");
    AppendText(Out, Row->MainCallSign);
    Out.append("  ");
    Out.append(fmt::format("{:.3f}\n", Row->QsoFreq / 1000));
  }
  return Out;
}

// These numbers are both the column headings and the keys looked up in ContactsForQ5Z, so they
// must be the metre values the tally stores.
const std::array<int, 10> Q5Z_Bands = {160, 80, 40, 30, 20, 17, 15, 12, 10, 6};
// The texts must match the suffixes the tally uses as keys; a suffix not listed here is not
// printed. The count in the type has to follow the list: set too high, it leaves null pointers at
// the end, which the lookup by text cannot take.
const std::array<const char*, 19> Q5Z_Stations = {"0",   "1",   "2",   "3",  "4",  "5",  "6",
                                                  "7",   "8",   "9",   "KH6", "KL7", "KP4", "AF",
                                                  "AS",  "EU",  "NA",  "OC", "SA"};

}  // namespace

std::vector<std::string> AwardFiles(const std::string& Callsign) {
  std::vector<std::string> Paths;
  for (const char* Code : AwardCodes) Paths.push_back(AwardFile(Callsign, Code));
  return Paths;
}

bool cQSO::MakeAwardFolder() {
  if (MakeFolderOrSay(Ctx.Out, AwardFolder)) return true;
  // None of them can be written now: all are tried again at the next check.
  for (const char* Code : AwardCodes) UnwrittenAwardFiles.insert(Code);
  return false;
}

std::string cQSO::AwardFileText(const std::string& Code) const {
  const cSettings& S = Ctx.Settings;
  if (Code == "C") return AwardCTS(ContactsForC);
  if (Code == "T") return AwardCTS(ContactsForT);
  if (Code == "S") return AwardCTS(ContactsForS);
  if (Code == "WAS") return AwardWAS(ContactsForWAS, S.US_STATES);
  if (Code == "WAS-C") return AwardWAS(ContactsForWAS_C, S.US_STATES);
  if (Code == "WAS-T") return AwardWAS(ContactsForWAS_T, S.US_STATES);
  if (Code == "WAS-S") return AwardWAS(ContactsForWAS_S, S.US_STATES);
  if (Code == "P") return AwardP(ContactsForP);
  return TrackBRAG(Brag);
}

void cQSO::WriteAwardFile(const char* Code, const std::string& Text) {
  // Written beside the old file and put in its place whole: a write that
  // fails on the way (a full disk) leaves the old list, not a mix of both.
  if (ReplaceOrSay(Ctx.Out, AwardFile(Ctx.Settings.MY_CALLSIGN, Code), Text))
    UnwrittenAwardFiles.erase(Code);
  else
    UnwrittenAwardFiles.insert(Code);
}

void cQSO::WriteUnwrittenAwardFiles() {
  if (UnwrittenAwardFiles.empty()) return;
  // Each failure was said when the file was last written: the tries until
  // it works say nothing.
  std::ostringstream Quiet;
  if (!MakeFolderOrSay(Quiet, AwardFolder)) return;
  for (auto It = UnwrittenAwardFiles.begin(); It != UnwrittenAwardFiles.end();) {
    if (ReplaceOrSay(Quiet, AwardFile(Ctx.Settings.MY_CALLSIGN, *It), AwardFileText(*It)))
      It = UnwrittenAwardFiles.erase(It);
    else
      ++It;
  }
}

void cQSO::WriteCenturionFile() { WriteAwardFile("C", AwardFileText("C")); }

void cQSO::WriteOtherAwardFiles() {
  for (const char* Code : AwardCodes)
    if (std::strcmp(Code, "C") != 0) WriteAwardFile(Code, AwardFileText(Code));
}

void cQSO::PrintQ5Z_Contacts() {
  Say(Ctx.Out);
  Say(Ctx.Out, fmt::format("Q5Z {}", Ctx.Settings.Q5Z_YEAR));
  Say(Ctx.Out, "========");
  std::string Header = fmt::format("{:<8}|", "Station");
  // A heading is 7 characters and a bar. A cell below is a space, 6 characters and a bar, so both
  // are 8 wide and line up; a callsign of more than 6 characters widens its row.
  for (int Band : Q5Z_Bands) Header += fmt::format("{:^7}|", fmt::format("{}m", Band));
  Say(Ctx.Out, Header);
  for (const char* Station : Q5Z_Stations) {
    // PrintStation: one row; PrintBand: one cell of it.
    std::string Row = fmt::format("{:<8}|", fmt::format("Q5Z/{}", Station));
    // Looked up with find, since operator[] would add an empty station to the tally for each row
    // printed.
    auto Worked = ContactsForQ5Z.find(Station);
    for (int Band : Q5Z_Bands) {
      // Stays null when the station or the band was not worked, and the cell is then left blank.
      const std::string* CallSign = nullptr;
      if (Worked != ContactsForQ5Z.end()) {
        auto Cell = Worked->second.find(Band);
        if (Cell != Worked->second.end()) CallSign = &Cell->second;
      }
      Row.push_back(' ');
      AppendLeft(Row, CallSign ? std::string_view(*CallSign) : std::string_view(), 6);
      Row.push_back('|');
    }
    Say(Ctx.Out, Row);
  }
}

void cQSO::AddRemaining(std::vector<cGoalProgress>& Items, const std::string& Class,
                        long long Total) const {
  // The goal of an award's levels (CXN) counts towards them as the award's
  // own goal does.
  if (!Contains(Ctx.Settings.GOALS, Class) && !Contains(Ctx.Settings.GOALS, Class + "XN")) return;
  auto [Remaining, X_Factor] = CalculateNumerics(Ctx.Settings.Levels, Class, Total);
  cGoalProgress& Item = Items.emplace_back();
  Item.Code = Class;
  Item.Total = Total;
  Item.Remaining = Remaining;
  Item.Next = AbbreviateClass(Class, X_Factor);
  Item.Line = fmt::format("Total worked towards {}: {}, only need {} more for {}.", Class,
                          WithCommas(Total), WithCommas(Remaining), Item.Next);
}

void cQSO::AddRemainingStates(std::vector<cGoalProgress>& Items, const std::string& Code,
                              const cTextMap<StateContact>& Map) const {
  const std::vector<std::string>& States = Ctx.Settings.US_STATES;
  cGoalProgress& Item = Items.emplace_back();
  Item.Code = Code;
  Item.Total = static_cast<long long>(Map.size());
  Item.Of = static_cast<long long>(States.size());
  std::string Need;
  // Comparing the sizes is enough as long as the map's keys all come from US_STATES, which a tally
  // has to ensure. Remaining and MissingStates then keep their defaults, 0 and empty.
  if (Map.size() == States.size()) {
    Need = "none needed";
  } else {
    for (const std::string& State : States)
      if (!Map.count(State)) Item.MissingStates.push_back(State);
    Item.Remaining = static_cast<long long>(Item.MissingStates.size());
    // Up to 14 missing states are named in the line; 15 give "only need 15 more". MissingStates
    // holds them all either way.
    Need = Item.MissingStates.size() > 14
               ? fmt::format("only need {} more", Item.MissingStates.size())
               : "only need " + Join(Item.MissingStates, ",");
  }
  Item.Line = fmt::format("Total worked towards {}: {}, {}.", Code, Map.size(), Need);
}

// The order of the items is fixed here and does not follow the order of GOALS. PrintProgress
// prints them as they come.
std::vector<cGoalProgress> cQSO::Progress() const {
  const cSettings& S = Ctx.Settings;
  std::vector<cGoalProgress> Items;
  AddRemaining(Items, "C", static_cast<long long>(ContactsForC.size()));
  // T needs the user's C date in force, and S below the TX8 date; without it the line is left out
  // even when the award is a goal.
  if (!MyC_Date.empty()) AddRemaining(Items, "T", static_cast<long long>(ContactsForT.size()));
  if (!MyTX8_Date.empty()) AddRemaining(Items, "S", static_cast<long long>(ContactsForS.size()));
  // P is measured in points, the sum of the member numbers, and not in prefixes worked.
  AddRemaining(Items, "P", CalcPrefixPoints());

  const std::pair<const char*, const cTextMap<StateContact>*> Was[] = {
      {"WAS", &ContactsForWAS},
      {"WAS-C", &ContactsForWAS_C},
      {"WAS-T", &ContactsForWAS_T},
      {"WAS-S", &ContactsForWAS_S}};
  for (const auto& [Code, Map] : Was)
    if (Contains(S.GOALS, Code)) AddRemainingStates(Items, Code, *Map);

  // BragMonth holds year * 12 + month - 1, so March 2024 is 24290; the remainder by 12 is 2, and
  // adding 1 gives month 3. Before the first tally it is 0, and the clock's current month is used.
  // MonthNames counts from 0, hence the Month - 1.
  if (Contains(S.GOALS, "BRAG")) {
    // The month of the tally, even should the clock have turned since.
    long long Month =
        BragMonth != 0 ? BragMonth % 12 + 1 : cFastDateTime::NowGMT(Ctx.Clock).Month();
    cGoalProgress& Item = Items.emplace_back();
    Item.Code = "BRAG";
    Item.Total = static_cast<long long>(Brag.size());
    Item.Next = cFastDateTime::MonthNames[Month - 1];
    Item.Line = fmt::format("Total worked towards {} Brag: {}", Item.Next, Brag.size());
  }
  return Items;
}

void cQSO::PrintProgress() {
  const cSettings& S = Ctx.Settings;
  Say(Ctx.Out);
  // The goal and target lines are left out when their lists are empty; the line of bands is
  // printed in any case.
  if (!S.GOALS.empty())
    Say(Ctx.Out, fmt::format("GOAL{}: {}", S.GOALS.size() > 1 ? "S" : "", Join(S.GOALS, ", ")));
  if (!S.TARGETS.empty())
    Say(Ctx.Out,
        fmt::format("TARGET{}: {}", S.TARGETS.size() > 1 ? "S" : "", Join(S.TARGETS, ", ")));
  std::vector<std::string> Bands;
  for (int Band : S.BANDS) Bands.push_back(std::to_string(Band));
  Say(Ctx.Out, "BANDS: " + Join(Bands, ", "));
  Say(Ctx.Out);
  // The wording is made in Progress, so that this report and any other user of the items show the
  // same text.
  for (const cGoalProgress& Item : Progress()) Say(Ctx.Out, Item.Line);
}

void cQSO::AwardsCheck() {
  const cSettings& S = Ctx.Settings;
  const cQVRA& Club = *Ctx.QVRA;
  auto Level = [&](const char* Class, size_t Count) {
    // Whole levels, rounded down: with an increment of 100, a count of 250 is level 2.
    return static_cast<long long>(Count) / AwardIncrement(S.Levels, Class);
  };

  // C, T and S: a higher level than the club's list records, or the award
  // itself not applied for. C and T are applied for in steps of five above
  // level 10.
  auto Numbered = [&](const char* Class, long long Reached, const std::string& MyDate,
                      const cLevelMap& List, bool StepsOfFive) {
    // The C, T and S lists are searched by member number, while the WAS and prefix lists further
    // down are searched by the user's callsign.
    auto Listed = List.find(MyMemberNumber);
    if (!MyDate.empty()) {
      // With the date in force but no level listed the club's data is
      // incomplete: no hint rather than a wrong one.
      if (Listed == List.end()) return;
      long long Applied = Listed->second;
      long long Qualified = Reached;
      // Reached 17 steps down to 15, and 14 to 10, where the loop stops; 9 is left alone. A user
      // at level 14 who has applied for 10 thus gets no hint until 15.
      if (StepsOfFive)
        while (Qualified > 10 && Qualified % 5 != 0) --Qualified;
      if (Qualified > Applied)
        Say(Ctx.Out, fmt::format("FYI: You qualify for {}x{} but have only applied for {}.", Class,
                                 Qualified,
                                 Applied == 1 ? std::string(Class)
                                              : fmt::format("{}x{}", Class, Applied)));
    } else if (Reached == 1 && Listed == List.end()) {
      Say(Ctx.Out, fmt::format("FYI: You qualify for {} but have not yet applied for it.", Class));
    }
  };
  Numbered("C", Level("C", ContactsForC.size()), MyC_Date, Club.CenturionLevel, true);
  Numbered("T", Level("T", ContactsForT.size()), MyT_Date, Club.TribuneLevel, true);
  // S has no steps of five, so each further level brings a hint.
  Numbered("S", Level("S", ContactsForS.size()), MyS_Date, Club.SenatorLevel, false);

  const std::tuple<const char*, const cTextMap<StateContact>*,
                   const cLevelMap*>
      Was[] = {{"WAS", &ContactsForWAS, &Club.WasLevel},
               {"WAS-C", &ContactsForWAS_C, &Club.WasCLevel},
               {"WAS-T", &ContactsForWAS_T, &Club.WasTLevel},
               {"WAS-S", &ContactsForWAS_S, &Club.WasSLevel}};
  // The states and prefixes are checked only when they are goals, unlike C, T and S above. There
  // are no levels to compare here: a full map and a callsign missing from the award's list bring
  // the hint.
  for (const auto& [Code, Map, Roster] : Was)
    if (Contains(S.GOALS, Code) && Map->size() == S.US_STATES.size() &&
        !Roster->count(S.MY_CALLSIGN))
      Say(Ctx.Out, fmt::format("FYI: You qualify for {} but have not yet applied for it.", Code));

  if (Contains(S.GOALS, "P")) {
    long long Reached = CalcPrefixPoints() / AwardIncrement(S.Levels, "P");
    auto Listed = Club.PrefixLevel.find(S.MY_CALLSIGN);
    if (Listed != Club.PrefixLevel.end()) {
      // A listed user hears of it once the points reach a higher level than the one listed; an
      // equal level says nothing. A user not listed needs at least one full level.
      if (Reached > Listed->second)
        Say(Ctx.Out, fmt::format("FYI: You qualify for Px{} but have only applied for Px{}",
                                 Reached, Listed->second));
    } else if (Reached >= 1) {
      Say(Ctx.Out,
          fmt::format("FYI: You qualify for Px{} but have not yet applied for it.", Reached));
    }
  }
}
