// The world's files, written the way the club's web site, the RBN web site
// and a logging program write theirs.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sim/random.h"
#include "sim/world.h"

namespace {

// An unset day becomes an empty field, so the columns after it in the member file keep their
// places.
std::string OptionalClubDate(const std::optional<tSimDay>& Day) {
  return Day ? ClubDate(*Day) : std::string();
}

// "123" at the first level, "123 x4" above it.
std::string CertificateField(int Certificate, int Level) {
  return Level > 1 ? fmt::format("{} x{}", Certificate, Level) : std::to_string(Certificate);
}

// Holders of one award in the order the club numbers its certificates.
std::vector<const cSimMember*> Holders(const cSimWorld& World,
                                       std::optional<tSimDay> cSimMember::*Award) {
  // The list points into World.Members, so it holds only while that vector stays as it is. Passing
  // the date as a pointer to member lets one function serve every award.
  std::vector<const cSimMember*> List;
  for (const cSimMember& M : World.Members)
    if (M.*Award) List.push_back(&M);
  // A stable sort keeps members with the same award day in member order, so a tie gets the same
  // certificate numbers on every run.
  std::stable_sort(List.begin(), List.end(), [Award](const cSimMember* A, const cSimMember* B) {
    return *(A->*Award) < *(B->*Award);
  });
  return List;
}

// The award letters in force today, as the member file shows them next to
// the number ("660T").
std::string AwardLetter(const cSimMember& M, tSimDay Today) {
  // The dates are tested from S down to C and the first one reached wins. With C on day 100, T on
  // day 200 and Today at 150, the letter is "C": the later T date still stands in its own column
  // but gives no letter yet.
  if (M.S && *M.S <= Today) return "S";
  if (M.T && *M.T <= Today) return "T";
  if (M.C && *M.C <= Today) return "C";
  return "";
}

// Award and Level must name the date and the level of the same award. Certificate numbers are not
// stored anywhere: a holder's number is its place in the date order, starting at 1.
std::string LevelList(const cSimWorld& World, std::optional<tSimDay> cSimMember::*Award,
                      int cSimMember::*Level, bool Tribune) {
  std::string Text = "Cert#|Call|Member#|Name|City|SPC|Effective|Endorsements\n";
  int Certificate = 0;
  for (const cSimMember* M : Holders(World, Award)) {
    std::string Endorsements;
    if (Tribune && M->Tx8) Endorsements = "*Tx8: " + ClubDate(*M->Tx8);
    // Holders returns only members with this date set, so the optional can be dereferenced here. A
    // row without an endorsement still ends in "|", which keeps the eighth column.
    fmt::format_to(std::back_inserter(Text), "{}|{}|{}|{}|{}|{}|{}|{}\n",
                   CertificateField(++Certificate, M->*Level), M->Call, M->Number, M->Name, M->City,
                   M->Spc, ClubDate(*(M->*Award)), Endorsements);
  }
  return Text;
}

// Tags as hand-written pages have them: any letter case, now and then with
// attributes.
const char* const RowOpen[] = {"<tr>", "<TR>", "<Tr>", "<tr class=\"odd\">",
                               "<TR bgcolor=\"#EEEEEE\">"};
// Openers and closers are picked independently, so a row may open with "<TR>" and end with
// "</tr>". HTML ignores the case of tag names.
const char* const RowClose[] = {"</tr>", "</TR>", "</Tr>"};
const char* const CellOpen[] = {"<td>", "<TD>", "<Td>", "<td align=\"center\">", "<TD nowrap>"};
const char* const CellClose[] = {"</td>", "</TD>", "</tD>"};

// The draws from R follow a fixed order, and the second cell takes none. Adding or moving a draw
// changes this row and the ones after it for the same seed.
void AddRow(std::string& Text, cSimRandom& R, const std::vector<std::string>& Cells) {
  bool Spread = R.Chance(0.2);  // one cell a line
  // One closer serves the whole row, while the opener is picked anew for each cell.
  const char* Close = R.Pick(CellClose);
  Text += R.Pick(RowOpen);
  for (size_t I = 0; I < Cells.size(); ++I) {
    if (Spread) Text += "\n  ";
    // The callsign cell is written plainly: the reader takes it as it is.
    Text += I == 1 ? "<td>" : R.Pick(CellOpen);
    Text += Cells[I];
    Text += I == 1 ? "</td>" : Close;
  }
  if (Spread) Text += "\n";
  Text += R.Pick(RowClose);
  Text += "\n";
}

std::string BandName(int Band) { return std::to_string(Band) + "m"; }

// Expects lines that end in a bare "\n": one that already had "\r\n" would come out with two
// carriage returns. The extra fortieth in the reserve is only an estimate, and the string grows
// past it if lines are shorter.
std::string WithCrLf(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size() + Text.size() / 40);
  for (char C : Text) {
    if (C == '\n') Out += '\r';
    Out += C;
  }
  return Out;
}

}  // namespace

std::string RenderMemberFile(const cSimWorld& World) {
  const tSimDay Today = World.Options.Today;
  // Each renderer that needs chance makes its own generator, so a draw added here does not shift
  // the choices made in the other texts.
  cSimRandom R(World.Options.Seed, "member file");
  std::string Text =
      "Member#|Call|Name|City|SPC|Other Calls|Number|Life|Join Date|C Date|T Date|Tx8 Date|S "
      "Date|Country\r\n";
  Text.reserve(World.Members.size() * 110);
  for (const cSimMember& M : World.Members) {
    // The fields must follow the header's fourteen columns. The number is written twice, first
    // with the award letter joined to it and later bare: "660T" in the first column, "660" in the
    // seventh.
    fmt::format_to(std::back_inserter(Text), "{}{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}\r\n",
                   M.Number, AwardLetter(M, Today), M.Call, M.Name, M.City, M.Spc, M.OtherCallsText,
                   M.Number, R.Chance(0.03) ? "L" : "", ClubDate(M.Join), OptionalClubDate(M.C),
                   OptionalClubDate(M.T), OptionalClubDate(M.Tx8), OptionalClubDate(M.S),
                   M.Country);
  }
  return Text;
}

std::string RenderCenturionList(const cSimWorld& World) {
  return LevelList(World, &cSimMember::C, &cSimMember::CLevel, false);
}

// The last argument turns on the Tx8 endorsement. The Centurion and Senator lists leave that
// column empty.
std::string RenderTribuneList(const cSimWorld& World) {
  return LevelList(World, &cSimMember::T, &cSimMember::TLevel, true);
}

std::string RenderSenatorList(const cSimWorld& World) {
  return LevelList(World, &cSimMember::S, &cSimMember::SLevel, false);
}

std::string RenderRoster(const cSimWorld& World, std::string_view Award) {
  // The WAS pair is the starting value, so "WAS" needs no test of its own below, and a name that
  // matches no test keeps it. Date and Level have to change together, or a row would show one
  // award's date with another's level.
  std::optional<tSimDay> cSimMember::*Date = &cSimMember::Was;
  int cSimMember::*Level = &cSimMember::WasLevel;
  if (Award == "WAS-C") Date = &cSimMember::WasC, Level = &cSimMember::WasCLevel;
  if (Award == "WAS-T") Date = &cSimMember::WasT, Level = &cSimMember::WasTLevel;
  if (Award == "WAS-S") Date = &cSimMember::WasS, Level = &cSimMember::WasSLevel;
  const bool Prefix = Award == "PFX";
  if (Prefix) Date = &cSimMember::Pfx, Level = &cSimMember::PfxLevel;

  // The award's name is part of the generator's name, which gives each roster its own sequence.
  cSimRandom R(World.Options.Seed, std::string("roster ") + std::string(Award));
  std::string Title =
      Prefix ? "QVRA Prefix Award Roster" : fmt::format("QVRA {} Award Roster", Award);
  std::string Text = fmt::format(
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>{0}</title>\n"
      "<link rel=\"stylesheet\" href=\"/css/roster.css\">\n</head>\n<body>\n"
      "<h2>{0}</h2>\n<p>Listed in the order the certificates were issued.</p>\n"
      "<TABLE class=\"roster\" border=\"1\" cellpadding=\"3\">\n",
      Title);
  // The fourth column is Points for the prefix award and SPC for the others. The cells built below
  // make the same choice.
  Text += Prefix
              ? "<tr><th>Cert #</th><th>Call</th><th>Name</th><th>Points</th><th>Date</th></tr>\n"
              : "<Tr><TH>Cert #</TH><TH>Call</TH><TH>Name</TH><TH>SPC</TH><TH>Date</TH></tR>\n";
  int Certificate = 0;
  for (const cSimMember* M : Holders(World, Date)) {
    // The call must stay at index 1, since AddRow writes that cell with plain tags.
    std::vector<std::string> Cells = {CertificateField(++Certificate, M->*Level), M->Call, M->Name,
                                      Prefix ? std::to_string(M->PfxPoints) : M->Spc,
                                      ClubDate(*(M->*Date))};
    AddRow(Text, R, Cells);
  }
  Text += "</TABLE>\n<p class=\"footer\">QVRA awards committee</p>\n</body>\n</html>\n";
  return Text;
}

std::string RenderStatusPage(const cSimWorld& World) {
  cSimRandom R(World.Options.Seed, "status page");
  std::string Text =
      "<div class=\"status\">\n<h3>Skimmer status</h3>\n"
      "<table id=\"skimmers\" class=\"sortable\">\n"
      "<tr class=\"header\"><th>callsign</th><th>band(s)</th><th>grid</th><th>antenna</th>"
      "<th>spots (24h)</th><th>last seen</th></tr>\n";
  int Row = 0;
  for (const cSimSpotter& S : World.Spotters) {
    const char* Class = S.Online24h ? "online24h online7d total" : "online7d total";
    // Link is only the opening tag. The row's format closes it after the callsign.
    std::string Link =
        fmt::format("<a href=\"/dxsd1.php?f=0&c={}&t=dx\" target=\"_blank\">", S.Call);
    // Some rows pad the callsign inside its link.
    std::string Call = R.Chance(0.1) ? " " + S.Call + " " : S.Call;
    std::string Bands;
    for (size_t I = 0; I < S.Bands.size(); ++I) {
      // Bands 40 and 20 give "40m, 20m", each with its own link. The link's query takes the bare
      // number, the visible text the name.
      if (I) Bands += ", ";
      Bands += fmt::format("<a href=\"/dxsd1.php?f=0&c={}&t=dx&b={}\">{}</a>", S.Call, S.Bands[I],
                           BandName(S.Bands[I]));
    }
    // A spotter that is online has at least 100 spots and was seen less than an hour ago. One that
    // is not has 0 spots and was last seen at least 1440 minutes ago, a full day, but under 9440
    // minutes, which keeps it within the seven days its class claims.
    fmt::format_to(std::back_inserter(Text),
                   "<tr class=\"{}\">\n"
                   "<td class=\"call\">{}{}</a></td>\n"
                   "<td class=\"bands\">{}</td>\n"
                   "<td>{}</td>\n"
                   "<td>{}</td>\n"
                   "<td align=\"right\">{}</td>\n"
                   "<td>{} min ago</td>\n"
                   "</tr>\n",
                   Class, Link, Call, Bands, S.Grid,
                   R.Pick({"dipole", "vertical", "3 el yagi", "beverage", "loop", "wire"}),
                   S.Online24h ? 100 + R.Below(40000) : 0,
                   S.Online24h ? R.Below(60) : 1440 + R.Below(8000));
    ++Row;
  }
  Text += fmt::format("</table>\n<p>{} skimmers listed.</p>\n</div>\n", Row);
  return Text;
}

std::string RenderAdifLog(const cSimWorld& World) {
  cSimRandom R(World.Options.Seed, "log file");
  const cSimMember& User = World.Members[World.User];
  // An ADIF tag carries the length of its value, so the numbers here must follow the texts:
  // "3.1.4" is 5 long, "spotwatch-sim" 13, and an eight-digit date with " 000000" is 15.
  std::string Text = fmt::format(
      "QVRA contact log of {} written by spotwatch-sim\n"
      "<ADIF_VER:5>3.1.4\n<PROGRAMID:13>spotwatch-sim\n<CREATED_TIMESTAMP:15>{} 000000\n{}\n",
      User.Call, AdifDate(World.Options.Today), R.Chance(0.5) ? "<EOH>" : "<eoh>");
  // reserve takes the total capacity, so the header already in Text is counted too.
  Text.reserve(World.Qsos.size() * 180 + Text.size());
  for (const cSimQso& Q : World.Qsos) {
    // Both styles are drawn once per contact, so all tags of a record share the same case and the
    // same separator.
    const bool Lower = R.Chance(0.05);
    const bool Lines = R.Chance(0.1);
    auto Tag = [&](std::string_view Name, std::string_view Value, std::string_view Type = {}) {
      std::string N(Name);
      if (Lower)
        for (char& C : N) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      // The length counts the value's bytes and leaves out the separator added after it: "40m"
      // gives "<BAND:3>40m". Type brings its own colon, so ":D" turns "<QSO_DATE:8>" into
      // "<QSO_DATE:8:D>".
      Text += fmt::format("<{}:{}{}>{}", N, Value.size(), Type, Value);
      Text += Lines ? "\n" : " ";
    };
    // Seconds counts from midnight: 45296 gives 12, 34 and 56, written "123456" with seconds or
    // "1234" without.
    int H = Q.Seconds / 3600, M = Q.Seconds / 60 % 60, S = Q.Seconds % 60;
    std::string TimeOn = Q.TimeWithSeconds ? fmt::format("{:02}{:02}{:02}", H, M, S)
                                           : fmt::format("{:02}{:02}", H, M);
    // A field without a value is left out altogether instead of being written with length 0. The
    // same goes for date, band, frequency, state and comment.
    if (!Q.Call.empty()) Tag("CALL", Q.Call);
    if (Q.HasDate) Tag("QSO_DATE", AdifDate(Q.Day), R.Chance(0.03) ? ":D" : "");
    Tag("TIME_ON", TimeOn);
    if (R.Chance(0.3)) {
      // The end time wraps at midnight: 23:55 is 86100, ten minutes more make 86700, and the
      // remainder 300 is written as 00:05.
      int Off = (Q.Seconds + 60 * R.Between(1, 20)) % 86400;
      int OH = Off / 3600, OM = Off / 60 % 60, OS = Off % 60;
      Tag("TIME_OFF", Q.TimeWithSeconds ? fmt::format("{:02}{:02}{:02}", OH, OM, OS)
                                        : fmt::format("{:02}{:02}", OH, OM));
    }
    if (Q.Band) Tag("BAND", R.Chance(0.5) ? BandName(Q.Band) : fmt::format("{}M", Q.Band));
    if (!Q.Freq.empty()) Tag("FREQ", Q.Freq);
    Tag("MODE", Q.Mode);
    // The two voice modes get a two-digit report, the rest three digits. "599" is listed twice so
    // that it comes up more often.
    std::string Rst =
        Q.Mode == "SSB" || Q.Mode == "AM" ? "59" : R.Pick({"599", "579", "559", "599"});
    Tag("RST_SENT", Rst);
    Tag("RST_RCVD", R.Chance(0.7) ? Rst : std::string("569"));
    if (!Q.State.empty()) Tag("STATE", Q.State);
    if (!Q.Comment.empty()) Tag("COMMENT", Q.Comment);
    Tag("STATION_CALLSIGN", User.Call);
    Text += Lower ? "<eor>\n" : "<EOR>\n";
  }
  // Line ends are converted once, here, so everything above can write a plain "\n".
  return WithCrLf(Text);
}

std::string RenderConfig(const cSimWorld& World) {
  cSimRandom R(World.Options.Seed, "config");
  const cSimMember& User = World.Members[World.User];
  // Friends and one excluded station, all members other than the user.
  std::vector<std::string> Friends;
  std::string Excluded;
  // Both loops draw until they find a fitting member, so they need enough to choose from: the
  // user, three friends and one excluded station make five. A smaller world gets empty settings.
  if (World.Members.size() > 5) {
    while (Friends.size() < 3) {
      const cSimMember& M = World.Members[R.Below(World.Members.size())];
      // The user is recognised by address, so M has to stay a reference into World.Members.
      if (&M != &User && std::find(Friends.begin(), Friends.end(), M.Call) == Friends.end())
        Friends.push_back(M.Call);
    }
    // Draws again while the call is the user's or a friend's, so no station is both excluded and a
    // friend.
    do Excluded = World.Members[R.Below(World.Members.size())].Call;
    while (Excluded == User.Call ||
           std::find(Friends.begin(), Friends.end(), Excluded) != Friends.end());
  }
  std::string FriendText;
  for (size_t I = 0; I < Friends.size(); ++I) FriendText += (I ? "," : "") + Friends[I];

  // Doubled braces come out as single ones. The four plain "{}" are filled in order with call,
  // grid, excluded station and friends, so moving a setting that holds one means moving its
  // argument.
  return fmt::format(
      "# Spotwatch settings for the simulated QVRA world made by spotwatch-sim.\n"
      "# Paths are relative to this folder: start spotwatch from here.\n"
      "\n"
      "MY_CALLSIGN = '{}'\n"
      "ADI_FILE = 'user.adi'\n"
      "MY_GRIDSQUARE = '{}'\n"
      "\n"
      "# Awards being worked toward, and awards others may need us for.\n"
      "GOALS = 'CXN,T,WAS,WAS-C,P,BRAG,Q5Z'\n"
      "TARGETS = 'C,T,S'\n"
      "BANDS = '160,80,40,30,20,17,15,12,10'\n"
      "EXCLUSIONS = '{}'\n"
      "FRIENDS = '{}'\n"
      "\n"
      "HIGH_WPM = {{'ACTION': 'warn', 'THRESHOLD': 30}}\n"
      "OFF_FREQUENCY = {{'ACTION': 'warn', 'TOLERANCE': 3}}\n"
      "SPOTTER_RADIUS = 250\n"
      "DISTANCE_UNITS = 'mi'\n"
      "NOTIFICATION = {{\n"
      "    'ENABLED': True,\n"
      "    'CONDITION': 'goals,targets,friends',\n"
      "    'RENOTIFICATION_DELAY_SECONDS': 300,   # once every five minutes at most\n"
      "}}\n"
      "PROGRESS_DOTS = {{'ENABLED': True, 'DISPLAY_SECONDS': 10, 'DOTS_PER_LINE': 75}}\n"
      "VERBOSE = False\n"
      "LOG_FILE = {{'ENABLED': False, 'FILE_NAME': 'spots.log', 'DELETE_ON_STARTUP': True}}\n"
      "LOG_BAD_SPOTS = False\n"
      "# spotwatch-sim serve --sked PORT serves a Sked Page for this world.\n"
      "SKED = {{'ENABLED': True, 'CHECK_SECONDS': 30}}\n"
      "SPOT_PERSISTENCE_MINUTES = 15\n"
      "BRAG_MONTHS = 3\n",
      User.Call, World.Options.Grid, Excluded, FriendText);
}

std::string RenderWorldOptions(const cSimWorld& World) {
  const cWorldOptions& O = World.Options;
  cSimDate Today = DateFromDay(O.Today);
  std::string Text = fmt::format(
      "# The options that made this world: spotwatch-sim generate with them makes it again.\n"
      "members={}\nseed={}\nuser={}\nqsos={}\ntoday={:04}-{:02}-{:02}\ngrid={}\n",
      O.Members, O.Seed, O.UserCall, O.Qsos, Today.Year, Today.Month, Today.Day, O.Grid);
  // A negative count means the option was not set, and the line is left out. Zero is a real choice
  // and is written.
  if (O.BadRecords >= 0) Text += fmt::format("bad_records={}\n", O.BadRecords);
  return Text;
}

// The paths are relative and WriteWorld puts the folder in front. "user.adi" must match the
// ADI_FILE setting that RenderConfig writes.
std::vector<cWorldFile> RenderWorld(const cSimWorld& World) {
  return {
      {"membership_data/qvradata.txt", RenderMemberFile(World)},
      {"centurionlist.txt", RenderCenturionList(World)},
      {"tribunelist.txt", RenderTribuneList(World)},
      {"senator.txt", RenderSenatorList(World)},
      {"operating_awards/was/was_roster.php", RenderRoster(World, "WAS")},
      {"operating_awards/was-c/was-c_roster.php", RenderRoster(World, "WAS-C")},
      {"operating_awards/was-t/was-t_roster.php", RenderRoster(World, "WAS-T")},
      {"operating_awards/was-s/was-s_roster.php", RenderRoster(World, "WAS-S")},
      {"operating_awards/pfx/prefix_roster.php", RenderRoster(World, "PFX")},
      {"cont_includes/status.php", RenderStatusPage(World)},
      {"user.adi", RenderAdifLog(World)},
      {"spotwatch.cfg", RenderConfig(World)},
      {"simworld.txt", RenderWorldOptions(World)},
  };
}

// Stops at the first failure and leaves the files written before it in place. Error is set only
// when the result is false.
bool WriteWorld(const std::string& Dir, const std::vector<cWorldFile>& Files, std::string& Error) {
  namespace fs = std::filesystem;
  for (const cWorldFile& F : Files) {
    fs::path Path = fs::path(Dir) / F.Path;
    std::error_code Code;
    // A folder that already exists is no error. The overload with an error code reports failure
    // through Code instead of throwing.
    fs::create_directories(Path.parent_path(), Code);
    if (Code) {
      Error = fmt::format("cannot create {}: {}", Path.parent_path().string(), Code.message());
      return false;
    }
    // Binary mode keeps the line ends as rendered: on Windows, text mode would add a second
    // carriage return to "\r\n".
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(F.Text.data(), static_cast<std::streamsize>(F.Text.size()));
    // Closing writes out what is still buffered, so the stream is tested only afterwards. That one
    // test covers a failed open, write or close.
    Out.close();
    if (!Out) {
      Error = fmt::format("cannot write {}", Path.string());
      return false;
    }
  }
  return true;
}
