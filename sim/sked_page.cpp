/*
 * Answers polls of get-status.php with a JSON array of callsign and status pairs, taken from given
 * snapshots or drawn from a world, and spoils the answers on request. The constructor hooks
 * NextBody into an HTTP server; each poll gets a number, a snapshot and then a pass through
 * SkedFaultBody. Faults of the connection are left to the HTTP server, faults of the content are
 * made here. Under chaos the fault is drawn before the body is made and handed over in a
 * thread-local variable, so both steps must run on the same thread, in that order.
 */
#include "sim/sked_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "sim/random.h"

namespace {

using nlohmann::json;

// The club's calling frequencies (kHz), where statuses send people.
const int ClubFrequencies[] = {1813,  3530,  3550,  7055,  7120,  10120, 14050,
                               14114, 18080, 21050, 21114, 24910, 28050, 28114};
const char* const EventStations[] = {"0",   "1",   "2",   "3",  "4",  "5",  "6",  "7",  "8", "9",
                                     "KH6", "KL7", "KP4", "AF", "AS", "EU", "NA", "OC", "SA"};
// Picked independently of the frequency, so a status that used {2} beside {0} or {1} could name a
// band that does not fit.
const char* const Bands[] = {"160m", "80m", "40m", "30m", "20m", "17m", "15m", "12m", "10m"};

// {0} a frequency in kHz, {1} the same in MHz, {2} a band.
const char* const Statuses[] = {
    "QRV {2} for the next hour",
    "CQ QVRA {0}",
    "Listening on {1}",
    "Looking for Tribune contacts, sked me",
    "QRT in 10 min, dinner",
    "On {2} now, will QSY on request",
    "Need WAS-C: VT, ND, WY. Call me on {0}",
    "Brag month! CQ on {1}",
    "New antenna up, trying {2}",
    "vy 73 de J\xc3\xbcrgen, QRV {2}",  // not all of it is ASCII
    "  QRV {0}  ",
    "back at 2200Z",
    "Working on Senator - {1}",
};

// {0} the station, {1} MHz, {2} kHz.
const char* const Announcements[] = {
    "Q5Z/{0} on {1}",
    "Running q5z-{0} {2}, QRV till 2300Z",
    "QRV as Q5Z/{0} {1} MHz",
    "Q5Z/{0} now, look on {2}",
    "Q5Z/{0} is on the air today",  // no frequency
};

struct cRegular {
  std::string Call;
  uint64_t Cycle, On, Offset;  // logged in while (Index + Offset) % Cycle < On
  // With Cycle 5, On 2 and Offset 1, indexes 0, 4 and 5 are logged in and 1 to 3 are not.
  bool LoggedIn(uint64_t Index) const { return (Index + Offset) % Cycle < On; }
  // Numbers the cycles, so it stays the same throughout one login: in the example above, indexes 4
  // and 5 both give 1.
  uint64_t Session(uint64_t Index) const { return (Index + Offset) / Cycle; }
};

// Shuffles a copy before cutting it, so the choice is not just the head of the list. A list
// shorter than Count comes back whole.
std::vector<std::string> Sample(cSimRandom& R, const std::vector<std::string>& From, size_t Count) {
  std::vector<std::string> Copy = From;
  R.Shuffle(Copy);
  if (Copy.size() > Count) Copy.resize(Count);
  return Copy;
}

// Formats all three values whichever the text uses, since fmt ignores surplus arguments. 7055 kHz
// becomes "7.055".
std::string FrequencyStatus(cSimRandom& R, const char* Format) {
  int KHz = R.Pick(ClubFrequencies) + R.Between(-3, 3);
  return fmt::format(fmt::runtime(Format), KHz, fmt::format("{:.3f}", KHz / 1000.0), R.Pick(Bands));
}

}  // namespace

// Matches the exact lower-case word and leaves Fault untouched when there is none.
bool ParseSkedFault(std::string_view Text, eSkedFault& Fault) {
  static const std::pair<const char*, eSkedFault> Names[] = {
      {"none", eSkedFault::None},   {"notjson", eSkedFault::NotJson}, {"shape", eSkedFault::Shape},
      {"empty", eSkedFault::Empty}, {"close", eSkedFault::Close}, {"stall", eSkedFault::Stall},
      {"slow", eSkedFault::Slow},   {"huge", eSkedFault::Huge},
      {"nested", eSkedFault::Nested},
  };
  for (const auto& [Name, Value] : Names)
    if (Text == Name) {
      Fault = Value;
      return true;
    }
  return false;
}

std::string SkedSnapshot(const cSkedWorld& World, uint64_t Seed, uint64_t Index) {
  // The regulars of the page, the same at every index.
  cSimRandom Pool(Seed, "sked regulars");
  std::vector<cRegular> Needed, Others;
  // The draws share one stream, so an added or reordered draw changes every regular after it.
  // Shortest has to be at least 2, because a Cycle of 1 would pass 0 to Below.
  auto Regular = [&](const std::string& Call, uint64_t Shortest, uint64_t Longest) {
    cRegular Reg{Call, 0, 0, 0};
    Reg.Cycle =
        static_cast<uint64_t>(Pool.Between(static_cast<int>(Shortest), static_cast<int>(Longest)));
    Reg.On = 1 + Pool.Below(Reg.Cycle - 1);
    Reg.Offset = Pool.Below(Reg.Cycle);
    return Reg;
  };
  // Friends and the user come once, as themselves.
  auto Strangers = [&](const std::vector<std::string>& Calls) {
    std::vector<std::string> Kept;
    for (const std::string& Call : Calls)
      if (Call != World.User &&
          std::find(World.Friends.begin(), World.Friends.end(), Call) == World.Friends.end())
        Kept.push_back(Call);
    return Kept;
  };
  for (const std::string& Call : Sample(Pool, Strangers(World.Needed), 8))
    Needed.push_back(Regular(Call, 3, 7));
  for (const std::string& Call : Sample(Pool, Strangers(World.Worked), 5))
    Others.push_back(Regular(Call, 3, 6));
  for (const std::string& Call : World.Friends) Others.push_back(Regular(Call, 2, 5));
  if (!World.User.empty()) Others.push_back(Regular(World.User, 4, 6));

  // Holds pointers into Needed and Others, so neither vector may grow from here on.
  std::vector<const cRegular*> In;
  for (const auto* List : {&Needed, &Others})
    for (const cRegular& Reg : *List)
      if (Reg.LoggedIn(Index)) In.push_back(&Reg);
  // Someone the user needs is always there, and a friend when there are any.
  auto AnyOf = [&](const std::vector<std::string>& Calls) {
    return std::any_of(In.begin(), In.end(), [&](const cRegular* Reg) {
      return std::find(Calls.begin(), Calls.end(), Reg->Call) != Calls.end();
    });
  };
  std::vector<std::string> NeededCalls;
  for (const cRegular& Reg : Needed) NeededCalls.push_back(Reg.Call);
  if (!Needed.empty() && !AnyOf(NeededCalls)) In.push_back(&Needed[Index % Needed.size()]);
  if (!World.Friends.empty() && !AnyOf(World.Friends)) {
    const std::string& Friend = World.Friends[Index % World.Friends.size()];
    for (const cRegular& Reg : Others)
      if (Reg.Call == Friend) In.push_back(&Reg);
  }

  cSimRandom R(Seed, "sked snapshot " + std::to_string(Index));
  R.Shuffle(In);
  // One login announces the special-event station (the same one for a
  // while); one has no status at all.
  size_t Announcer = In.size(), Silent = In.size();
  // Adding 1 or more, but less than a full round, keeps Silent apart from Announcer: of 5 logins
  // with Announcer 3, it is 4, 0, 1 or 2. A single login is the silent one, and Announcer keeps
  // the size, which matches no position.
  if (In.size() >= 2) {
    Announcer = static_cast<size_t>(R.Below(In.size()));
    Silent = (Announcer + 1 + static_cast<size_t>(R.Below(In.size() - 1))) % In.size();
  } else if (In.size() == 1) {
    Silent = 0;
  }
  // Starts as an array so that an empty page reads [] and not null.
  json Logins = json::array();
  for (size_t I = 0; I < In.size(); ++I) {
    const cRegular& Reg = *In[I];
    if (I == Silent) {
      Logins.push_back({Reg.Call, nullptr});
      continue;
    }
    std::string Status;
    if (I == Announcer) {
      // Seeded by Index / 3, so indexes 6, 7 and 8 give the same station, frequency and wording,
      // even if another login announces them.
      cSimRandom E(Seed, "sked event " + std::to_string(Index / 3));
      std::string Station = E.Pick(EventStations);
      int KHz = E.Pick(ClubFrequencies) + E.Between(0, 5);
      Status = fmt::format(fmt::runtime(E.Pick(Announcements)), Station,
                           fmt::format("{:.3f}", KHz / 1000.0), KHz);
    } else {
      // A status lasts as long as its member's session.
      cSimRandom S(Seed, "sked status " + Reg.Call + " " + std::to_string(Reg.Session(Index)));
      Status = FrequencyStatus(S, S.Pick(Statuses));
    }
    Logins.push_back({Reg.Call, Status});
  }
  // Non-ASCII text stays as UTF-8, and invalid bytes are replaced; the default handler would throw
  // on them.
  return Logins.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string SkedFaultBody(eSkedFault Fault, const std::string& Snapshot, uint64_t Poll,
                          size_t NestedBytes) {
  // Opening brackets alone, nested as deep as the body is long. The snapshot is not needed, so
  // this comes before the parsing.
  if (Fault == eSkedFault::Nested) return std::string(NestedBytes, '[');
  // Parses without exceptions; a snapshot that is not JSON yields a value that is no array, and
  // the next line makes it an empty list.
  json Logins = json::parse(Snapshot, nullptr, false);
  if (!Logins.is_array()) Logins = json::array();
  switch (Fault) {
    case eSkedFault::NotJson:
      if (Poll % 2 == 0)
        return "<html><head><title>Sked Page</title></head><body>\n"
               "<b>Warning</b>: database connection failed in get-status.php on line 12\n"
               "</body></html>\n";
      return Snapshot.substr(0, Snapshot.size() / 2);  // cut off
    case eSkedFault::Shape: {
      json Wrong;
      switch (Poll % 3) {
        case 0:  // an object instead of pairs
          Wrong = json::object();
          for (const json& Pair : Logins)
            if (Pair.is_array() && Pair.size() == 2 && Pair[0].is_string())
              Wrong[Pair[0].get<std::string>()] = Pair[1];
          break;
        case 1:  // pairs of three
          Wrong = json::array();
          for (json Pair : Logins) {
            Pair.push_back("1718822400");
            Wrong.push_back(Pair);
          }
          break;
        default:  // numbers where callsigns belong
          Wrong = json::array();
          int Number = 1000;
          for (json Pair : Logins) {
            if (Pair.is_array() && !Pair.empty()) Pair[0] = ++Number;
            Wrong.push_back(Pair);
          }
          break;
      }
      // An empty page would leave nothing wrong to see, since [] is also a valid answer, so one
      // made-up entry takes its place.
      if (Wrong.empty()) Wrong = Poll % 3 == 0 ? json{{"K1ABC", "QRV"}} : json::parse("[[1,2,3]]");
      return Wrong.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    case eSkedFault::Empty:
      return std::string();
    // The remaining faults are the HTTP server's work and leave the body as it is.
    default:
      return Snapshot;
  }
}

bool ReadSkedSnapshots(const std::vector<std::string>& Paths, std::vector<std::string>& Snapshots,
                       std::string& Error) {
  namespace fs = std::filesystem;
  for (const std::string& Path : Paths) {
    std::vector<std::string> Files;
    std::error_code Code;
    if (fs::is_directory(Path, Code)) {
      for (const auto& Entry : fs::directory_iterator(Path, Code))
        if (Entry.path().extension() == ".json" && Entry.is_regular_file())
          Files.push_back(Entry.path().string());
      // A folder is listed in no particular order, so sorting fixes the order of the polls. It
      // goes by text: "10.json" comes before "2.json".
      std::sort(Files.begin(), Files.end());
      if (Files.empty()) {
        Error = "no *.json in " + Path;
        return false;
      }
    } else {
      Files.push_back(Path);
    }
    for (const std::string& File : Files) {
      std::string Text;
      if (!ReadRegularFile(File, Text)) {
        Error = "cannot read " + File;
        return false;
      }
      Snapshots.push_back(std::move(Text));
    }
  }
  return true;
}

namespace {
// The fault chosen for the request being answered in this thread.
thread_local eSkedFault Chosen = eSkedFault::None;
}  // namespace

cSkedServer::cSkedServer(cSkedOptions O) : Options(std::move(O)) {
  if (!Options.Clock)
    Options.Clock = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  // Index 0 begins here, at construction, not at the first poll.
  Start = Options.Clock();
  cHttpServerOptions H;
  H.Bind = Options.Bind;
  H.Port = Options.Port;
  // No files: the one resource is made here, everything else is not found.
  switch (Options.Fault) {
    case eSkedFault::Close:
      H.Faults["get-status.php"] = eHttpFault::Close;
      break;
    case eSkedFault::Stall:
      H.Faults["get-status.php"] = eHttpFault::Stall;
      break;
    case eSkedFault::Huge:
      H.Faults["get-status.php"] = eHttpFault::Huge;
      break;
    case eSkedFault::Slow:
      H.AnswerDelaySeconds = Options.SlowSeconds;
      break;
    default:
      break;
  }
  if (Options.Chaos) {
    Random.seed(Options.ChaosSeed);
    H.Choose = [this](const std::string& Key, double& Delay) -> std::optional<eHttpFault> {
      // Compares the name without its query. Other requests return before the draw, so they use up
      // no random numbers and leave no ledger lines.
      if (Key.substr(0, Key.find('?')) != "get-status.php") return std::nullopt;
      Chosen = ChaosFault(Delay);
      switch (Chosen) {
        case eSkedFault::Close:
          return eHttpFault::Close;
        case eSkedFault::Stall:
          return eHttpFault::Stall;
        case eSkedFault::Huge:
          return eHttpFault::Huge;
        // Slow has already set Delay, and NotJson is left to SkedFaultBody.
        default:
          return std::nullopt;
      }
    };
  }
  H.Generate = [this](const std::string& Key) -> std::optional<std::string> {
    if (Key.substr(0, Key.find('?')) != "get-status.php") return std::nullopt;
    return NextBody();
  };
  if (Options.Log) H.Log = [this](const std::string& Line) { Options.Log("sked: " + Line); };
  Http = std::make_unique<cHttpServer>(std::move(H));
}

std::string cSkedServer::NextBody() {
  uint64_t Poll;
  {
    std::lock_guard Lock(Mutex);
    Poll = Polls++;
  }
  std::string Snapshot;
  if (!Options.Snapshots.empty()) {
    // The last snapshot repeats: with three of them, polls 0 to 4 get 0, 1, 2, 2, 2.
    Snapshot = Options.Snapshots[std::min<uint64_t>(Poll, Options.Snapshots.size() - 1)];
  } else {
    uint64_t Index = Poll;
    if (!Options.PerPoll) {
      double Period = Options.PeriodSeconds > 0 ? Options.PeriodSeconds : 30;
      // With a period of 30, a poll after 95 seconds gets index 3, and so does every other until
      // 120. The max keeps a negative time from being cast to an unsigned number.
      Index = static_cast<uint64_t>(std::max(0.0, (Options.Clock() - Start) / Period));
    }
    Snapshot = SkedSnapshot(Options.World, Options.Seed, Index);
  }
  return SkedFaultBody(Options.Chaos ? Chosen : Options.Fault, Snapshot, Poll, Options.NestedBytes);
}

eSkedFault cSkedServer::ChaosFault(double& DelaySeconds) {
  std::lock_guard Lock(Mutex);
  // Dropping 11 of 64 bits leaves 53, as many as a double holds exactly, and the factor scales
  // them to at least 0 and below 1.
  double Pick = static_cast<double>(Random() >> 11) * 0x1.0p-53;
  // The bounds add up, so rows must stay in rising order: 0.72 passes 0.5 and 0.65 and stops at
  // stall, whose share is 0.1. The last bound lies above every possible Pick, so some row matches.
  struct {
    double Below;
    eSkedFault Fault;
    const char* Name;
  } const Table[] = {{0.5, eSkedFault::None, ""},          {0.65, eSkedFault::Slow, "slow"},
                     {0.75, eSkedFault::Stall, "stall"},   {0.8, eSkedFault::Huge, "huge"},
                     {0.9, eSkedFault::NotJson, "notjson"}, {1.1, eSkedFault::Close, "close"}};
  for (const auto& Row : Table) {
    if (Pick >= Row.Below) continue;
    // Gives 2.0 to 7.9 seconds; a remainder of 37 makes 5.7.
    if (Row.Fault == eSkedFault::Slow) DelaySeconds = 2 + static_cast<double>(Random() % 60) / 10;
    if (Row.Fault != eSkedFault::None && !Options.Ledger.empty())
      if (FILE* F = std::fopen(Options.Ledger.c_str(), "a")) {
        std::fprintf(F, "fault sked-%s\n", Row.Name);
        std::fclose(F);
      }
    return Row.Fault;
  }
  return eSkedFault::None;
}
