// Spotwatch's start-up against the simulated club: downloads, level-list
// notes, the contact log, the progress report, the hints, the award files,
// the spotter listing, and what every kind of server fault leads to.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

class ClubTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFiles(World.Path(), TinyWorldFiles());
    WriteTinyHome(Home);
  }

  // Runs the start-up as far as the interactive prompt, with no input: the
  // program ends at once with status 0, everything before it printed.
  cProcessResult RunToPrompt(int HttpPort, std::vector<std::string> Arguments = {"-i"}) {
    return RunProcess(SpotwatchOptions(Home, std::move(Arguments), SpotwatchEnvironment(HttpPort)));
  }

  std::string Award(const std::string& Code) {
    return ReadFile(Home.Path() + "/QSOs/K1ABC-" + Code + ".txt");
  }

  cTempDir World, Home;
};

TEST_F(ClubTest, StartUpPrintsDownloadsNotesProgressAndHints) {
  cSimServer Sim(World.Path());
  cProcessResult R = RunToPrompt(Sim.HttpPort());
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(SplitLines(R.Out), SplitLines(TinyStartup() + InteractiveGreeting));
  EXPECT_EQ(R.Out, TinyStartup() + InteractiveGreeting);
  EXPECT_EQ(R.Err, "");
}

// The award files of the tiny log, worked out row by row.
TEST_F(ClubTest, AwardFilesListTheContactsThatCount) {
  cSimServer Sim(World.Path());
  cProcessResult R = RunToPrompt(Sim.HttpPort());
  ASSERT_EQ(R.Status, 0) << R.Out;

  EXPECT_EQ(Award("C"),
            "1     2015-02-01   K3BBB\n"
            "2     2017-03-15   W2AAA\n"
            "3     2018-07-04   N4CCC\n"
            "4     2019-01-01   VE3FFF\n"
            "5     2020-02-02   K1ABC\n");
  // Only contacts made after both sides held C, from 1 March 2007 on.
  EXPECT_EQ(Award("T"),
            "1     2017-03-15   W2AAA\n"
            "2     2019-06-01   K3BBB\n"
            "3     2020-02-02   K1ABC\n");
  // The user has no Tx8 date: nothing counts for S.
  EXPECT_EQ(Award("S"), "");

  const std::vector<std::string> States = {
      "AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "IA", "ID",
      "IL", "IN", "KS", "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS", "MT",
      "NC", "ND", "NE", "NH", "NJ", "NM", "NV", "NY", "OH", "OK", "OR", "PA", "RI",
      "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY"};
  auto StatesFile = [&](const std::vector<std::pair<std::string, std::string>>& Worked) {
    std::string Text;
    for (const std::string& S : States) {
      std::string Row = S;
      for (auto& [State, Rest] : Worked)
        if (State == S) Row += Rest;
      Text += Row + "\n";
    }
    return Text;
  };
  // WAS keeps the callsign as worked (W1XYZ), and the first contact per state.
  EXPECT_EQ(Award("WAS"), StatesFile({{"FL", "    N4CCC         2018-07-04"},
                                      {"MA", "    W1XYZ         2020-02-02"},
                                      {"NY", "    W2AAA         2017-03-15"},
                                      {"PA", "    K3BBB         2015-02-01"}}));
  EXPECT_EQ(Award("WAS-C"), StatesFile({{"MA", "    W1XYZ         2020-02-02"},
                                        {"NY", "    W2AAA         2017-03-15"},
                                        {"PA", "    K3BBB         2015-02-01"}}));
  EXPECT_EQ(Award("WAS-T"), StatesFile({{"PA", "    K3BBB         2019-06-01"}}));
  EXPECT_EQ(Award("WAS-S"), StatesFile({}));
  // By prefix; names cut to ten letters; the running total with commas.
  EXPECT_EQ(Award("P"),
            "   1   400000 Bob        K3          400,000\n"
            "   2   200000 Carol      N4          600,000\n"
            "   3      600 Frank      VE3         600,600\n"
            "   4   450000 Alexandrin W2        1,050,600\n");
  EXPECT_EQ(Award("BRAG"), "1    2026-03-02  200000  N4CCC  7.055\n");
}

TEST_F(ClubTest, UserWhoIsNoMemberIsRefusedAfterTheDownloads) {
  cSimServer Sim(World.Path());
  cProcessResult R = RunToPrompt(Sim.HttpPort(), {"-i", "-c", "n0body"});
  EXPECT_EQ(R.Status, 16);
  EXPECT_EQ(R.Out, "Spotwatch version 9.9.9\n\n" + TinyDownloadLines() +
                       "'N0BODY' is not a member of QVRA.\n");
  EXPECT_FALSE(fs::exists(Home.Path() + "/QSOs"));
}

TEST_F(ClubTest, NothingListeningMeansNoNetwork) {
  cProcessResult R = RunToPrompt(0);  // port 9 on loopback: refused
  EXPECT_EQ(R.Status, 16);
  EXPECT_EQ(R.Out,
            "Spotwatch version 9.9.9\n\n"
            "Retrieving QVRA award dates...\n"
            "No apparent network connection.\n");
}

// In watching mode the nearby spotters are listed after the progress
// report: nearest first, page order between equal distances, the radius
// itself included, stations without a usable locator and rows after the
// last online row left out, and lines of at most 80 characters behind
// four blanks.
TEST_F(ClubTest, WatchingListsTheNearbySpotters) {
  cSimServer Sim(World.Path());
  cProcess P(SpotwatchOptions(Home, {}, SpotwatchEnvironment(Sim.HttpPort())));
  ASSERT_TRUE(P.WaitForOutput("Running...\n\n", 10)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 16);
  const std::string Expected = TinyWatchingStart();
  ASSERT_GE(R.Out.size(), Expected.size());
  EXPECT_EQ(SplitLines(R.Out.substr(0, Expected.size())), SplitLines(Expected));
}

// A port on 127.0.0.1 held by a listener of the test's, and a free one.
struct cHeldPort {
  cHeldPort() {
    Socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof A;
    if (bind(Socket, reinterpret_cast<sockaddr*>(&A), Length) != 0 || listen(Socket, 1) != 0 ||
        getsockname(Socket, reinterpret_cast<sockaddr*>(&A), &Length) != 0)
      throw std::runtime_error("no port to hold");
    Port = ntohs(A.sin_port);
  }
  ~cHeldPort() { close(Socket); }
  int Socket = -1;
  int Port = 0;
};

// With the band map on, its address stands just before "Running...", and
// nothing else of the start-up changes.
TEST_F(ClubTest, TheBandMapsAddressStandsJustBeforeRunning) {
  int Port;
  {
    cHeldPort Free;
    Port = Free.Port;
  }
  Home.Write("spotwatch.cfg", TinyConfig() + fmt::format("BAND_MAP = {{'PORT': {}}}\n", Port));
  cSimServer Sim(World.Path());
  cProcess P(SpotwatchOptions(Home, {"--web"}, SpotwatchEnvironment(Sim.HttpPort())));
  ASSERT_TRUE(P.WaitForOutput("Running...\n\n", 10)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 16);
  std::string Expected = TinyWatchingStart();
  Expected.insert(Expected.find("Running...\n"),
                  fmt::format("Band map: http://127.0.0.1:{}/\n", Port));
  ASSERT_GE(R.Out.size(), Expected.size());
  EXPECT_EQ(SplitLines(R.Out.substr(0, Expected.size())), SplitLines(Expected));
}

// A band map that cannot be had ends the start-up with one line naming it,
// before "Running...".
TEST_F(ClubTest, ABandMapPortThatCannotBeHadEndsTheStartUp) {
  cHeldPort Held;
  const std::string NeedsKey =
      "Band map: cannot listen on 192.0.2.1:7300 without a 'KEY' in BAND_MAP of at least 16 "
      "letters, digits, '-', '.', '_' or '~'.\n";
  struct cCase {
    std::string Setting;
    std::string Line;
  };
  for (const cCase& C :
       {cCase{fmt::format("BAND_MAP = {{'ENABLED': True, 'PORT': {}}}\n", Held.Port),
              fmt::format("Band map: cannot listen on 127.0.0.1:{}: Address already in use.\n",
                          Held.Port)},
        cCase{"BAND_MAP = {'ENABLED': True, 'PORT': 70000}\n",
              "BAND_MAP['PORT'] in 'spotwatch.cfg' must be a port number from 1 to 65535.\n"},
        cCase{"BAND_MAP = {'PORT': 7300, 'BIND': '192.0.2.1', 'KEY': 'k3y-of-16-chars_'}\n",
              "Band map: cannot listen on 192.0.2.1:7300: Cannot assign requested address.\n"},
        // On a network address the map needs a key that goes in its address.
        cCase{"BAND_MAP = {'PORT': 7300, 'BIND': '192.0.2.1'}\n", NeedsKey},
        cCase{"BAND_MAP = {'PORT': 7300, 'BIND': '192.0.2.1', 'KEY': 'k3y-of-15-chars'}\n",
              NeedsKey},
        cCase{"BAND_MAP = {'PORT': 7300, 'BIND': '192.0.2.1', 'KEY': 'a key of 16 char'}\n",
              NeedsKey},
        cCase{"BAND_MAP = {'PORT': 7300, 'BIND': '0.0.0.0', 'KEY': ''}\n",
              "Band map: cannot listen on 0.0.0.0:7300 without a 'KEY' in BAND_MAP of at least 16 "
              "letters, digits, '-', '.', '_' or '~'.\n"}}) {
    Home.Write("spotwatch.cfg", TinyConfig() + C.Setting);
    cSimServer Sim(World.Path());
    cProcessResult R =
        RunProcess(SpotwatchOptions(Home, {"-w"}, SpotwatchEnvironment(Sim.HttpPort())));
    EXPECT_EQ(R.Status, 16) << C.Setting;
    ASSERT_GE(R.Out.size(), C.Line.size()) << C.Setting;
    EXPECT_EQ(R.Out.substr(R.Out.size() - C.Line.size()), C.Line) << R.Out;
    EXPECT_EQ(R.Out.find("Running..."), std::string::npos);
  }
}

TEST_F(ClubTest, SpotterDistancesInKilometres) {
  cSimServer Sim(World.Path());
  cProcess P(
      SpotwatchOptions(Home, {"-d", "KM", "-r", "69"}, SpotwatchEnvironment(Sim.HttpPort())));
  ASSERT_TRUE(P.WaitForOutput("Running...\n\n", 10)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 16);
  // The heading says miles whatever the unit; kilometres come from the
  // whole miles.
  EXPECT_NE(R.Out.find("Finding RBN Spotters within 69 miles of 'FN42'...\n"
                       "  Found 5 spotters:\n"
                       "    W1NT(0km), VE1ABC-3(3km), WZ1LONG(95km), KQ1XY(111km), K1TTT(111km)\n"
                       "\n"
                       "Running...\n"),
            std::string::npos)
      << R.Out;
}

// The download lines up to and including the announcement that names Text.
std::string DownloadsThrough(const std::string& Text) {
  std::string All = TinyDownloadLines(), Lines;
  for (const std::string& Line : SplitLines(All)) {
    Lines += Line + "\n";
    if (Line.find(Text) != std::string::npos) return Lines;
  }
  throw std::logic_error("no download line names " + Text);
}

const std::string Banner = "Spotwatch version 9.9.9\n\n";
const std::string Finding = "\nFinding RBN Spotters within 123 miles of 'FN42'...\n";
const std::string Running = "\nRunning...\n\n";
const std::string NoNetwork = "No apparent network connection.\n";

struct cFaultCase {
  const char* Name;
  std::string Fault;     // PATH=KIND for spotwatch-sim
  bool Watching;         // else -i with no input
  std::string Expected;  // the whole output; up to "Running..." when watching goes on
  int Status;
};

// Names each case in test listings.
void PrintTo(const cFaultCase& C, std::ostream* Os) { *Os << C.Name; }

class ServerFaultTest : public ClubTest, public testing::WithParamInterface<cFaultCase> {};

TEST_P(ServerFaultTest, EndsAsDefined) {
  const cFaultCase& C = GetParam();
  cSimServer Sim(World.Path(), {"--fault", C.Fault});
  cProcess P(SpotwatchOptions(
      Home, C.Watching ? std::vector<std::string>{} : std::vector<std::string>{"-i"},
      SpotwatchEnvironment(Sim.HttpPort())));
  const bool GoesOn =
      C.Expected.size() >= Running.size() &&
      C.Expected.compare(C.Expected.size() - Running.size(), Running.size(), Running) == 0;
  if (GoesOn) {
    // Watching runs until Ctrl-C.
    EXPECT_TRUE(P.WaitForOutput(Running, 15)) << P.Out();
    P.SendSignal(SIGINT);
  }
  cProcessResult R = P.Finish();
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, C.Status);
  std::string Out = GoesOn ? R.Out.substr(0, C.Expected.size()) : R.Out;
  EXPECT_EQ(SplitLines(Out), SplitLines(C.Expected));
  EXPECT_EQ(Out, C.Expected);
}

std::string PrefixNotApplied() {
  std::string Text = TinyStartup();
  Text.replace(Text.find(TinyHints()), TinyHints().size(),
               "FYI: You qualify for Px2 but have not yet applied for it.\n");
  return Text;
}

INSTANTIATE_TEST_SUITE_P(
    Club, ServerFaultTest,
    testing::Values(
        // A club file that is not found stops the start-up, naming the file.
        cFaultCase{
            "MemberFile404", "membership_data/qvradata.txt=404", false,
            Banner + DownloadsThrough("award dates") +
                "Unable to retrieve 'membership_data/qvradata.txt' from the QVRA web site.\n",
            16},
        cFaultCase{"LevelList404", "senator.txt=404", false,
                   Banner + DownloadsThrough("senator.txt") +
                       "Unable to retrieve 'senator.txt' from the QVRA web site.\n",
                   16},
        cFaultCase{"Roster404", "operating_awards/was-t/was-t_roster.php=404", false,
                   Banner + DownloadsThrough("WAS-T roster") +
                       "Unable to retrieve 'operating_awards/was-t/was-t_roster.php' from the QVRA "
                       "web site.\n",
                   16},
        cFaultCase{"StatusPage404", "cont_includes/status.php=404", true,
                   TinyStartup() + Finding +
                       "*** Fatal Error: Unable to retrieve spotters from RBN.  Is RBN down?\n",
                   255},
        // An answer that never comes, or that is no HTTP answer, is a
        // failed connection.
        cFaultCase{"MemberFileClosed", "membership_data/qvradata.txt=close", false,
                   Banner + DownloadsThrough("award dates") + NoNetwork, 16},
        cFaultCase{"LevelListWithoutHead", "tribunelist.txt=nohead", false,
                   Banner + DownloadsThrough("tribunelist.txt") + NoNetwork, 16},
        cFaultCase{"RosterClosed", "operating_awards/pfx/prefix_roster.php=close", false,
                   Banner + DownloadsThrough("PFX roster") + NoNetwork, 16},
        cFaultCase{"StatusPageClosed", "cont_includes/status.php=close", true,
                   TinyStartup() + Finding + NoNetwork, 16},
        cFaultCase{"StatusPageWithoutHead", "cont_includes/status.php=nohead", true,
                   TinyStartup() + Finding + NoNetwork, 16},
        // A server error's page is read like the file: one line, the
        // member file's header, so nobody is a member...
        cFaultCase{"MemberFile500", "membership_data/qvradata.txt=500", false,
                   Banner + TinyDownloadLines() + "'K1ABC' is not a member of QVRA.\n", 16},
        // ...no row in the prefix roster, so the user has not applied...
        cFaultCase{"PrefixRoster500", "operating_awards/pfx/prefix_roster.php=500", false,
                   PrefixNotApplied() + InteractiveGreeting, 0},
        // ...and no spotter on the status page.
        cFaultCase{"StatusPage500", "cont_includes/status.php=500", true,
                   TinyStartup() + Finding + "  Found 0 spotters:\n" + Running, 16},
        // A body cut short by an orderly close, at a line end, is shorter
        // than its Content-Length: a broken answer, whatever file it is.
        cFaultCase{"MemberFileTruncated", "membership_data/qvradata.txt=truncate", false,
                   Banner + DownloadsThrough("award dates") + NoNetwork, 16},
        cFaultCase{"StatusPageTruncated", "cont_includes/status.php=truncate", true,
                   TinyStartup() + Finding + NoNetwork, 16},
        // A slow answer is waited for.
        cFaultCase{"LevelListTrickled", "senator.txt=trickle", false,
                   TinyStartup() + InteractiveGreeting, 0}),
    [](const testing::TestParamInfo<cFaultCase>& I) { return std::string(I.param.Name); });

// A generated world, too big to check by hand: the output has the right
// parts in the right order, and its numbers agree with one another and
// with the award files.
TEST(GeneratedWorldTest, StartUpHasEveryPartInOrder) {
  cTempDir World;
  cProcessOptions Generate;
  Generate.Program = SPOTWATCH_SIM;
  Generate.Arguments = {"generate", World.Path(), "--members", "80",  "--seed",  "11",
                        "--user",   "K1ABC",      "--qsos",    "150", "--today", "2026-03-10"};
  cProcessResult Made = RunProcess(Generate);
  ASSERT_EQ(Made.Status, 0) << Made.Err;
  World.Write("VERSION.txt", "1.2.3\n");
  cSimServer Sim(World.Path());
  cProcessOptions O;
  O.Program = SPOTWATCH_BINARY;
  O.Arguments = {"-s", "off"};
  O.Environment = SpotwatchEnvironment(Sim.HttpPort());
  O.WorkingDirectory = World.Path();
  cProcess P(O);
  ASSERT_TRUE(P.WaitForOutput(Running, 15)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Status, 16);
  std::vector<std::string> Lines =
      SplitLines(R.Out.substr(0, R.Out.find(Running) + Running.size()));

  // The fixed lines, in this order, with others between them.
  const std::vector<std::string> Order = {"Spotwatch version 1.2.3",
                                          "Retrieving QVRA award dates...",
                                          "Retrieving QVRA award info from centurionlist.txt...",
                                          "Retrieving QVRA award info from tribunelist.txt...",
                                          "Retrieving QVRA award info from senator.txt...",
                                          "Retrieving QVRA WAS roster...",
                                          "Retrieving QVRA WAS-C roster...",
                                          "Retrieving QVRA WAS-T roster...",
                                          "Retrieving QVRA WAS-S roster...",
                                          "Retrieving QVRA PFX roster...",
                                          "Reading QSOs from user.adi...",
                                          "Q5Z 2026",
                                          "========",
                                          "GOALS: CXN, T, WAS, WAS-C, P, BRAG, Q5Z, C",
                                          "TARGETS: C, T, S",
                                          "BANDS: 160, 80, 40, 30, 20, 17, 15, 12, 10",
                                          "Finding RBN Spotters within 250 miles of 'FN42'...",
                                          "Running..."};
  size_t At = 0;
  std::vector<size_t> Where;
  for (const std::string& Want : Order) {
    while (At < Lines.size() && Lines[At] != Want) ++At;
    ASSERT_LT(At, Lines.size()) << "missing or out of order: " << Want << "\n" << R.Out;
    Where.push_back(At++);
  }

  // Between the announcements only FYI notes and malformed-line warnings.
  for (size_t I = Where[1] + 1; I < Where[9]; ++I)
    EXPECT_TRUE(Lines[I].rfind("Retrieving QVRA ", 0) == 0 ||
                Lines[I].rfind("  FYI: Brand new ", 0) == 0 ||
                Lines[I].rfind("  Warning: ", 0) == 0)
        << Lines[I];

  // The special-event table: a header row and 19 stations, 89 characters each.
  size_t Table = Where[12] + 1;
  ASSERT_LT(Table + 19, Lines.size());
  EXPECT_EQ(Lines[Table].rfind("Station |", 0), 0u);
  for (size_t I = Table; I <= Table + 19; ++I) EXPECT_EQ(Lines[I].size(), 89u) << Lines[I];
  EXPECT_EQ(Lines[Table + 1].rfind("Q5Z/0   |", 0), 0u);
  EXPECT_EQ(Lines[Table + 19].rfind("Q5Z/SA  |", 0), 0u);

  // "Total worked towards C: N, only need M more for Cx": N + M is a
  // whole number of hundreds, and the C award file has N rows.
  auto Number = [](std::string Text) {
    Text.erase(std::remove(Text.begin(), Text.end(), ','), Text.end());
    return std::stol(Text);
  };
  bool SawC = false;
  for (const std::string& Line : Lines) {
    const std::string Head = "Total worked towards C: ";
    if (Line.rfind(Head, 0) != 0) continue;
    SawC = true;
    size_t Comma = Line.find(", only need ");
    size_t More = Line.find(" more for C");
    ASSERT_NE(More, std::string::npos) << Line;
    long Worked = Number(Line.substr(Head.size(), Comma - Head.size()));
    long Need = Number(Line.substr(Comma + 12, More - Comma - 12));
    EXPECT_EQ((Worked + Need) % 100, 0) << Line;
    EXPECT_EQ(static_cast<long>(SplitLines(ReadFile(World.Path() + "/QSOs/K1ABC-C.txt")).size()),
              Worked);
  }
  EXPECT_TRUE(SawC);

  // The spotter listing: as many items as found, nearest first, none
  // beyond the radius, no line longer than 80 characters behind its indent.
  size_t Found = Where[16] + 1;
  ASSERT_EQ(Lines[Found].rfind("  Found ", 0), 0u);
  long Count = std::stol(Lines[Found].substr(8));
  std::vector<long> Miles;
  for (size_t I = Found + 1; I < Where[17] - 1; ++I) {
    ASSERT_EQ(Lines[I].rfind("    ", 0), 0u) << Lines[I];
    EXPECT_LE(Lines[I].size(), 84u) << Lines[I];
    for (size_t Open = Lines[I].find('('); Open != std::string::npos;
         Open = Lines[I].find('(', Open + 1))
      Miles.push_back(std::stol(Lines[I].substr(Open + 1)));
  }
  EXPECT_EQ(static_cast<long>(Miles.size()), Count);
  EXPECT_TRUE(std::is_sorted(Miles.begin(), Miles.end()));
  if (!Miles.empty()) {
    EXPECT_LE(Miles.back(), 250);
  }

  for (const char* Code : {"C", "T", "S", "WAS", "WAS-C", "WAS-T", "WAS-S", "P", "BRAG"})
    EXPECT_TRUE(fs::exists(World.Path() + "/QSOs/K1ABC-" + Code + ".txt")) << Code;
}

}  // namespace
