/*
 * Tallies small made-up logs and compares the award files in QSOs, and the printed lines, with
 * texts worked out by hand. Members are added first, then Tally runs a log through to the files;
 * tests that need only the report or the hints use Load and fill the tables themselves.
 * AwardFilesTest shares one club and log among its tests, while the ReportsTest cases build their
 * own. The last tests put a folder or a file in the way of the output and check what is reported
 * and what stays on disk.
 */
#include <algorithm>
#include <filesystem>

#include "testing/awards_fixture.h"

namespace {

using ReportsTest = cAwardsTest;

// What lies in the award folder beside the award files, by name.
std::vector<std::string> TemporaryFiles() {
  // Only the last extension counts, so "K1ME-C.txt.new" is found and "K1ME-C.txt" is not. Folders
  // are named as well as files. The order is that of the directory, which is unspecified.
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator("QSOs"))
    if (Entry.path().extension() == ".new") Names.push_back(Entry.path().filename().string());
  return Names;
}

// A WAS file: every state alone on its line, except the rows given.
std::string WasFile(const std::map<std::string, std::string>& Rows) {
  std::string Text;
  for (const std::string& State : Split(BuiltInUsStates)) {
    // A given row replaces the whole line, so it must begin with the state itself. A key that is
    // not in BuiltInUsStates is never looked up and leaves no trace.
    auto It = Rows.find(State);
    Text += (It == Rows.end() ? State : It->second) + "\n";
  }
  return Text;
}

// A club in which W1AA alone is given dates of its own, so that it alone counts for T and WAS-C,
// and in which W1AA and W1AB share the prefix W1.
class AwardFilesTest : public cAwardsTest {
 protected:
  void SetUp() override {
    cAwardsTest::SetUp();
    Ctx.Settings.GOALS = {"C", "T", "P", "WAS", "BRAG"};
    Ctx.Settings.TARGETS = {"C"};
    // at() throws for a missing key, so K1ME must already be a member here. The date is what lets
    // later contacts count towards T.
    Club.Members.at("K1ME").c_date = "20150101000000";
    AddMember({"W1AA", "812", "Alexandrina", "MA", "20100101000000", "20120101000000"});
    AddMember({"K2BB", "15", "Bob", "NY"});
    AddMember({"KH6CCCCCCCCCC", "2000", "Cy", "HI"});
    AddMember({"W1AB", "3", "Dee", "MA"});
  }

  // Dates, times and frequencies worked out by hand in the expected files.
  cQSO& TallyTheLog() {
    // The first two contacts share date and time, so only the callsign can order them. W1AB has no
    // STATE and so fills no state. The last contact repeats W1AA: it adds nothing to C but counts
    // for the brag month.
    return Tally({
        Contact("W1AA", "20200105", "123456", Field("STATE", "MA") + Field("FREQ", "14.050")),
        Contact("K2BB", "20200105", "123456", Field("STATE", "NY")),
        Contact("KH6CCCCCCCCCC", "20240305", "1000", Field("STATE", "HI") + Field("FREQ", "7.03")),
        Contact("W1AB", "20240306", "0900", Field("FREQ", "14.06")),
        Contact("W1AA", "20240307", "1000", Field("FREQ", "14.050")),
    });
  }
};

// The list of award files, which the start-up keeps the logs apart from,
// names every file written.
TEST_F(AwardFilesTest, AwardFilesNamesEveryFileWritten) {
  TallyTheLog();
  std::vector<std::string> Written;
  for (const auto& Entry : std::filesystem::directory_iterator("QSOs"))
    Written.push_back("QSOs/" + Entry.path().filename().string());
  // Directory order is unspecified, so both lists are sorted before they are compared. Comparing
  // them whole catches a file missing from either side.
  std::sort(Written.begin(), Written.end());
  std::vector<std::string> Listed = AwardFiles("K1ME");
  std::sort(Listed.begin(), Listed.end());
  EXPECT_EQ(Written, Listed);
}

TEST_F(AwardFilesTest, RowsByteForByte) {
  TallyTheLog();
  // W1AA stands here once, at its first contact: the one of 2024 finds the member already marked.
  EXPECT_EQ(ReadFile("QSOs/K1ME-C.txt"),
            "1     2020-01-05   K2BB\n"
            "2     2020-01-05   W1AA\n"
            "3     2024-03-05   KH6CCCCCCCCCC\n"
            "4     2024-03-06   W1AB\n");
  EXPECT_EQ(ReadFile("QSOs/K1ME-T.txt"), "1     2020-01-05   W1AA\n");
  // The user has no Tribune x8 date, and an empty date of the user's makes Good refuse every
  // contact for S.
  EXPECT_EQ(ReadFile("QSOs/K1ME-S.txt"), "");
  EXPECT_EQ(ReadFile("QSOs/K1ME-WAS.txt"),
            WasFile({{"MA", "MA    W1AA          2020-01-05"},
                     {"NY", "NY    K2BB          2020-01-05"},
                     {"HI", "HI    KH6CCCCCCCCCC  2024-03-05"}}));
  // WAS-C asks for the member's Centurion date and a contact from 2011-06-12 on, which leaves
  // W1AA's alone.
  EXPECT_EQ(ReadFile("QSOs/K1ME-WAS-C.txt"), WasFile({{"MA", "MA    W1AA          2020-01-05"}}));
  EXPECT_EQ(ReadFile("QSOs/K1ME-WAS-T.txt"), WasFile({}));
  EXPECT_EQ(ReadFile("QSOs/K1ME-WAS-S.txt"), WasFile({}));
  // The last column is a running sum: 15, then 15 + 2000 = 2,015, then 2,015 + 812 = 2,827. W1AB's
  // number 3 adds nothing, because only the highest number per prefix counts and W1AA's 812 is
  // higher.
  EXPECT_EQ(ReadFile("QSOs/K1ME-P.txt"),
            "   1       15 Bob        K2               15\n"
            "   2     2000 Cy         KH6           2,015\n"
            "   3      812 Alexandrin W1            2,827\n");
  // Repeats from earlier years count here, so W1AA is listed although its first contact was in
  // 2020. Frequencies are written with three decimals: 7.03 becomes 7.030.
  EXPECT_EQ(ReadFile("QSOs/K1ME-BRAG.txt"),
            "1    2024-03-05  2000    KH6CCCCCCCCCC  7.030\n"
            "2    2024-03-06  3       W1AB  14.060\n"
            "3    2024-03-07  812     W1AA  14.050\n");
  // Writing the files prints nothing.
  EXPECT_EQ(Out.str(), "");
}

// The club's data and the log may hold control characters (an ESC
// sequence in a callsign or a name): the award files never do, and their
// columns are as wide as without them.
TEST_F(AwardFilesTest, ControlCharactersOfTheClubAndTheLogStayOutOfTheFiles) {
  Ctx.Settings.GOALS = {"C", "P", "WAS", "BRAG"};
  // Only the ESC byte is dropped; the printable "[2J" after it stays, which gives "N9[2JZZ" in the
  // files.
  const std::string Call = "N9\x1b[2JZZ";
  AddMember({Call, "77", "Z\x1b]0;x\x07o\u009be", "IL"});
  Tally({Contact(Call, "20240305", "1000", Field("STATE", "IL") + Field("FREQ", "7.03"))});
  EXPECT_EQ(ReadFile("QSOs/K1ME-C.txt"), "1     2024-03-05   N9[2JZZ\n");
  EXPECT_EQ(ReadFile("QSOs/K1ME-WAS.txt"), WasFile({{"IL", "IL    N9[2JZZ       2024-03-05"}}));
  // Seven characters are left of the name, and three spaces fill it to ten before the column gap.
  EXPECT_EQ(ReadFile("QSOs/K1ME-P.txt"), "   1       77 Z]0;xoe    N9               77\n");
  EXPECT_EQ(ReadFile("QSOs/K1ME-BRAG.txt"), "1    2024-03-05  77      N9[2JZZ  7.030\n");
}

// Contacts added out of date order are still listed by date, then by
// callsign.
TEST_F(AwardFilesTest, ContactsAddedOutOfOrderAreListedByDate) {
  cQSO& Q = Load({Contact("W1AB", "20240306", "0900")});
  Q.QSOs.push_back({"202001051234", "W1AA", {}, {}, ""});
  // Same date and time as W1AA but added after it: K2BB coming first in the file shows that the
  // callsign decides, not the order of adding.
  Q.QSOs.push_back({"202001051234", "K2BB", {}, {}, ""});
  Q.GetGoalQSOs();
  EXPECT_EQ(ReadFile("QSOs/K1ME-C.txt"),
            "1     2020-01-05   K2BB\n"
            "2     2020-01-05   W1AA\n"
            "3     2024-03-06   W1AB\n");
}

TEST_F(AwardFilesTest, ProgressReport) {
  TallyTheLog().PrintProgress();
  // What is missing is the step less the remainder: 100 - 4 = 96 for C, 50 - 1 = 49 for T, 500,000
  // - 2,827 = 497,173 for P. The brag line has no target to count down to.
  EXPECT_EQ(OutputLines(), (std::vector<std::string>{
                               "",
                               "GOALS: C, T, P, WAS, BRAG",
                               "TARGET: C",
                               "BANDS: 40, 20",
                               "",
                               "Total worked towards C: 4, only need 96 more for C.",
                               "Total worked towards T: 1, only need 49 more for T.",
                               "Total worked towards P: 2,827, only need 497,173 more for P.",
                               "Total worked towards WAS: 3, only need 47 more.",
                               "Total worked towards March Brag: 3",
                           }));
}

TEST_F(ReportsTest, EveryFileExistsForAnEmptyLog) {
  // The number of contacts only decides whether the tally uses one thread or two; the files are
  // written either way.
  Tally({});
  for (const char* Code : {"C", "T", "S", "P", "BRAG"})
    EXPECT_EQ(ReadFile(std::string("QSOs/K1ME-") + Code + ".txt"), "") << Code;
  // The WAS files are not empty even now, since they list each state whether worked or not.
  for (const char* Code : {"WAS", "WAS-C", "WAS-T", "WAS-S"}) {
    std::string Path = std::string("QSOs/K1ME-") + Code + ".txt";
    ASSERT_TRUE(std::filesystem::exists(Path)) << Path;
    EXPECT_EQ(ReadFile(Path), WasFile({})) << Code;
  }
}

TEST_F(ReportsTest, LongNamesAndNumbersInThePrefixFile) {
  Ctx.Settings.GOALS = {"P"};
  AddMember({"W1AA", "1234567", "Maximiliano"});
  // "Jörg-Björn" is ten characters but twelve bytes, so a cut or a fill counted in bytes would
  // give a different row.
  AddMember({"K2BB", "7654321", "J\xc3\xb6rg-Bj\xc3\xb6rnsson"});
  cQSO& Q = Tally({Contact("W1AA", "20200101", "1200"), Contact("K2BB", "20200101", "1200")});
  // Names are cut to ten characters; a name in UTF-8 is not cut inside a
  // character and is filled by characters.
  EXPECT_EQ(ReadFile("QSOs/K1ME-P.txt"),
            "   1  7654321 J\xc3\xb6rg-Bj\xc3\xb6rn K2        7,654,321\n"
            "   2  1234567 Maximilian W1        8,888,888\n");
  Q.PrintProgress();
  std::vector<std::string> Lines = OutputLines();
  // 8,888,888 leaves 388,888 over the seventeenth step of 500,000, so 111,112 are missing to
  // 9,000,000, which is level 18.
  EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                      "Total worked towards P: 8,888,888, only need 111,112 more for Px18."),
            Lines.end());
}

TEST_F(ReportsTest, StatesLineListsUpToFourteenMissingStates) {
  cQSO& Q = Load({});
  Ctx.Settings.GOALS = {"WAS-T", "WAS"};
  const std::vector<std::string>& States = Ctx.Settings.US_STATES;
  // Only the number of states and their names matter to the report, so empty contacts will do.
  // Leaving out the first 15 of 50 gives 35 worked; leaving out 14 in the next line gives 36, just
  // few enough missing to be named.
  for (size_t I = 15; I < States.size(); ++I) Q.ContactsForWAS_T[States[I]] = {};
  for (size_t I = 14; I < States.size(); ++I) Q.ContactsForWAS[States[I]] = {};
  Q.PrintProgress();
  std::vector<std::string> Lines = OutputLines();
  // Stops the test here on a short output; otherwise size() - 2 would wrap round and index far
  // outside the vector.
  ASSERT_GE(Lines.size(), 2u);
  // WAS comes before WAS-T although the goals name them the other way round: the report keeps its
  // own order.
  EXPECT_EQ(Lines[Lines.size() - 2], "Total worked towards WAS: 36, only need "
                                     "AK,AL,AR,AZ,CA,CO,CT,DE,FL,GA,HI,IA,ID,IL.");
  EXPECT_EQ(Lines.back(), "Total worked towards WAS-T: 35, only need 15 more.");

  for (const std::string& State : States) Q.ContactsForWAS[State] = {};
  Ctx.Settings.GOALS = {"WAS"};
  Q.PrintProgress();
  EXPECT_EQ(OutputLines().back(), "Total worked towards WAS: 50, none needed.");
}

TEST_F(ReportsTest, HeaderLines) {
  Ctx.Settings.GOALS = {"S"};
  Ctx.Settings.TARGETS = {};
  Ctx.Settings.BANDS = {};
  cQSO& Q = Load({});
  // One goal gives "GOAL:" instead of "GOALS:". Without targets the TARGET line is left out, while
  // the BANDS line stays even when empty.
  Q.PrintProgress();
  // S is printed only for a user who holds Tribune x8.
  EXPECT_EQ(OutputLines(), (std::vector<std::string>{"", "GOAL: S", "BANDS: ", ""}));
  Q.MyTX8_Date = "20200101000000";
  Q.PrintProgress();
  EXPECT_EQ(OutputLines().back(), "Total worked towards S: 0, only need 200 more for S.");
}

TEST_F(ReportsTest, ApplicationHints) {
  // One situation for AwardsCheck: Arrange sets the user's dates, the tables and the club's
  // rosters, and Hints is the whole output expected, in order.
  struct cCase {
    const char* What;
    std::vector<std::string> Goals;
    std::function<void(cQSO&, cQVRA&)> Arrange;
    std::vector<std::string> Hints;
  };
  // The hints depend on the size of a table only, so empty entries stand for contacts.
  auto Fill = [](std::vector<AwardContact>& Table, size_t Count) { Table.resize(Count); };
  auto AllStates = [this](auto& Map) {
    for (const std::string& State : Ctx.Settings.US_STATES) Map[State] = {};
  };
  // CalcPrefixPoints sums the member numbers over the prefixes, so a single entry can carry the
  // whole total.
  auto Points = [](cQSO& Q, long long Total) { Q.ContactsForP["W1"].iMemberNumber = Total; };
  // A level is the count divided by the step, rounded down: 100 for C, 50 for T, 200 for S,
  // 500,000 for P. The C, T and S rosters are keyed by "1000", those for WAS-T and P by the
  // callsign.
  const std::vector<cCase> Cases = {
      {"C 13 is applied for as 10", {"C"}, [&](cQSO& Q, cQVRA& C) {
         // 1300 contacts make level 13, which is taken down to 10, the level already on the
         // roster.
         Q.MyC_Date = "20100101000000"; C.CenturionLevel["1000"] = 10; Fill(Q.ContactsForC, 1300);
       }, {}},
      {"C 15 above 10 applied for", {"C"}, [&](cQSO& Q, cQVRA& C) {
         // 1599 / 100 gives 15, itself a level that can be applied for, so nothing is taken off.
         Q.MyC_Date = "20100101000000"; C.CenturionLevel["1000"] = 10; Fill(Q.ContactsForC, 1599);
       }, {"FYI: You qualify for Cx15 but have only applied for Cx10."}},
      {"C 3 above C", {}, [&](cQSO& Q, cQVRA& C) {
         // The hint comes with no goals set at all. Level 1 is written "C", without "x1".
         Q.MyC_Date = "20100101000000"; C.CenturionLevel["1000"] = 1; Fill(Q.ContactsForC, 300);
       }, {"FYI: You qualify for Cx3 but have only applied for C."}},
      {"C date in force but no level listed", {}, [&](cQSO& Q, cQVRA&) {
         // 300 contacts would make level 3, but without a roster entry there is no level to
         // compare it with.
         Q.MyC_Date = "20100101000000"; Fill(Q.ContactsForC, 300);
       }, {}},
      {"C reached, not applied for", {}, [&](cQSO& Q, cQVRA&) { Fill(Q.ContactsForC, 150); },
       {"FYI: You qualify for C but have not yet applied for it."}},
      {"C listed though the date is not in force", {}, [&](cQSO& Q, cQVRA& C) {
         C.CenturionLevel["1000"] = 1; Fill(Q.ContactsForC, 150);
       }, {}},
      {"C level 2 is no first application", {}, [&](cQSO& Q, cQVRA&) {
         // 250 contacts make level 2; the hint for a first application comes at level 1, as with
         // the 150 above.
         Fill(Q.ContactsForC, 250);
       }, {}},
      {"T 16 is applied for as 15", {}, [&](cQSO& Q, cQVRA& C) {
         // 800 / 50 is 16, taken down to 15.
         Q.MyT_Date = "20100101000000"; C.TribuneLevel["1000"] = 10; Fill(Q.ContactsForT, 800);
       }, {"FYI: You qualify for Tx15 but have only applied for Tx10."}},
      {"T reached, not applied for", {}, [&](cQSO& Q, cQVRA&) { Fill(Q.ContactsForT, 50); },
       {"FYI: You qualify for T but have not yet applied for it."}},
      {"S 13 is not reduced", {}, [&](cQSO& Q, cQVRA& C) {
         // 2600 / 200 is 13 and stays 13, where C and T would go down to 10.
         Q.MyS_Date = "20100101000000"; C.SenatorLevel["1000"] = 10; Fill(Q.ContactsForS, 2600);
       }, {"FYI: You qualify for Sx13 but have only applied for Sx10."}},
      {"S reached, not applied for", {}, [&](cQSO& Q, cQVRA&) { Fill(Q.ContactsForS, 399); },
       {"FYI: You qualify for S but have not yet applied for it."}},
      {"all states, WAS a goal", {"WAS", "WAS-S"}, [&](cQSO& Q, cQVRA&) {
         // WAS-T is complete as well but is not among the goals, so no hint names it.
         AllStates(Q.ContactsForWAS); AllStates(Q.ContactsForWAS_S); AllStates(Q.ContactsForWAS_T);
       }, {"FYI: You qualify for WAS but have not yet applied for it.",
           "FYI: You qualify for WAS-S but have not yet applied for it."}},
      {"all states, on the roster", {"WAS-C", "WAS-T"}, [&](cQSO& Q, cQVRA& C) {
         AllStates(Q.ContactsForWAS_C); AllStates(Q.ContactsForWAS_T); C.WasTLevel["K1ME"] = 1;
       }, {"FYI: You qualify for WAS-C but have not yet applied for it."}},
      {"P not applied for", {"P"}, [&](cQSO& Q, cQVRA&) { Points(Q, 1000000); },
       {"FYI: You qualify for Px2 but have not yet applied for it."}},
      {"P above the roster", {"P"}, [&](cQSO& Q, cQVRA& C) {
         Points(Q, 1000000); C.PrefixLevel["K1ME"] = 1;
       }, {"FYI: You qualify for Px2 but have only applied for Px1"}},
      {"P as on the roster", {"P"}, [&](cQSO& Q, cQVRA& C) {
         // One point short of level 3, so the level is still 2 and equals the roster's.
         Points(Q, 1499999); C.PrefixLevel["K1ME"] = 2;
       }, {}},
      {"P not a goal", {"C"}, [&](cQSO& Q, cQVRA&) { Points(Q, 1000000); }, {}},
      {"P below the first level", {"P"}, [&](cQSO& Q, cQVRA&) { Points(Q, 499999); }, {}},
  };
  for (const cCase& C : Cases) {
    Ctx.Settings.GOALS = C.Goals;
    // Club outlives the single case, so a roster entry left by one would change the hints of the
    // next.
    Club.CenturionLevel.clear();
    Club.TribuneLevel.clear();
    Club.SenatorLevel.clear();
    Club.WasTLevel.clear();
    Club.PrefixLevel.clear();
    cQSO& Q = Load({});
    // Arrange has to follow Load, because it writes into the cQSO that Load returns.
    C.Arrange(Q, Club);
    Q.AwardsCheck();
    EXPECT_EQ(OutputLines(), C.Hints) << C.What;
  }
}

TEST_F(ReportsTest, SpecialEventTable) {
  Ctx.Settings.GOALS = {"C", "Q5Z"};
  AddMember({"W1AA", "11"});
  AddMember({"KH6CCCCCCC", "12"});
  // Both contacts lie between 2 January and the end of that month, the span in which the tally
  // looks for special-event stations in comments.
  Tally({Contact("W1AA", "20240115", "1200", Field("FREQ", "7.030") + Field("COMMENT", "Q5Z/3")),
         Contact("KH6CCCCCCC", "20240115", "1300",
                 Field("FREQ", "14.050") + Field("COMMENT", "Q5Z/KH6"))});
  std::vector<std::string> Lines = OutputLines();
  const std::string Empty = std::string(10 * 8, ' ');
  auto Row = [](const std::string& Station, const std::vector<std::string>& Cells) {
    // The station is filled to eight characters. A longer one would make the subtraction wrap; the
    // longest here, "Q5Z/KH6", has seven.
    std::string Text = Station + std::string(8 - Station.size(), ' ') + "|";
    for (const std::string& Cell : Cells) Text += Cell + "|";
    return Text;
  };
  const std::string None = "       ";
  std::vector<std::string> Expected = {
      "", "Q5Z 2024", "========",
      "Station | 160m  |  80m  |  40m  |  30m  |  20m  |  17m  |  15m  |  12m  |  10m  |  6m   |"};
  // Every station gets a row, worked or not: the digits first, then the regions in this order.
  for (const char* Station : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "KH6", "KL7", "KP4",
                              "AF", "AS", "EU", "NA", "OC", "SA"}) {
    std::vector<std::string> Cells(10, None);
    // The cells follow the header, so 7.030 MHz falls in the third, 40m, and 14.050 MHz in the
    // fifth, 20m.
    if (std::string(Station) == "3") Cells[2] = " W1AA  ";
    // A callsign too long for the seven characters of a cell is not cut; it pushes the rest of its
    // row to the right.
    if (std::string(Station) == "KH6") Cells[4] = " KH6CCCCCCC";
    Expected.push_back(Row(std::string("Q5Z/") + Station, Cells));
  }
  EXPECT_EQ(Lines, Expected);
  // Row "Q5Z/0", with nothing worked: 8 for the station, 1 for the bar and 10 times 7 + 1 for the
  // cells make 89.
  EXPECT_EQ(Lines[4].size(), 89u);

  Ctx.Settings.GOALS = {"C"};
  Tally({});
  EXPECT_EQ(Out.str(), "");
}

TEST_F(ReportsTest, AFileThatCannotBeWrittenIsReportedAndTheRestWritten) {
  // Makes the folder QSOs too. A directory under the award file's own name cannot be replaced by a
  // file, so this one list fails while the others go through.
  std::filesystem::create_directories("QSOs/K1ME-C.txt");
  AddMember({"W1AA", "11"});
  Tally({Contact("W1AA", "20200101", "1200")});
  EXPECT_EQ(OutputLines(),
            std::vector<std::string>{"Cannot write 'QSOs/K1ME-C.txt': Is a directory"});
  EXPECT_EQ(ReadFile("QSOs/K1ME-T.txt"), "");
  EXPECT_EQ(ReadFile("QSOs/K1ME-P.txt"), "   1       11 Pat        W1               11\n");
  // The failed list must not leave its ".new" file behind.
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// A new list that cannot be written leaves the old file as it was (not the
// new list over the start of the old one), and no temporary file.
TEST_F(ReportsTest, AFileThatCannotBeWrittenKeepsItsOldList) {
  std::filesystem::create_directories("QSOs/K1ME-C.txt.new");  // in the new list's way
  const std::string Old =
      "1     2019-01-01   K2BB\n2     2019-01-02   W1AB\n3     2019-01-03   W2CC\n";
  // The stream is a temporary, closed at the end of the statement, so the old list is on disk
  // before the tally runs.
  std::ofstream("QSOs/K1ME-C.txt", std::ios::binary) << Old;
  AddMember({"W1AA", "11"});
  Tally({Contact("W1AA", "20200101", "1200")});
  // The message names the award file, although it is the ".new" name that is blocked.
  EXPECT_EQ(OutputLines(),
            std::vector<std::string>{"Cannot write 'QSOs/K1ME-C.txt': Is a directory"});
  EXPECT_EQ(ReadFile("QSOs/K1ME-C.txt"), Old);
  EXPECT_EQ(ReadFile("QSOs/K1ME-T.txt"), "");
  // This is the directory made above: cleaning up after the failure must neither remove it nor put
  // anything in it.
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{"K1ME-C.txt.new"});
  EXPECT_TRUE(std::filesystem::is_empty("QSOs/K1ME-C.txt.new"));
}

TEST_F(ReportsTest, AFolderThatCannotBeMadeIsReportedOnce) {
  // A plain file holds the folder's name, so the folder cannot be created.
  std::ofstream("QSOs") << "in the way";
  AddMember({"W1AA", "11"});
  cQSO& Q = Tally({Contact("W1AA", "20200101", "1200")});
  std::vector<std::string> Lines = OutputLines();
  // One line in all: without the folder neither the Centurion file nor the others are tried, so no
  // message per file follows.
  ASSERT_EQ(Lines.size(), 1u);
  // rfind with position 0 tests for the start only; the system's own wording of the error follows.
  EXPECT_EQ(Lines[0].rfind("Cannot create the folder 'QSOs': ", 0), 0u) << Lines[0];
  EXPECT_EQ(Q.ContactsForC.size(), 1u);  // the tally itself is done
}

}  // namespace
