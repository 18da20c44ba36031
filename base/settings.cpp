/*
 * Loads the configuration file, checks its statements and copies them into the typed fields of
 * cSettings, ending the program with one message at the first fault. ReadConfigFile has to run
 * first, because FileChecks and WatchChecks work on the raw statements it leaves in Settings.File.
 * FileChecks takes the keys needed in every mode, and WatchChecks adds those that only watching
 * reads, such as the notification, radius and log file entries. Both look values up through
 * cChecker, which either hands back a value of the right kind or does not return. Optional keys
 * that are absent leave the defaults of cSettings standing.
 */
#include "base/settings.h"

#include <fmt/format.h>

#include <climits>

#include "base/exit.h"
#include "base/file_util.h"
#include "base/helpers.h"

const char* const BuiltInUsStates =
    "AK AL AR AZ CA CO CT DE FL GA HI IA ID IL IN KS KY LA MA MD ME MI MN MO MS MT NC ND NE NH "
    "NJ NM NV NY OH OK OR PA RI SC SD TN TX UT VA VT WA WI WV WY";

const char* const ConfigFileName = "spotwatch.cfg";

void ReadConfigFile(cSettings& Settings, std::ostream& Out) {
  std::string Text;
  if (!ReadWholeFile(ConfigFileName, Text))
    Fatal(Out, fmt::format("Unable to open configuration file '{}'.", ConfigFileName), 1);
  // Result holds either an error or the parsed file. Fatal does not return, so std::get below is
  // sure to find the file, and Settings.File is replaced only after the whole text has parsed.
  auto Result = ParseConfig(Text);
  if (auto* Error = std::get_if<cConfigError>(&Result))
    Fatal(Out, fmt::format("Error in '{}' at line {}: {}.", ConfigFileName, Error->Line, Error->What),
          16);
  Settings.File = std::move(std::get<cConfigFile>(Result));
}

namespace {

// Two letters A to R, two digits, and optionally two letters A to X, in
// either case.
bool IsGridSquare(std::string_view Grid) {
  // The length is settled first because the lines below index up to Grid[5]. "fn31pr" passes,
  // "FN3" fails here, and "SN31" fails later because S lies beyond R.
  if (Grid.size() != 4 && Grid.size() != 6) return false;
  auto In = [](char C, char From, char To) {
    // Folds lower case to upper so that one range serves both; digits pass through unchanged.
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return C >= From && C <= To;
  };
  if (!In(Grid[0], 'A', 'R') || !In(Grid[1], 'A', 'R') || !In(Grid[2], '0', '9') ||
      !In(Grid[3], '0', '9'))
    return false;
  return Grid.size() == 4 || (In(Grid[4], 'A', 'X') && In(Grid[5], 'A', 'X'));
}

struct cRetired {
  const char* Name;
  const char* Message;
};

// FileChecks goes through this table from the top and stops at the first key the file has, so with
// several retired keys the order here, not the order in the file, picks the message.
const cRetired RetiredKeys[] = {
    {"QUALIFIERS", "'QUALIFIERS' is no longer supported and can be removed from 'spotwatch.cfg'."},
    {"NEARBY", "'NEARBY' has been replaced with 'SPOTTERS_NEARBY'."},
    {"SPOTTER_PREFIXES", "'SPOTTER_PREFIXES' has been deprecated."},
    {"SPOTTERS_NEARBY", "'SPOTTERS_NEARBY' has been deprecated."},
    {"QVRA_FREQUENCIES",
     "'QVRA_FREQUENCIES' is now caluclated internally.  Remove it from 'spotwatch.cfg'."},
    {"HITS_FILE", "'HITS_FILE' is no longer supported."},
    {"HitCriteria", "'HitCriteria' is no longer supported."},
    {"StatusCriteria", "'StatusCriteria' is no longer supported."},
    {"SkedCriteria", "'SkedCriteria' is no longer supported."},
    {"SkedStatusCriteria", "'SkedStatusCriteria' is no longer supported."},
    {"SERVER", "SERVER is no longer supported."},
    {"GOAL", "'GOAL' has been replaced with 'GOALS' and has a different syntax and meaning."},
};

// Reads typed values out of the raw statements, stopping the program with
// one line naming the key when a value is missing or of the wrong kind.
class cChecker {
 public:
  cChecker(const cConfigFile& File, std::ostream& Out) : File(File), Out(Out) {}

  // Being noreturn lets the callers use the pointer they have just tested without a branch for
  // null.
  [[noreturn]] void Missing(const std::string& Name) {
    Fatal(Out, fmt::format("{} must be defined in '{}'.", Name, ConfigFileName), 16);
  }
  [[noreturn]] void WrongKind(const std::string& Name, const char* Kind) {
    Fatal(Out, fmt::format("{} in '{}' must be {}.", Name, ConfigFileName, Kind), 16);
  }

  // Tells two faults apart: a key that is not there at all, and one that holds a map where a
  // single value belongs.
  const cScalar& Scalar(const std::string& Name) {
    const cConfigValue* V = File.Find(Name);
    if (!V) Missing(Name);
    const cScalar* S = std::get_if<cScalar>(V);
    if (!S) WrongKind(Name, "a single value, not a map");
    return *S;
  }

  const cConfigMap& Map(const std::string& Name) {
    const cConfigValue* V = File.Find(Name);
    if (!V) Missing(Name);
    const cConfigMap* M = std::get_if<cConfigMap>(V);
    if (!M) WrongKind(Name, "a map");
    return *M;
  }

  // Name serves only the message; the lookup is in M, which the caller has already fetched with
  // Map. A missing entry is reported in the form PROGRESS_DOTS['ENABLED'].
  const cScalar& Entry(const std::string& Name, const cConfigMap& M, const std::string& Key) {
    auto It = M.find(Key);
    if (It == M.end()) Missing(EntryName(Name, Key));
    return It->second;
  }

  std::string TextOf(const std::string& Name, const cScalar& S) {
    const std::string* T = Text(S);
    if (!T) WrongKind(Name, "a quoted text");
    return *T;
  }

  double NumberOf(const std::string& Name, const cScalar& S) {
    auto N = Number(S);
    if (!N) WrongKind(Name, "a number");
    return *N;
  }

  // A whole number of at least Least, named in the message as Kind.
  long long WholeOf(const std::string& Name, long long Least, const char* Kind) {
    // The value must be held as a long long. Nothing is converted, so a number of another type
    // gets the same message as one below Least.
    const long long* Whole = std::get_if<long long>(&Scalar(Name));
    if (!Whole || *Whole < Least) WrongKind(Name, Kind);
    return *Whole;
  }

  // Optional text key: absent leaves Value alone.
  void OptionalText(const std::string& Name, std::string& Value) {
    if (File.Has(Name)) Value = TextOf(Name, Scalar(Name));
  }

  // An optional entry of an optional map: absent leaves Value alone.
  const cScalar* OptionalEntry(const std::string& Name, const std::string& Key) {
    // Null means that the map or the entry is absent. A key that is present but is not a map still
    // ends the program, in Map.
    if (!File.Has(Name)) return nullptr;
    const cConfigMap& M = Map(Name);
    auto It = M.find(Key);
    return It == M.end() ? nullptr : &It->second;
  }

  void OptionalPort(const std::string& Name, int& Port) {
    const cScalar* V = OptionalEntry(Name, "PORT");
    if (!V) return;
    const long long* Whole = std::get_if<long long>(V);
    // Port 0 is refused along with everything above 65535, and an absent entry has already
    // returned with the default untouched.
    if (!Whole || *Whole < 1 || *Whole > 65535)
      Fatal(Out, fmt::format("{} in '{}' must be a port number from 1 to 65535.",
                             EntryName(Name, "PORT"), ConfigFileName),
            16);
    Port = static_cast<int>(*Whole);
  }

  void OptionalEntryText(const std::string& Name, const std::string& Key, std::string& Value) {
    if (const cScalar* V = OptionalEntry(Name, Key)) {
      Value = TextOf(EntryName(Name, Key), *V);
      // An entry written as an empty text is a fault, not a way to ask for the default; leaving
      // the entry out does that.
      if (Value.empty()) WrongKind(EntryName(Name, Key), "an address, not empty");
    }
  }

  static std::string EntryName(const std::string& Name, const std::string& Key) {
    return fmt::format("{}['{}']", Name, Key);
  }

  // Neither the statements nor the stream is copied, so both must outlive the checker.
  const cConfigFile& File;
  std::ostream& Out;
};

}  // namespace

void FileChecks(cSettings& S, std::ostream& Out) {
  const cConfigFile& File = S.File;
  // Retired keys come before the required ones, so a file that still has GOAL but lacks GOALS is
  // told of the replacement rather than of a missing key.
  for (const cRetired& R : RetiredKeys)
    if (File.Has(R.Name)) Fatal(Out, R.Message, 16);

  cChecker C(File, Out);
  if (File.Has("SPOT_PERSISTENCE_MINUTES"))
    S.SPOT_PERSISTENCE_MINUTES =
        C.NumberOf("SPOT_PERSISTENCE_MINUTES", C.Scalar("SPOT_PERSISTENCE_MINUTES"));

  if (!File.Has("GOALS")) Fatal(Out, "GOALS must be defined in 'spotwatch.cfg'.", 16);
  if (!File.Has("TARGETS")) Fatal(Out, "TARGETS must be defined in 'spotwatch.cfg'.", 16);

  if (!File.Has("HIGH_WPM")) Fatal(Out, "HIGH_WPM must be defined in 'spotwatch.cfg'.", 16);
  // Only ACTION is taken here; THRESHOLD is left to WatchChecks, so other modes run without it.
  const cConfigMap& HighWpm = C.Map("HIGH_WPM");
  {
    auto It = HighWpm.find("ACTION");
    // A missing entry and one that is not text both end up as null and share the message that
    // lists the allowed words. The comparison is exact, so "Warn" is refused.
    const std::string* Action = It == HighWpm.end() ? nullptr : Text(It->second);
    if (!Action || (*Action != "suppress" && *Action != "warn" && *Action != "always-display"))
      Fatal(Out, "HIGH_WPM['ACTION'] must be one of ('suppress', 'warn', 'always-display')", 16);
    S.HIGH_WPM.ACTION = *Action;
  }

  if (!File.Has("OFF_FREQUENCY"))
    Fatal(Out, "OFF_FREQUENCY must be defined in 'spotwatch.cfg'.", 16);
  const cConfigMap& OffFrequency = C.Map("OFF_FREQUENCY");
  {
    auto It = OffFrequency.find("ACTION");
    const std::string* Action = It == OffFrequency.end() ? nullptr : Text(It->second);
    if (!Action || (*Action != "suppress" && *Action != "warn"))
      Fatal(Out, "OFF_FREQUENCY['ACTION'] must be one of ('suppress', 'warn')", 16);
    S.OFF_FREQUENCY.ACTION = *Action;
  }

  // Keys that every mode reads and that have no check of their own.
  S.GoalsText = C.TextOf("GOALS", C.Scalar("GOALS"));
  // These lists are required although no message of their own says so: Scalar ends the program
  // when one is absent. Only their kind is checked here, and the text is stored as written.
  S.TargetsText = C.TextOf("TARGETS", C.Scalar("TARGETS"));
  S.BandsText = C.TextOf("BANDS", C.Scalar("BANDS"));
  S.ExclusionsText = C.TextOf("EXCLUSIONS", C.Scalar("EXCLUSIONS"));
  S.FriendsText = C.TextOf("FRIENDS", C.Scalar("FRIENDS"));

  const cConfigMap& Dots = C.Map("PROGRESS_DOTS");
  S.PROGRESS_DOTS.ENABLED = Truth(C.Entry("PROGRESS_DOTS", Dots, "ENABLED"));
  // The two numbers are required only when the dots are on; otherwise they stay 0 and may be
  // missing from the file.
  if (S.PROGRESS_DOTS.ENABLED) {
    S.PROGRESS_DOTS.DISPLAY_SECONDS =
        C.NumberOf(C.EntryName("PROGRESS_DOTS", "DISPLAY_SECONDS"),
                   C.Entry("PROGRESS_DOTS", Dots, "DISPLAY_SECONDS"));
    S.PROGRESS_DOTS.DOTS_PER_LINE = C.NumberOf(C.EntryName("PROGRESS_DOTS", "DOTS_PER_LINE"),
                                               C.Entry("PROGRESS_DOTS", Dots, "DOTS_PER_LINE"));
  }

  // Optional keys: when present they must hold the right kind of value.
  C.OptionalText("MY_CALLSIGN", S.MY_CALLSIGN);
  C.OptionalText("ADI_FILE", S.ADI_FILE);
  // Stays unset when the key is absent, which is no fault here; WatchChecks is where a missing
  // square ends the program.
  if (File.Has("MY_GRIDSQUARE"))
    S.MY_GRIDSQUARE = C.TextOf("MY_GRIDSQUARE", C.Scalar("MY_GRIDSQUARE"));
  C.OptionalText("DISTANCE_UNITS", S.DISTANCE_UNITS);
  if (File.Has("VERBOSE")) S.VERBOSE = Truth(C.Scalar("VERBOSE"));
  if (File.Has("LOG_BAD_SPOTS")) S.LOG_BAD_SPOTS = Truth(C.Scalar("LOG_BAD_SPOTS"));
  // LLONG_MIN as the least value means no lower bound, so only the kind is checked and a negative
  // number passes.
  if (File.Has("BRAG_MONTHS"))
    S.BRAG_MONTHS = C.WholeOf("BRAG_MONTHS", LLONG_MIN, "a whole number");
  // 0 is allowed, as it turns the saved copies off, while -1 is refused.
  if (File.Has("OFFLINE_DAYS"))
    S.OFFLINE_DAYS = C.WholeOf("OFFLINE_DAYS", 0, "a whole number of days, 0 or more");
}

std::vector<std::string> WatchChecks(cSettings& S, std::ostream& Out) {
  const cConfigFile& File = S.File;
  cChecker C(File, Out);

  if (!File.Has("NOTIFICATION"))
    Fatal(Out, "'NOTIFICATION' must be defined in spotwatch.cfg.", 16);
  const cConfigMap& Notification = C.Map("NOTIFICATION");
  const std::string Condition =
      C.TextOf(C.EntryName("NOTIFICATION", "CONDITION"),
               C.Entry("NOTIFICATION", Notification, "CONDITION"));
  std::vector<std::string> BeepCondition;
  {
    // Cuts a lower-case copy at each comma. For "Goals,Targets" the first comma is at 5, giving
    // "goals"; Start becomes 6, no further comma is found, and the rest, "targets", is the last
    // piece.
    std::string Lower = ToLower(Condition);
    size_t Start = 0;
    for (;;) {
      size_t Comma = Lower.find(',', Start);
      std::string Piece = Lower.substr(Start, Comma == std::string::npos ? std::string::npos
                                                                         : Comma - Start);
      // Pieces are not trimmed, so "goals, targets" fails on " targets". An empty condition or a
      // trailing comma gives an empty piece, which fails as well.
      if (Piece != "goals" && Piece != "targets" && Piece != "friends")
        Fatal(Out, "NOTIFICATION CONDITION must be 'goals' and/or 'targets' and/or 'friends'", 16);
      // Order and repeats are kept: "goals,goals" returns two entries.
      BeepCondition.push_back(Piece);
      if (Comma == std::string::npos) break;
      Start = Comma + 1;
    }
  }

  if (!S.MY_GRIDSQUARE || S.MY_GRIDSQUARE->empty())
    Fatal(Out, "'MY_GRIDSQUARE' must be specified in spotwatch.cfg or on the command line.", 16);
  // Every spotter distance is measured from it: a square that cannot be
  // read would silently find no spotters at all.
  if (!IsGridSquare(*S.MY_GRIDSQUARE))
    Fatal(Out,
          fmt::format("'MY_GRIDSQUARE' must be a 4- or 6-character Maidenhead grid square, not "
                      "'{}'.",
                      *S.MY_GRIDSQUARE),
          16);

  // A radius that is already set wins over the file, and the file then need not have the key at
  // all.
  if (!S.SPOTTER_RADIUS) {
    if (!File.Has("SPOTTER_RADIUS"))
      Fatal(Out, "'SPOTTER_RADIUS' must be defined in spotwatch.cfg.", 16);
    const cScalar* Radius = File.FindScalar("SPOTTER_RADIUS");
    // A map under this key or a value not held as a long long leaves Whole null, so both get the
    // message below.
    const long long* Whole = Radius ? std::get_if<long long>(Radius) : nullptr;
    if (!Whole) Fatal(Out, "'SPOTTER_RADIUS' in spotwatch.cfg must an number - in miles.", 16);
    S.SPOTTER_RADIUS = *Whole;
  }

  // Entries that watching reads and that have no check of their own.
  S.NOTIFICATION.CONDITION = Condition;
  S.NOTIFICATION.ENABLED = Truth(C.Entry("NOTIFICATION", Notification, "ENABLED"));
  S.NOTIFICATION.RENOTIFICATION_DELAY_SECONDS =
      C.NumberOf(C.EntryName("NOTIFICATION", "RENOTIFICATION_DELAY_SECONDS"),
                 C.Entry("NOTIFICATION", Notification, "RENOTIFICATION_DELAY_SECONDS"));

  // FileChecks took only ACTION from this map and the next; the numbers that only watching uses
  // are read now and are required.
  const cConfigMap& HighWpm = C.Map("HIGH_WPM");
  S.HIGH_WPM.THRESHOLD = C.NumberOf(C.EntryName("HIGH_WPM", "THRESHOLD"),
                                    C.Entry("HIGH_WPM", HighWpm, "THRESHOLD"));
  const cConfigMap& OffFrequency = C.Map("OFF_FREQUENCY");
  S.OFF_FREQUENCY.TOLERANCE = C.NumberOf(C.EntryName("OFF_FREQUENCY", "TOLERANCE"),
                                         C.Entry("OFF_FREQUENCY", OffFrequency, "TOLERANCE"));

  const cConfigMap& LogFile = C.Map("LOG_FILE");
  S.LOG_FILE.ENABLED = Truth(C.Entry("LOG_FILE", LogFile, "ENABLED"));
  S.LOG_FILE.DELETE_ON_STARTUP = Truth(C.Entry("LOG_FILE", LogFile, "DELETE_ON_STARTUP"));
  // The name is needed for deleting as well as for writing, so either switch makes FILE_NAME
  // required. With both off it may be left out.
  if (S.LOG_FILE.ENABLED || S.LOG_FILE.DELETE_ON_STARTUP)
    S.LOG_FILE.FILE_NAME = C.TextOf(C.EntryName("LOG_FILE", "FILE_NAME"),
                                    C.Entry("LOG_FILE", LogFile, "FILE_NAME"));

  // The band map, the spot server and the radio: optional, off unless
  // asked for.
  if (const cScalar* On = C.OptionalEntry("BAND_MAP", "ENABLED")) S.BAND_MAP.ENABLED = Truth(*On);
  // Checked whether or not the map is enabled, so a port of 70000 ends the program even with
  // ENABLED false.
  C.OptionalPort("BAND_MAP", S.BAND_MAP.PORT);
  C.OptionalEntryText("BAND_MAP", "BIND", S.BAND_MAP.BIND);
  // An empty or short key is refused where it is needed, when the map starts.
  if (const cScalar* Key = C.OptionalEntry("BAND_MAP", "KEY"))
    S.BAND_MAP.KEY = C.TextOf(C.EntryName("BAND_MAP", "KEY"), *Key);
  if (const cScalar* On = C.OptionalEntry("SPOT_SERVER", "ENABLED"))
    S.SPOT_SERVER.ENABLED = Truth(*On);
  C.OptionalPort("SPOT_SERVER", S.SPOT_SERVER.PORT);
  C.OptionalEntryText("SPOT_SERVER", "BIND", S.SPOT_SERVER.BIND);
  if (const cScalar* On = C.OptionalEntry("RIG", "ENABLED")) S.RIG.ENABLED = Truth(*On);
  C.OptionalEntryText("RIG", "HOST", S.RIG.HOST);
  C.OptionalPort("RIG", S.RIG.PORT);

  // Unlike the three optional maps above, SKED and its ENABLED entry must be there; CHECK_SECONDS
  // is required only when it is on.
  const cConfigMap& Sked = C.Map("SKED");
  S.SKED.ENABLED = Truth(C.Entry("SKED", Sked, "ENABLED"));
  if (S.SKED.ENABLED)
    S.SKED.CHECK_SECONDS =
        C.NumberOf(C.EntryName("SKED", "CHECK_SECONDS"), C.Entry("SKED", Sked, "CHECK_SECONDS"));
  return BeepCondition;
}
