/*
 * Generates a simulated club world from a fixed seed, renders it to texts in memory and reads
 * those texts back with small readers of its own, so that the files are checked as a consumer
 * would see them. One world of 3000 members is made for the whole fixture suite and its texts are
 * shared by the fixture tests, which only read them. The member file is the reference: its lines,
 * indexed by member number, are what the level lists, rosters, log and configuration are compared
 * with. Two tests outside the fixture make smaller worlds, because they need other options. The
 * configuration is the exception to the readers here: it goes through the program's own parser and
 * start-up checks.
 */
#include "sim/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <variant>

#include "base/config_file.h"
#include "base/exit.h"
#include "base/settings.h"

namespace {

// The position in this array plus one is the month number, so the order matters. The spelling is
// matched with its letter case: "mar" is no month.
const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The fifty states and nothing else: a member with any other value in the state field is counted
// as DX by the callsign test.
const std::set<std::string> UsStates = {"AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DE", "FL", "GA",
                                        "HI", "IA", "ID", "IL", "IN", "KS", "KY", "LA", "MA", "MD",
                                        "ME", "MI", "MN", "MO", "MS", "MT", "NC", "ND", "NE", "NH",
                                        "NJ", "NM", "NV", "NY", "OH", "OK", "OR", "PA", "RI", "SC",
                                        "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY"};

// The tests repeat these values as literals (3000 lines, 2000 records, K1USR, FN42, January 2025),
// so a change here has to be made there too. Today is a fixed day, which keeps the date checks
// independent of the clock.
cWorldOptions TestOptions() {
  cWorldOptions O;
  O.Members = 3000;
  O.Seed = 11;
  O.UserCall = "K1USR";
  O.Qsos = 2000;
  O.Today = DayFromDate({2025, 1, 20});
  O.Grid = "FN42";
  return O;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  std::string Line;
  std::istringstream In(Text);
  while (std::getline(In, Line)) {
    // getline cuts at the line feed only. Dropping the carriage return keeps it out of the last
    // field, so both kinds of line end read the same.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Out.push_back(Line);
  }
  return Out;
}

// The result has one entry more than there are separators: "a||b" gives "a", "" and "b", and an
// empty text gives one empty field, not none. The field counts in the tests rely on empty fields
// being kept.
std::vector<std::string> Fields(const std::string& Line, char Separator = '|') {
  std::vector<std::string> Out(1);
  for (char C : Line) {
    if (C == Separator)
      Out.emplace_back();
    else
      Out.back() += C;
  }
  return Out;
}

// A date in the club's form ("1 Mar 2007": day without a leading zero,
// English month abbreviation, four-digit year) that exists in the calendar.
std::optional<tSimDay> ParseClubDate(const std::string& Text) {
  std::vector<std::string> Parts = Fields(Text, ' ');
  // The size limits also protect the conversions below: with at most two and four digits,
  // std::stoi cannot overflow. A doubled space makes an empty fourth part and is rejected here.
  if (Parts.size() != 3 || Parts[0].empty() || Parts[0].size() > 2 || Parts[0][0] == '0' ||
      Parts[2].size() != 4)
    return std::nullopt;
  // Has to come before std::stoi, which throws on text without digits and accepts trailing
  // letters.
  for (const std::string* P : {&Parts[0], &Parts[2]})
    for (char C : *P)
      if (!std::isdigit(static_cast<unsigned char>(C))) return std::nullopt;
  auto Month = std::find(std::begin(Months), std::end(Months), Parts[1]);
  if (Month == std::end(Months)) return std::nullopt;
  cSimDate Date{std::stoi(Parts[2]), static_cast<int>(Month - std::begin(Months)) + 1,
                std::stoi(Parts[0])};
  // A date that does not exist is recognised by the trip to a day number and back: if 30 Feb
  // returns as a day in March, it is refused. The year needs no comparison, since a two-digit day
  // cannot move a date by whole years and leave day and month as they were.
  tSimDay Day = DayFromDate(Date);
  cSimDate Back = DateFromDay(Day);
  if (Back.Day != Date.Day || Back.Month != Date.Month) return std::nullopt;
  return Day;
}

// The certificate field's level: "12" is 1, "12 x3" is 3; 0 when malformed.
int CertificateLevel(const std::string& Field) {
  size_t Space = Field.find(' ');
  // False for an empty string as well, so std::stoi below gets at least one digit.
  auto Digits = [](const std::string& S) {
    return !S.empty() &&
           std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
  };
  if (Space == std::string::npos) return Digits(Field) ? 1 : 0;
  std::string Number = Field.substr(0, Space), X = Field.substr(Space + 1);
  // For "12 x3" Number is "12" and X is "x3", which gives 3. "12 " leaves X empty, and "12 x3 "
  // leaves "3 " as the digits; both count as malformed.
  if (!Digits(Number) || X.size() < 2 || X[0] != 'x' || !Digits(X.substr(1))) return 0;
  return std::stoi(X.substr(1));
}

// Works byte by byte and keeps the length, so an offset found in the lowered copy is valid in the
// original. RosterRows and ReadAdif depend on that.
std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// One member line of the member file, read back.
struct cMemberLine {
  std::vector<std::string> F;
  // Field counts from one, while F counts from zero: Date(9) reads F[8]. The line must have that
  // many fields; the result is empty both for an empty field and for a malformed date.
  std::optional<tSimDay> Date(int Field) const { return ParseClubDate(F[Field - 1]); }
};

class WorldTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the costly generation is not repeated for
  // each test.
  static void SetUpTestSuite() {
    World = new cSimWorld(GenerateWorld(TestOptions()));
    for (cWorldFile& F : RenderWorld(*World)) Files[F.Path] = F.Text;
    std::vector<std::string> L = Lines(Files.at("membership_data/qvradata.txt"));
    // Starts at 1 to pass over the header line.
    for (size_t I = 1; I < L.size(); ++I) {
      cMemberLine M{Fields(L[I])};
      // A line with another number of fields is left out, so that the tests can index up to F[13]
      // without checking. The member file test is the one that fails on such a line.
      if (M.F.size() == 14) ByNumber[M.F[6]] = M;
    }
  }
  static void TearDownTestSuite() {
    delete World;
    World = nullptr;
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static cSimWorld* World;
  static std::map<std::string, std::string> Files;
  // The key is text, so iteration runs in text order ("10" before "2"), not in order of joining.
  static std::map<std::string, cMemberLine> ByNumber;  // member number -> line
  const tSimDay Today = TestOptions().Today;
};

cSimWorld* WorldTest::World = nullptr;
std::map<std::string, std::string> WorldTest::Files;
std::map<std::string, cMemberLine> WorldTest::ByNumber;

TEST(SimWorld, SameSeedGivesTheSameFilesAndAnotherSeedAnotherWorld) {
  cWorldOptions O = TestOptions();
  O.Members = 500;
  O.Qsos = 300;
  std::vector<cWorldFile> A = RenderWorld(GenerateWorld(O));
  std::vector<cWorldFile> B = RenderWorld(GenerateWorld(O));
  ASSERT_EQ(A.size(), B.size());
  for (size_t I = 0; I < A.size(); ++I) {
    EXPECT_EQ(A[I].Path, B[I].Path);
    // Compared inside EXPECT_TRUE so that a failure prints the path and not two whole files.
    EXPECT_TRUE(A[I].Text == B[I].Text) << A[I].Path;
  }
  O.Seed += 1;
  std::vector<cWorldFile> C = RenderWorld(GenerateWorld(O));
  // Files are paired by position, as the seed is expected to change their contents and not their
  // list. simworld.txt is exempt from having to differ.
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I].Path != "simworld.txt") {
      EXPECT_NE(A[I].Text, C[I].Text) << A[I].Path;
    }
}

TEST_F(WorldTest, MemberFileHasFourteenFieldsAndClubDates) {
  std::vector<std::string> L = Lines(Files.at("membership_data/qvradata.txt"));
  ASSERT_EQ(L.size(), 1u + 3000u);  // header and one line per member
  EXPECT_EQ(Fields(L[0]).size(), 14u);
  // Starting from zero makes the first number 1; with the step of one below, the numbers run from
  // 1 to 3000 without gaps or repeats.
  int PreviousNumber = 0;
  tSimDay PreviousJoin = 0;
  for (size_t I = 1; I < L.size(); ++I) {
    std::vector<std::string> F = Fields(L[I]);
    ASSERT_EQ(F.size(), 14u) << L[I];
    // Member numbers count up with the join date.
    int Number = std::stoi(F[6]);
    EXPECT_EQ(Number, PreviousNumber + 1) << L[I];
    // rfind with position 0 tests for a prefix: the first field must begin with the bare member
    // number and may go on after it.
    EXPECT_EQ(F[0].rfind(F[6], 0), 0u) << L[I];
    std::optional<tSimDay> Join = ParseClubDate(F[8]);
    ASSERT_TRUE(Join) << L[I];
    EXPECT_GE(*Join, PreviousJoin) << L[I];
    PreviousNumber = Number;
    PreviousJoin = *Join;
    // Fields 10 to 13, counted from one, are the award dates. Empty means the award is not held;
    // anything else must be a real date.
    for (int Field = 10; Field <= 13; ++Field)
      EXPECT_TRUE(F[Field - 1].empty() || ParseClubDate(F[Field - 1])) << L[I];
  }
}

TEST_F(WorldTest, AwardHoldersAreConsistent) {
  int Future = 0, Seniors = 0;
  for (const auto& [Number, M] : ByNumber) {
    auto Join = M.Date(9), C = M.Date(10), T = M.Date(11), Tx8 = M.Date(12), S = M.Date(13);
    // Each award needs the one below it, and comes after it.
    EXPECT_TRUE(!S || (Tx8 && *S >= *Tx8)) << Number;
    // Each of these lines is an implication written as "not held, or the condition holds", so
    // members without the award pass. The dereferences are reached only when both dates exist.
    EXPECT_TRUE(!Tx8 || (T && *Tx8 >= *T)) << Number;
    EXPECT_TRUE(!T || (C && *T >= *C && *T >= DayFromDate({2007, 3, 1}))) << Number;
    EXPECT_TRUE(!C || *C >= *Join) << Number;
    EXPECT_LT(*Join, Today) << Number;
    for (auto D : {C, T, Tx8, S})
      if (D && *D > Today) {
        ++Future;
        // An award may take effect a little after the world's today: with 20 Jan 2025 as today, 23
        // Jan is the last day allowed.
        EXPECT_LE(*D, Today + 3) << Number;
      }
    Seniors += S.has_value();
  }
  EXPECT_GE(Future, 3);  // brand-new awards the club already lists
  EXPECT_GT(Seniors, 10);

  // The user is a Centurion and nothing more.
  const cMemberLine* User = nullptr;
  // The map is keyed by number, so the user has to be searched for by callsign. The pointer stays
  // good because the map is not changed during the tests.
  for (const auto& [Number, M] : ByNumber)
    if (M.F[1] == "K1USR") User = &M;
  ASSERT_NE(User, nullptr);
  ASSERT_TRUE(User->Date(10));
  EXPECT_LT(*User->Date(10), Today);
  // F[10] is field 11, the Tribune date, and not the Centurion date that Date(10) reads two lines
  // up.
  EXPECT_TRUE(User->F[10].empty());
}

TEST_F(WorldTest, CallsignsAreUniqueAndOfManyShapes) {
  // Current and other callsigns go into one set, so a call listed among one member's other calls
  // may not appear under another member, nor twice under the same one.
  std::set<std::string> Calls, Shapes;
  int Dx = 0, Us = 0, SpacedOtherCalls = 0;
  for (const auto& [Number, M] : ByNumber) {
    std::vector<std::string> All = {M.F[1]};
    // Some members' lists are written with a space after the comma; the pieces are trimmed below
    // so that both styles give the same calls.
    if (M.F[5].find(", ") != std::string::npos) ++SpacedOtherCalls;
    for (std::string Piece : Fields(M.F[5], ',')) {
      while (!Piece.empty() && Piece.front() == ' ') Piece.erase(0, 1);
      while (!Piece.empty() && Piece.back() == ' ') Piece.pop_back();
      if (!Piece.empty()) All.push_back(Piece);
    }
    for (const std::string& Call : All) EXPECT_TRUE(Calls.insert(Call).second) << Call;
    // Shape of a US call: letters before and after the digit.
    const std::string& Call = M.F[1];
    // The digit's offset is the number of letters before it: in "K1USR" it is 1, and 5 - 1 - 1 = 3
    // characters follow, which makes "1x3".
    size_t Digit = Call.find_first_of("0123456789");
    if (UsStates.count(M.F[4])) {
      ++Us;
      if (Digit != std::string::npos)
        Shapes.insert(std::to_string(Digit) + "x" + std::to_string(Call.size() - Digit - 1));
    } else {
      ++Dx;
      EXPECT_FALSE(M.F[4].empty()) << Number;
    }
  }
  for (const char* Shape : {"1x2", "1x3", "2x1", "2x2", "2x3"})
    EXPECT_TRUE(Shapes.count(Shape)) << Shape;
  EXPECT_GT(Us, Dx);
  EXPECT_GT(Dx, 100);
  EXPECT_GT(SpacedOtherCalls, 0);
}

// Centurion, Tribune and Senator lists against the member file.
TEST_F(WorldTest, LevelListsMatchTheMemberFile) {
  struct {
    const char* Path;
    int DateField;  // field of the member file holding the award date
  } Lists[] = {{"centurionlist.txt", 10}, {"tribunelist.txt", 11}, {"senator.txt", 13}};
  int FutureLines = 0;
  for (const auto& List : Lists) {
    SCOPED_TRACE(List.Path);
    const std::string& Text = Files.at(List.Path);
    EXPECT_TRUE(std::all_of(Text.begin(), Text.end(),
                            [](char C) { return static_cast<unsigned char>(C) < 0x80; }));
    std::vector<std::string> L = Lines(Text);
    std::set<std::string> Listed;
    int HigherLevels = 0;
    for (size_t I = 1; I < L.size(); ++I) {
      std::vector<std::string> F = Fields(L[I]);
      ASSERT_EQ(F.size(), 8u) << L[I];
      int Level = CertificateLevel(F[0]);
      ASSERT_GE(Level, 1) << L[I];
      HigherLevels += Level > 1;
      // Must stop the test on failure, because at() on the next line throws for an unknown number.
      ASSERT_TRUE(ByNumber.count(F[2])) << L[I];
      const cMemberLine& M = ByNumber.at(F[2]);
      EXPECT_EQ(F[1], M.F[1]) << L[I];
      EXPECT_EQ(F[6], M.F[List.DateField - 1]) << L[I];
      std::optional<tSimDay> Effective = ParseClubDate(F[6]);
      ASSERT_TRUE(Effective) << L[I];
      FutureLines += *Effective > Today;
      // A member may stand only once in a list, whatever the level; a higher level replaces the
      // plain entry instead of adding a line.
      EXPECT_TRUE(Listed.insert(F[2]).second) << L[I];
      if (std::string(List.Path) == "tribunelist.txt") {
        // Tribunes at x8 and above carry the Tx8 endorsement with its date.
        const std::string& Tx8 = M.F[11];
        // Holds in both directions: x8 or more without a Tx8 date fails, and so does a Tx8 date at
        // x7 or less.
        EXPECT_EQ(Level >= 8, !Tx8.empty()) << L[I];
        EXPECT_EQ(F[7], Tx8.empty() ? std::string() : "*Tx8: " + Tx8) << L[I];
      }
    }
    // Every holder of the award is listed.
    size_t Holders = 0;
    for (const auto& [Number, M] : ByNumber) Holders += !M.F[List.DateField - 1].empty();
    // Equal counts are enough. The listed numbers are distinct, and each was matched above to a
    // member with a valid date in this field, so no holder can be missing.
    EXPECT_EQ(Listed.size(), Holders);
    EXPECT_GT(HigherLevels, 0);
  }
  EXPECT_GE(FutureLines, 2);
}

// Rows and cells found the way the roster reader finds them: "<tr", up to
// ">", content up to "</tr>", letter case ignored, across line ends.
std::vector<std::vector<std::string>> RosterRows(const std::string& Text) {
  // Tags are searched in the lowered copy and cells are cut from Text, so "<TR><TD>12
  // x3</TD><td>K1USR</td></TR>" gives "12 x3" and "K1USR" with their case kept.
  std::string L = Lower(Text);
  std::vector<std::vector<std::string>> Rows;
  size_t At = 0;
  for (;;) {
    size_t Open = L.find("<tr", At);
    if (Open == std::string::npos) break;
    size_t Gt = L.find('>', Open);
    // A missing ">" is passed on as npos, so the one test below ends the search for both an
    // unfinished tag and an unclosed row.
    size_t Close = Gt == std::string::npos ? Gt : L.find("</tr>", Gt);
    if (Close == std::string::npos) break;
    std::vector<std::string> Cells;
    size_t C = Gt + 1;
    for (;;) {
      size_t TdOpen = L.find("<td", C);
      // A cell that opens beyond this row's end belongs to a later row. Header cells, "<th", do
      // not match, which is why the heading row comes out empty.
      if (TdOpen == std::string::npos || TdOpen >= Close) break;
      size_t TdGt = L.find('>', TdOpen);
      size_t TdClose = L.find("</td>", TdGt);
      if (TdClose == std::string::npos || TdClose > Close) break;
      Cells.push_back(Text.substr(TdGt + 1, TdClose - TdGt - 1));
      C = TdClose + 5;
    }
    Rows.push_back(Cells);
    At = Close + 5;
  }
  return Rows;
}

TEST_F(WorldTest, RostersAreTablesOfMembers) {
  // Points into ByNumber, which outlives the test, and is keyed by the current callsign only.
  std::map<std::string, const cMemberLine*> ByCall;
  for (const auto& [Number, M] : ByNumber) ByCall[M.F[1]] = &M;
  for (const char* Path :
       {"operating_awards/was/was_roster.php", "operating_awards/was-c/was-c_roster.php",
        "operating_awards/was-t/was-t_roster.php", "operating_awards/was-s/was-s_roster.php",
        "operating_awards/pfx/prefix_roster.php"}) {
    SCOPED_TRACE(Path);
    const std::string& Text = Files.at(Path);
    std::vector<std::vector<std::string>> Rows = RosterRows(Text);
    ASSERT_GT(Rows.size(), 2u);
    EXPECT_TRUE(Rows[0].empty());  // the heading row has header cells only
    std::set<std::string> Seen;
    for (size_t I = 1; I < Rows.size(); ++I) {
      ASSERT_GE(Rows[I].size(), 2u);
      EXPECT_GE(CertificateLevel(Rows[I][0]), 1) << Rows[I][0];
      EXPECT_TRUE(ByCall.count(Rows[I][1])) << Rows[I][1];
      EXPECT_TRUE(Seen.insert(Rows[I][1]).second) << Rows[I][1];
    }
    // Written as by hand: tags in any letter case, some rows over several lines.
    EXPECT_NE(Text.find("<TR"), std::string::npos);
    EXPECT_NE(Text.find("<tr"), std::string::npos);
    EXPECT_NE(Text.find("</TD>"), std::string::npos);
    // A tag's end, a line break, two spaces and another tag: the trace of a row spread over
    // several lines.
    EXPECT_NE(Text.find(">\n  <"), std::string::npos);
  }
}

TEST_F(WorldTest, StatusPageListsSpottersAroundTheUser) {
  const std::string& Page = Files.at("cont_includes/status.php");
  const std::string Marker = "online24h online7d total\">";
  // Rows as the spotter reader cuts them: up to each "</tr>" while the
  // marker is still ahead.
  std::vector<std::string> Rows;
  size_t At = 0;
  while (Page.find(Marker, At) != std::string::npos) {
    size_t End = Page.find("</tr>", At);
    if (End == std::string::npos) break;
    Rows.push_back(Page.substr(At, End + 5 - At));
    At = End + 5;
  }
  // Near counts grids whose square lies within one step of FN42 in each digit, FN31 to FN53, in
  // either letter case: "fn31pr" counts, "FN20" does not, as 2 is two steps from 4.
  int Spotters = 0, NoLocation = 0, Invalid = 0, Near = 0;
  for (const std::string& Row : Rows) {
    size_t Link = Row.find("<a href=\"/dxsd1.php?f=");
    if (Link == std::string::npos) continue;
    ++Spotters;
    // The callsign cell is directly followed by the bands and the grid cells.
    size_t Bands = Row.find("</a></td>\n<td", Link);
    // Starts one past the previous match so that the same cell end is not found twice; this one
    // closes the bands cell, and the grid follows it.
    size_t GridEnd = Row.find("</a></td>\n<td>", Bands + 1);
    ASSERT_NE(GridEnd, std::string::npos) << Row;
    // 14 is the length of the text just matched, with the line break as one character.
    size_t GridStart = GridEnd + 14;
    std::string Grid = Row.substr(GridStart, Row.find("</td>", GridStart) - GridStart);
    // Tested before the validity check so that this value is counted by itself and not among the
    // invalid or near grids. The validity check in turn comes before the grid's characters are
    // indexed.
    if (Grid == "XX88LL")
      ++NoLocation;
    else if (!ValidLocator(Grid))
      ++Invalid;
    else if (std::toupper(Grid[0]) == 'F' && std::toupper(Grid[1]) == 'N' &&
             std::abs(Grid[2] - '4') <= 1 && std::abs(Grid[3] - '2') <= 1)
      ++Near;
  }
  EXPECT_GE(Spotters, 200);
  EXPECT_LE(Spotters, 500);
  EXPECT_GT(NoLocation, 0);
  EXPECT_GT(Invalid, 0);
  EXPECT_GE(Near, 10);
}

// The log read field by field, by the declared lengths.
struct cAdifRecord {
  std::map<std::string, std::string> Fields;  // upper-case names
};

// On a malformed log, Error is set and the records read so far are returned. Error is not cleared
// on success, so the caller passes an empty string and checks it before using the records.
std::vector<cAdifRecord> ReadAdif(const std::string& Text, std::string& Error) {
  std::vector<cAdifRecord> Records;
  std::string L = Lower(Text);
  size_t At = L.find("<eoh>");
  if (At == std::string::npos) return Error = "no <eoh>", Records;
  At += 5;
  cAdifRecord Current;
  for (;;) {
    At = Text.find('<', At);
    if (At == std::string::npos) break;
    if (L.compare(At, 5, "<eor>") == 0) {
      Records.push_back(std::move(Current));
      Current = {};
      At += 5;
      continue;
    }
    // A colon beyond the ">" belongs to a later tag, which means that this one declares no length.
    size_t Colon = Text.find(':', At), Gt = Text.find('>', At);
    if (Colon == std::string::npos || Gt == std::string::npos || Colon > Gt)
      return Error = "bad tag at " + std::to_string(At), Records;
    std::string Name = Text.substr(At + 1, Colon - At - 1);
    std::string Length = Text.substr(Colon + 1, Gt - Colon - 1);
    // In "<qso_date:8:d>" the part after the first colon is "8:d", and only "8" is the length.
    Length = Length.substr(0, Length.find(':'));  // a data type may follow
    size_t Size = std::stoul(Length);
    std::string Value = Text.substr(Gt + 1, Size);
    // The value fills its declared length exactly: no separator swallowed,
    // nothing left over before the next tag.
    size_t After = Gt + 1 + Size;
    size_t Next = After;
    while (Next < Text.size() && std::isspace(static_cast<unsigned char>(Text[Next]))) ++Next;
    // For "<call:5>K1USR " the value ends at the space and passes. A length of 4 would leave "R"
    // before the next tag, and 6 would take in the space; both are errors. A size that differs
    // means the text ended inside the value.
    if (Value.size() != Size ||
        (!Value.empty() && std::isspace(static_cast<unsigned char>(Value.back()))) ||
        (Next < Text.size() && Text[Next] != '<'))
      return Error = "length of " + Name + " does not fit its value at " + std::to_string(At),
             Records;
    for (char& C : Name) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    Current.Fields[Name] = Value;
    // Going on after the value, not after the tag, keeps a "<" inside a value from being read as a
    // tag.
    At = After;
  }
  return Records;
}

TEST_F(WorldTest, LogHoldsTheRecordsAsLoggersWriteThem) {
  const std::string& Text = Files.at("user.adi");
  std::string Error;
  std::vector<cAdifRecord> Records = ReadAdif(Text, Error);
  ASSERT_EQ(Error, "");
  ASSERT_EQ(Records.size(), 2000u);

  std::map<std::string, tSimDay> Joined;
  for (const auto& [Number, M] : ByNumber) Joined[M.F[1]] = *M.Date(9);
  std::set<size_t> TimeLengths;
  std::set<std::string> Modes;
  int NoCall = 0, NoDate = 0, WithState = 0, EventContacts = 0, MemberContacts = 0, AfterJoin = 0;
  // Year and month as they begin an ADIF date, "202501".
  const std::string January = AdifDate(DayFromDate({2025, 1, 1})).substr(0, 6);
  for (const cAdifRecord& R : Records) {
    const auto& F = R.Fields;
    NoCall += !F.count("CALL");
    NoDate += !F.count("QSO_DATE");
    // The malformed records were counted just above; the checks below need both fields.
    if (!F.count("CALL") || !F.count("QSO_DATE")) continue;
    ASSERT_TRUE(F.count("TIME_ON"));
    // Times come with and without seconds, HHMMSS or HHMM, and the set must end up holding exactly
    // the lengths 4 and 6.
    TimeLengths.insert(F.at("TIME_ON").size());
    ASSERT_EQ(F.at("QSO_DATE").size(), 8u);
    Modes.insert(F.at("MODE"));
    WithState += F.count("STATE") > 0;
    if (F.count("FREQ")) {
      double MHz = std::stod(F.at("FREQ"));
      EXPECT_TRUE(MHz > 1.8 && MHz < 54) << F.at("FREQ");
    }
    if (F.count("COMMENT") && Lower(F.at("COMMENT")).find("q5z") != std::string::npos) {
      ++EventContacts;
      EXPECT_EQ(F.at("QSO_DATE").substr(0, 6), January);
      EXPECT_TRUE(F.count("FREQ"));
    }
    auto Member = Joined.find(F.at("CALL"));
    if (Member != Joined.end()) {
      ++MemberContacts;
      // Dates written as YYYYMMDD sort as text in calendar order, so comparing the strings
      // compares the days: "20250119" is less than "20250120".
      AfterJoin += F.at("QSO_DATE") >= AdifDate(Member->second);
      EXPECT_LT(F.at("QSO_DATE"), AdifDate(Today));
    }
  }
  EXPECT_GT(NoCall, 0);
  EXPECT_GT(NoDate, 0);
  EXPECT_EQ(TimeLengths, (std::set<size_t>{4, 6}));
  EXPECT_TRUE(Modes.count("CW"));
  EXPECT_GE(Modes.size(), 3u);
  EXPECT_GT(WithState, 100);
  EXPECT_GT(EventContacts, 0);
  EXPECT_GT(MemberContacts, 1000);
  // Some contacts from before the member joined are allowed. The limit is integer arithmetic: 1001
  // member contacts give 850, so at least 851 must fall on or after the join date.
  EXPECT_GT(AfterJoin, MemberContacts * 85 / 100);
  EXPECT_NE(Text.find("<call:"), std::string::npos);  // lower-case tags too
}

// The number of records without CALL or QSO_DATE can be chosen.
TEST(SimWorld, MalformedRecordsAsManyAsAskedFor) {
  for (int Bad : {0, 1, 5}) {
    cWorldOptions O;
    O.Members = 200;
    O.UserCall = "K1USR";
    O.Qsos = 300;
    O.Today = DayFromDate({2025, 3, 9});
    O.BadRecords = Bad;
    std::string Error;
    std::vector<cAdifRecord> Records = ReadAdif(RenderAdifLog(GenerateWorld(O)), Error);
    ASSERT_EQ(Error, "");
    ASSERT_EQ(Records.size(), 300u);
    int Malformed = 0;
    // A record that lacks both fields counts once, so the total can be compared with the number
    // asked for.
    for (const cAdifRecord& R : Records)
      Malformed += !R.Fields.count("CALL") || !R.Fields.count("QSO_DATE");
    EXPECT_EQ(Malformed, Bad);
  }
}

TEST_F(WorldTest, ConfigurationPassesSpotwatchsChecks) {
  auto Parsed = ParseConfig(Files.at("spotwatch.cfg"));
  const cConfigError* Error = std::get_if<cConfigError>(&Parsed);
  // Error is null when parsing succeeded. The message that dereferences it is evaluated only when
  // the assertion fails, and then it points at the error.
  ASSERT_EQ(Error, nullptr) << "line " << Error->Line << ": " << Error->What;
  cSettings S;
  S.File = std::get<cConfigFile>(Parsed);
  for (const char* Key : {"MY_CALLSIGN",
                          "ADI_FILE",
                          "MY_GRIDSQUARE",
                          "GOALS",
                          "TARGETS",
                          "BANDS",
                          "EXCLUSIONS",
                          "FRIENDS",
                          "HIGH_WPM",
                          "OFF_FREQUENCY",
                          "SPOTTER_RADIUS",
                          "DISTANCE_UNITS",
                          "NOTIFICATION",
                          "PROGRESS_DOTS",
                          "VERBOSE",
                          "LOG_FILE",
                          "LOG_BAD_SPOTS",
                          "SKED",
                          "SPOT_PERSISTENCE_MINUTES",
                          "BRAG_MONTHS"})
    EXPECT_TRUE(S.File.Has(Key)) << Key;

  std::ostringstream Out;
  // The checks stop by throwing cExit; catching it turns the stop into a test failure that shows
  // what they had written.
  try {
    FileChecks(S, Out);
    WatchChecks(S, Out);
  } catch (const cExit& E) {
    FAIL() << "stopped with " << E.Status << ": " << Out.str();
  }
  EXPECT_EQ(S.MY_CALLSIGN, "K1USR");
  EXPECT_EQ(S.MY_GRIDSQUARE, "FN42");
  EXPECT_TRUE(Files.count(S.ADI_FILE)) << S.ADI_FILE;
  // Friends and the excluded station are members.
  std::set<std::string> Calls;
  for (const auto& [Number, M] : ByNumber) Calls.insert(M.F[1]);
  // The pieces are not trimmed here, and they are looked up among current callsigns only, not the
  // members' other calls.
  for (const std::string& Text : {S.FriendsText, S.ExclusionsText})
    for (const std::string& Call : Fields(Text, ',')) EXPECT_TRUE(Calls.count(Call)) << Call;
}

}  // namespace
