/*
 * Runs spotwatch-sim as a child process, prepares the options for running Spotwatch against it,
 * and holds a small hand-written world with the exact text Spotwatch should print for it. A test
 * writes TinyWorldFiles into one folder and WriteTinyHome into another, starts cSimServer on the
 * first, and hands its ports through SpotwatchEnvironment to SpotwatchOptions. The expected texts
 * are nested: TinyWatchingStart contains TinyStartup, which joins the download, reading, progress
 * and hint texts. None of them is computed from the world, the configuration or the log, so a
 * change to that data has to be worked through them by hand.
 */
#include "testing/sim_fixture.h"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Both constants must name the same day. The world depends on it: award dates of 11 to 13 March
// 2026 are still to come on this clock, and moving it past them changes the expected notes and
// counts.
const char* const TestClock = "2026-03-10T13:30:00";
const char* const TestDate = "2026-03-10";

namespace {

// A port file holds the port and a line end once it is complete.
int ReadPort(const std::string& Path) {
  std::ifstream In(Path);
  int Port = 0;
  // A file that is missing, empty or without a number gives 0, which the constructor takes as "not
  // yet".
  if (In >> Port) return Port;
  return 0;
}

}  // namespace

cSimServer::cSimServer(const std::string& World, std::vector<std::string> Extra, bool WithRelay,
                       bool WithSked) {
  // The port files lie in this object's own temporary folder, so simulators running side by side
  // do not read each other's ports.
  const std::string HttpFile = Ports.Path() + "/http.port";
  const std::string RelayFile = Ports.Path() + "/relay.port";
  const std::string SkedFile = Ports.Path() + "/sked.port";
  cProcessOptions O;
  O.Program = SPOTWATCH_SIM;
  O.Arguments = {"serve", World, "--http", "0", "--port-file", HttpFile};
  // An option that Extra already names is not added again with port 0, but its port file is still
  // asked for. With Extra {"--relay", "7000"} the arguments hold "--relay-port-file F --relay
  // 7000" and no "--relay 0". The match is on the whole word "--relay" or "--sked".
  bool RelayGiven = false, SkedGiven = false;
  for (const std::string& E : Extra) {
    RelayGiven |= E == "--relay";
    SkedGiven |= E == "--sked";
  }
  if (WithRelay) {
    if (!RelayGiven) O.Arguments.insert(O.Arguments.end(), {"--relay", "0"});
    O.Arguments.insert(O.Arguments.end(), {"--relay-port-file", RelayFile});
  }
  if (WithSked) {
    if (!SkedGiven) O.Arguments.insert(O.Arguments.end(), {"--sked", "0"});
    O.Arguments.insert(O.Arguments.end(), {"--sked-port-file", SkedFile});
  }
  O.Arguments.insert(O.Arguments.end(), Extra.begin(), Extra.end());
  O.TimeLimit = 10;
  Sim = std::make_unique<cProcess>(O);
  // The main port file is written last, once every server listens.
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((Http = ReadPort(HttpFile)) == 0) {
    // A simulator that has already exited ends the wait at once instead of using up the ten
    // seconds.
    if (!Sim->Running() || std::chrono::steady_clock::now() > Deadline) {
      // The destructor does not run for an object whose constructor throws, so the child is
      // stopped here. That also yields its output for the message.
      cProcessResult R = Stop();
      throw std::runtime_error("spotwatch-sim did not start: " + R.Out + R.Err);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // These files are read once, without waiting, which relies on the main port file being written
  // last. A server that was not asked for keeps port 0.
  if (WithRelay) Relay = ReadPort(RelayFile);
  if (WithSked) Sked = ReadPort(SkedFile);
}

// Members are destroyed after this body in reverse order of declaration, so the process object
// goes before the folder with its port files.
cSimServer::~cSimServer() { Stop(); }

cProcessResult cSimServer::Stop() {
  // The simulator's output is handed out once: a second call, such as the destructor's after a
  // test's own Stop, sends no signal and returns an empty result.
  if (Stopped) return {};
  Stopped = true;
  Sim->SendSignal(SIGTERM);
  return Sim->Finish();
}

tEnvironment SpotwatchEnvironment(int HttpPort, int RelayPort, int SkedPort) {
  auto At = [](int Port) { return fmt::format("127.0.0.1:{}", Port ? Port : 9); };
  return {{"SPOTWATCH_CLUB_SERVER", At(HttpPort)},  {"SPOTWATCH_RBN_SERVER", At(HttpPort)},
          {"SPOTWATCH_SKED_SERVER", At(SkedPort)},  {"SPOTWATCH_QVRA_RELAY", At(RelayPort)},
          {"SPOTWATCH_Q2TRW_RELAY", At(RelayPort)}, {"SPOTWATCH_TEST_CLOCK", TestClock}};
}

cProcessOptions SpotwatchOptions(const cTempDir& Home, std::vector<std::string> Arguments,
                                 tEnvironment Environment) {
  cProcessOptions O;
  O.Program = SPOTWATCH_BINARY;
  O.Arguments = std::move(Arguments);
  O.Environment = std::move(Environment);
  // The configuration names its log as plain 'log.adi', so the program has to run in the folder
  // WriteTinyHome filled.
  O.WorkingDirectory = Home.Path();
  O.TimeLimit = 20;
  return O;
}

// ---------------------------------------------------------------------------
// The tiny world.
//
// Members (number, call, award dates in force on 2026-03-10):
//   100     K1ABC  the user, also W1XYZ; C since 2015, Centurion list level 1
//   200000  N4CCC  no award
//   300     WA5DDD C (Cx2 on the list); a Tribune date of 13 Mar 2026, not yet
//   400000  K3BBB  T at list level 8, but Tx8 only from 11 Mar 2026: Tx7
//   450000  W2AAA  C (Cx3), a name longer than the columns
//   500     KL7EEE no award, not in the log: the member a test works
//   600     VE3FFF no award, worked, a friend nobody needs
//   700     N6GGG  a C date of 12 Mar 2026, not yet
//   800     W7HHH  excluded
//   900     KH6III S at level 2
//
// The log's CW contacts that count, in date order: K3BBB 2015-02-01 (4-digit
// time), W2AAA 2017-03-15, N4CCC 2018-07-04 (no MODE, 4-digit time), VE3FFF
// 2019-01-01, K3BBB 2019-06-01, W1XYZ 2020-02-02 (the user's other call:
// counts for C, T and WAS, not for P), N4CCC 2026-03-02 (this month's Brag).
// Left out: an SSB contact, a record without CALL, a station that is no
// member.

std::vector<std::pair<std::string, std::string>> TinyWorldFiles() {
  // Every row keeps the header's 14 columns, and an award not held leaves its field empty: N4CCC
  // has four empty fields between join date and country. Lines end in CR LF here, in the award
  // lists below in LF alone.
  const std::string Members =
      "Member#|Call|Name|City|SPC|Other Calls|Number|Life|Join Date|C Date|T Date|Tx8 Date|S "
      "Date|Country\r\n"
      "100C|K1ABC|Pat|Boston|MA|W1XYZ, |100||5 Jan 2010|1 Jun 2015||||USA\r\n"
      "200000|N4CCC|Carol|Tampa|FL||200000||12 Dec 2012|||||USA\r\n"
      "300C|WA5DDD|Dave|Austin|TX||300||2 Feb 2011|1 Jan 2020|13 Mar 2026|||USA\r\n"
      "400000T|K3BBB|Bob|Pittsburgh|PA||400000|L|3 Mar 2013|10 Oct 2014|5 May 2018|11 Mar "
      "2026||USA\r\n"
      "450000C|W2AAA|Alexandrina|Albany|NY||450000||4 Apr 2014|3 Feb 2016||||USA\r\n"
      "500|KL7EEE|Eve|Juneau|AK||500||7 Jul 2012|||||USA\r\n"
      "600|VE3FFF|Frank|Toronto|ON||600||8 Aug 2012|||||CAN\r\n"
      "700|N6GGG|George|Fresno|CA||700||9 Sep 2015|12 Mar 2026||||USA\r\n"
      "800|W7HHH|Hank|Seattle|WA||800||10 Oct 2016|||||USA\r\n"
      "900S|KH6III|Ian|Hilo|HI||900||1 Jan 2005|2 Feb 2008|3 Mar 2010|4 Apr 2012|5 May "
      "2014|USA\r\n";
  const std::string Header = "Cert#|Call|Member#|Name|City|SPC|Effective|Endorsements\n";
  // A level follows the certificate number as "x2"; a row without one, like K1ABC's, is level 1.
  // The row dated 12 Mar 2026 lies after the test clock and leads to the note on N6GGG in
  // TinyDownloadLines.
  const std::string Centurions = Header +
                                 "1|KH6III|900|Ian|Hilo|HI|2 Feb 2008|\n"
                                 "2 x2|K3BBB|400000|Bob|Pittsburgh|PA|10 Oct 2014|\n"
                                 "3|K1ABC|100|Pat|Boston|MA|1 Jun 2015|\n"
                                 "4 x3|W2AAA|450000|Alexandrina|Albany|NY|3 Feb 2016|\n"
                                 "5 x2|WA5DDD|300|Dave|Austin|TX|1 Jan 2020|\n"
                                 "6|N6GGG|700|George|Fresno|CA|12 Mar 2026|\n";
  // K3BBB became Tribune in 2018, but the Tx8 endorsement starts on 11 Mar 2026. The endorsement
  // date, not the Effective column, is what makes this row a note in TinyDownloadLines.
  const std::string Tribunes = Header +
                               "1 x8|KH6III|900|Ian|Hilo|HI|3 Mar 2010|*Tx8: 4 Apr 2012\n"
                               "2 x8|K3BBB|400000|Bob|Pittsburgh|PA|5 May 2018|*Tx8: 11 Mar 2026\n"
                               "3|WA5DDD|300|Dave|Austin|TX|13 Mar 2026|\n";
  const std::string Senators = Header + "1 x2|KH6III|900|Ian|Hilo|HI|5 May 2014|\n";
  // Empty Rows leave a table with its heading row alone, a roster nobody is on, as used for WAS-T
  // and WAS-S.
  auto Roster = [](const std::string& Title, const std::string& Rows) {
    return "<html><head><title>" + Title +
           "</title></head><body>\n<table>\n"
           "<TR><TH>Cert #</TH><TH>Call</TH><TH>Name</TH><TH>Date</TH></TR>\n" +
           Rows + "</table>\n</body></html>\n";
  };
  const std::string KH6Row = "<tr><td>1</td><td>KH6III</td><td>Ian</td><td>1 Jun 2016</td></tr>\n";
  // The user holds the prefix award at its first level.
  const std::string PrefixRows =
      "<tr><td>1 x2</td><td>KH6III</td><td>Ian</td><td>1 Jun 2016</td></tr>\n"
      "<TR class=\"odd\"><TD>2</TD><td>K1ABC</td><TD>Pat</TD><TD>2 Jul 2018</TD></TR>\n";

  // The RBN status page: rows of class "online24h online7d total" are read,
  // the rest after the last of them is not.
  auto Row = [](const std::string& Class, const std::string& Call, const std::string& Grid) {
    // The blanks around N1PAD go into the link's text alone; the addresses carry the bare call.
    return fmt::format(
        "<tr class=\"{0}\">\n"
        "<td class=\"call\"><a href=\"/dxsd1.php?f=0&c={1}&t=dx\" target=\"_blank\">{2}</a></td>\n"
        "<td class=\"bands\"><a href=\"/dxsd1.php?f=0&c={1}&t=dx&b=40\">40m</a>, "
        "<a href=\"/dxsd1.php?f=0&c={1}&t=dx&b=20\">20m</a></td>\n"
        "<td>{3}</td>\n<td>dipole</td>\n<td align=\"right\">1234</td>\n"
        "</tr>\n",
        Class, Call, Call == "N1PAD" ? " N1PAD " : Call, Grid);
  };
  const std::string On = "online24h online7d total";
  std::string Status =
      "<div class=\"status\">\n<table id=\"skimmers\">\n"
      "<tr class=\"header\"><th>callsign</th><th>band(s)</th><th>grid</th><th>antenna</th>"
      "<th>spots</th></tr>\n";
  // Row order matters. KQ1XY and K1TTT are both at 69 miles and are listed in page order, and the
  // StatusPageTruncated test counts on which rows fall in the first half of the page. Adding,
  // moving or lengthening rows can shift that cut.
  Status += Row(On, "KQ1XY", "FN43");                 // 69 mi
  Status += Row(On, "W1NT", "FN42");                  // 0 mi
  Status += Row(On, "K1TTT", "FN41");                 // 69 mi, after KQ1XY-2 on the page
  Status += Row(On, "VE1ABC-3", "fn42ll");            // 2 mi
  Status += Row(On, "N2SKIM", "XX88LL");              // no known location
  Status += Row(On, "AA1BAD", "FN4");                 // no valid locator
  Status += Row(On, "KB1FAR", "FM19");                // 375 mi
  Status += Row(On, "W2EDGE", "FN31");                // 123 mi: exactly the radius
  Status += Row(On, "NY1OUT", "FN44");                // 138 mi
  Status += Row(On, "N1PAD", "FN32");                 // 101 mi, blanks around the call
  Status += Row(On, "WZ1LONG", "FN42AA");             // 59 mi
  Status += Row("online7d total", "ZZ1OFF", "FN42");  // after the last marker
  Status += "</table>\n<p>12 skimmers listed.</p>\n</div>\n";

  // The fault cases in club_test.cpp name files by these same paths.
  return {
      {"membership_data/qvradata.txt", Members},
      {"centurionlist.txt", Centurions},
      {"tribunelist.txt", Tribunes},
      {"senator.txt", Senators},
      {"operating_awards/was/was_roster.php", Roster("QVRA WAS Award Roster", KH6Row)},
      {"operating_awards/was-c/was-c_roster.php", Roster("QVRA WAS-C Award Roster", KH6Row)},
      {"operating_awards/was-t/was-t_roster.php", Roster("QVRA WAS-T Award Roster", "")},
      {"operating_awards/was-s/was-s_roster.php", Roster("QVRA WAS-S Award Roster", "")},
      {"operating_awards/pfx/prefix_roster.php", Roster("QVRA Prefix Award Roster", PrefixRows)},
      {"cont_includes/status.php", Status}};
}

void WriteFiles(const std::string& Folder,
                const std::vector<std::pair<std::string, std::string>>& Files) {
  namespace fs = std::filesystem;
  for (const auto& [Name, Text] : Files) {
    fs::path Path = fs::path(Folder) / Name;
    fs::create_directories(Path.parent_path());
    // Binary mode keeps the member file's CR LF and the lists' LF as they are, and an existing
    // file is replaced.
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
    // A failed open shows here too, since writing to such a stream leaves it failed.
    if (!Out) throw std::runtime_error("cannot write " + Path.string());
  }
}

std::string TinyConfig() {
  // The callsign is in lower case while the award files are named after K1ABC, so the program has
  // to change its case. The radius of 123 equals W2EDGE's distance; at 122 that station would drop
  // out of TinyWatchingStart.
  return "# The tiny world's user.\n"
         "MY_CALLSIGN = 'k1abc'\n"
         "ADI_FILE = 'log.adi'\n"
         "GOALS = 'CXN,T,WAS,P'\n"
         "TARGETS = 'C,T'\n"
         "BANDS = '40,20,10'\n"
         "EXCLUSIONS = 'W7HHH'\n"
         "FRIENDS = 'VE3FFF'\n"
         "HIGH_WPM = {'ACTION': 'warn', 'THRESHOLD': 35}\n"
         "OFF_FREQUENCY = {'ACTION': 'warn', 'TOLERANCE': 1}\n"
         "PROGRESS_DOTS = {'ENABLED': False, 'DISPLAY_SECONDS': 10, 'DOTS_PER_LINE': 75}\n"
         "NOTIFICATION = {\n"
         "    'ENABLED': True,\n"
         "    'CONDITION': 'goals,friends',\n"
         "    'RENOTIFICATION_DELAY_SECONDS': 300,\n"
         "}\n"
         "MY_GRIDSQUARE = 'FN42'\n"
         "SPOTTER_RADIUS = 123\n"
         "LOG_FILE = {'ENABLED': False, 'FILE_NAME': 'spots.log', 'DELETE_ON_STARTUP': False}\n"
         "LOG_BAD_SPOTS = True\n"
         "SKED = {'ENABLED': False, 'CHECK_SECONDS': 2}\n";
}

std::string TinyLog() {
  // Text before <EOH> is header. The number in each tag is the length of its value, as in
  // <FREQ:5>3.530, and must change with it. Records are out of date order, so the dated award
  // files need sorting: K3BBB's 2019 contact stands before the one of 2015.
  return "Log of K1ABC, written by hand\n"
         "<ADIF_VER:5>3.1.4\n"
         "<EOH>\n"
         "<CALL:5>K3BBB <QSO_DATE:8>20190601 <TIME_ON:6>093000 <FREQ:5>3.530 <MODE:2>CW "
         "<STATE:2>PA <EOR>\n"
         "<CALL:5>W2AAA <QSO_DATE:8>20170315 <TIME_ON:6>120000 <FREQ:6>14.050 <MODE:2>CW "
         "<STATE:2>NY <EOR>\n"
         "<CALL:5>K3BBB <QSO_DATE:8>20150201 <TIME_ON:4>1300 <FREQ:5>7.055 <MODE:2>CW "
         "<STATE:2>PA <EOR>\n"
         "<call:5>N4CCC <qso_date:8>20180704 <time_on:4>1830 <freq:6>14.114 <state:2>FL <eor>\n"
         "<CALL:6>VE3FFF <QSO_DATE:8>20190101 <TIME_ON:6>000000 <FREQ:5>7.120 <MODE:2>CW <EOR>\n"
         "<CALL:5>W1XYZ <QSO_DATE:8>20200202 <TIME_ON:6>101010 <FREQ:6>10.120 <MODE:2>CW "
         "<STATE:2>MA <EOR>\n"
         "<CALL:6>WA5DDD <QSO_DATE:8>20210101 <TIME_ON:4>0101 <FREQ:6>14.250 <MODE:3>SSB "
         "<STATE:2>TX <EOR>\n"
         "<QSO_DATE:8>20210505 <TIME_ON:4>1200 <MODE:2>CW <EOR>\n"
         "<CALL:6>DL1ZZZ <QSO_DATE:8>20210606 <TIME_ON:4>1200 <MODE:2>CW <EOR>\n"
         "<CALL:5>N4CCC <QSO_DATE:8>20260302 <TIME_ON:6>150000 <FREQ:5>7.055 <MODE:2>CW "
         "<STATE:2>FL <EOR>\n";
}

// The contact is dated the day before the test clock. KL7EEE holds no award, so T stays at 3 in
// TinyProgress(true).
const char* const Kl7eeeRecord =
    "<CALL:6>KL7EEE <QSO_DATE:8>20260309 <TIME_ON:6>200000 <FREQ:6>14.050 <MODE:2>CW "
    "<STATE:2>AK <EOR>\n";

void WriteTinyHome(const cTempDir& Home, const std::string& Extra) {
  Home.Write("VERSION.txt", "9.9.9\n");
  // TinyConfig ends in a line end, so Extra starts on a line of its own.
  Home.Write("spotwatch.cfg", TinyConfig() + Extra);
  Home.Write("log.adi", TinyLog());
}

std::string TinyDownloadLines() {
  // Each FYI note follows the line of the list it comes from, in that list's row order. Senators
  // have no date after the test clock, hence no note there.
  return "Retrieving QVRA award dates...\n"
         "Retrieving QVRA award info from centurionlist.txt...\n"
         "  FYI: Brand new Centurion, N6GGG, will be effective 00:00Z 12 Mar 2026\n"
         "Retrieving QVRA award info from tribunelist.txt...\n"
         "  FYI: Brand new Tx8, K3BBB, will be effective 00:00Z 11 Mar 2026\n"
         "  FYI: Brand new Tribune, WA5DDD, will be effective 00:00Z 13 Mar 2026\n"
         "Retrieving QVRA award info from senator.txt...\n"
         "Retrieving QVRA WAS roster...\n"
         "Retrieving QVRA WAS-C roster...\n"
         "Retrieving QVRA WAS-T roster...\n"
         "Retrieving QVRA WAS-S roster...\n"
         "Retrieving QVRA PFX roster...\n";
}

std::string TinyReadingLines() {
  // The record without CALL is the one that gets a warning. The SSB contact and the non-member
  // DL1ZZZ are passed over without a line.
  return "Reading QSOs from log.adi...\n"
         "Warning: ADI record must have CALL, QSO_DATE, and TIME_ON fields. Skipping:\n"
         "<QSO_DATE:8>20210505 <TIME_ON:4>1200 <MODE:2>CW\n";
}

// C counts K3BBB, W2AAA, N4CCC, VE3FFF and the user's W1XYZ; T counts W2AAA,
// K3BBB (2019) and W1XYZ; P sums K3 400000, W2 450000, N4 200000 and VE3 600;
// WAS holds PA, NY, FL and MA. KL7EEE adds one to C, 500 to P and AK.
std::string TinyProgress(bool WithKl7eee) {
  // The std::string around the first literal is needed, because two character pointers cannot be
  // joined with +. For P, 400,000 + 450,000 + 200,000 + 600 = 1,050,600, and 449,400 more make
  // 1,500,000. K3BBB's 2015 contact is missing from T because the user's C dates from 1 June 2015.
  return std::string(
             "\n"
             "GOALS: CXN, T, WAS, P, C\n"
             "TARGETS: C, T\n"
             "BANDS: 40, 20, 10\n"
             "\n") +
         (WithKl7eee ? "Total worked towards C: 6, only need 94 more for C.\n"
                     : "Total worked towards C: 5, only need 95 more for C.\n") +
         "Total worked towards T: 3, only need 47 more for T.\n" +
         (WithKl7eee ? "Total worked towards P: 1,051,100, only need 448,900 more for Px3.\n"
                       "Total worked towards WAS: 5, only need 45 more.\n"
                     : "Total worked towards P: 1,050,600, only need 449,400 more for Px3.\n"
                       "Total worked towards WAS: 4, only need 46 more.\n");
}

std::string TinyHints() { return "FYI: You qualify for Px2 but have only applied for Px1\n"; }

std::string TinyStartup() {
  // The progress text is the one without KL7EEE, so a test that adds Kl7eeeRecord before the start
  // has to put its own text together.
  return "Spotwatch version 9.9.9\n\n" + TinyDownloadLines() + TinyReadingLines() + TinyProgress() +
         "\n" + TinyHints();
}

std::string TinyWatchingStart() {
  return TinyStartup() +
         "\n"
         "Finding RBN Spotters within 123 miles of 'FN42'...\n"
         "  Found 7 spotters:\n"
         "    W1NT(0mi), VE1ABC-3(2mi), WZ1LONG(59mi), KQ1XY(69mi), K1TTT(69mi), N1PAD(101mi),\n"
         "    W2EDGE(123mi)\n"
         "\n"
         "Running...\n"
         "\n";
}

const char* const InteractiveGreeting =
    "\n"
    "Interactive mode. Enter one or more comma or space separated callsigns.\n"
    "\n"
    "(Enter 'q' to quit, 'r' to refresh)\n"
    "\n"
    "> ";

std::string SpotLine(const std::string& Spotter, const std::string& Frequency,
                     const std::string& Call, const std::string& Mode, int Signal, int Wpm,
                     const std::string& Type, const std::string& Zulu) {
  std::string Marked = Spotter + "-#:";
  // Marked spotter and frequency share 18 columns, with blanks between them: "W1NT-#:" and
  // "14050.0" take 7 each and leave 4. Together they must not exceed 18, or the unsigned
  // subtraction wraps round and std::string throws.
  std::string Line =
      "DX de " + Marked + std::string(18 - Marked.size() - Frequency.size(), ' ') + Frequency;
  Line +=
      fmt::format("  {:<15}{:<6}{:>2} dB {:>3} WPM  {:<7} {}", Call, Mode, Signal, Wpm, Type, Zulu);
  return Line;
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  // A final line end adds no empty line, so "a\n" and "a" give the same result; tests that care
  // compare the whole text as well. Empty text gives no lines.
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

size_t WaitForOutputAfter(cProcess& P, size_t From, const std::string& Text, double Seconds) {
  const auto Until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(Seconds));
  // Output already read is searched before any waiting, so a text that is there returns at once,
  // even with Seconds 0.
  size_t At = P.Out().find(Text, From);
  while (At == std::string::npos && std::chrono::steady_clock::now() < Until) {
    P.ReadFor(0.1);
    // Each search starts again at From, so a text that arrives split over two reads is still
    // found. The result counts from the start of the output; adding Text.size() gives the From for
    // the next wait.
    At = P.Out().find(Text, From);
  }
  return At;
}

std::string ReadFile(const std::string& Path) {
  // A missing file reads as an empty string, just like an empty one, so a test that needs the file
  // to exist has to check that separately.
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}
