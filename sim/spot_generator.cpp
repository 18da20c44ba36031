#include "sim/relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

#include <fmt/format.h>

namespace {

// The club's calling frequencies (kHz), where members are mostly heard.
const double ClubFrequencies[] = {1813,  3530,  3550,  7055,  7120,  10120, 14050, 14114,
                                  18080, 21050, 21114, 24910, 28050, 28114, 50090};
// Stretches of the CW bands away from them.
const double OffFrequencies[][2] = {{1820, 1840},   {3505, 3520},   {7005, 7040},
                                    {10105, 10110}, {14005, 14040}, {18070, 18075},
                                    {21005, 21040}, {24895, 24900}, {28005, 28040}};
const char* const Q5zSuffixes[] = {"0",   "1",   "2",   "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                   "KH6", "KL7", "KP4", "AF", "AS", "EU", "NA", "OC", "SA"};
const char* const BuiltInMembers[] = {"K1ABC", "W2DEF", "N3GH", "KA4IJK", "WB5LMN",
                                      "K6OP",  "AA7QR", "W8ST", "KD9UVW", "N0XYZ"};
const char* const BuiltInSpotters[] = {"W3LPL", "K1TTT", "KM3T-2", "AC0C-1", "WZ7I", "VE6WZ",
                                       "N4ZR",  "K9LC",  "DF4UE", "G4ZFE"};

// A spotter fits before any frequency in the 18 columns it shares with it.
constexpr size_t LongestSpotter = 8;

std::string ZuluOf(double Now) {
  time_t T = static_cast<time_t>(Now);
  tm Utc{};
  gmtime_r(&T, &Utc);
  return fmt::format("{:02}{:02}Z", Utc.tm_hour, Utc.tm_min);
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r'))
    Text.remove_suffix(1);
  return Text;
}

bool ReadNumber(const std::string& Text, double Lowest, double& Value) {
  char* End = nullptr;
  errno = 0;
  double V = std::strtod(Text.c_str(), &End);
  if (Text.empty() || End != Text.c_str() + Text.size() || errno != 0 || !std::isfinite(V) ||
      V < Lowest)
    return false;
  Value = V;
  return true;
}

}  // namespace

bool ParseRelayFault(std::string_view Text, eRelayFault& Fault) {
  struct {
    const char* Name;
    eRelayFault Fault;
  } const Names[] = {{"none", eRelayFault::None},
                     {"refuse", eRelayFault::Refuse},
                     {"reset", eRelayFault::Reset},
                     {"no-prompt", eRelayFault::NoPrompt},
                     {"login-close", eRelayFault::LoginClose},
                     {"no-header", eRelayFault::NoHeader},
                     {"slow-header", eRelayFault::SlowHeader},
                     {"header-close", eRelayFault::HeaderClose},
                     {"flood", eRelayFault::Flood},
                     {"drop", eRelayFault::Drop},
                     {"silent", eRelayFault::Silent},
                     {"huge-line", eRelayFault::HugeLine}};
  for (const auto& N : Names)
    if (Text == N.Name) {
      Fault = N.Fault;
      return true;
    }
  return false;
}

bool ReadCallList(const std::string& Path, std::vector<std::string>& Calls, std::string& Error) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    Error = "cannot read " + Path;
    return false;
  }
  std::string Line;
  while (std::getline(File, Line)) {
    std::string_view Call = Trimmed(Line);
    if (Call.empty() || Call.front() == '#') continue;
    Calls.emplace_back(Call);
  }
  return true;
}

std::string FormatSpotLine(std::string_view Spotter, double Frequency, std::string_view Call,
                           std::string_view Mode, int Signal, int Wpm, std::string_view Type,
                           std::string_view Zulu) {
  std::string Marked = fmt::format("{}-#:", Spotter);
  std::string FrequencyText = fmt::format("{:.1f}", Frequency);
  size_t Gap =
      Marked.size() + FrequencyText.size() < 18 ? 18 - Marked.size() - FrequencyText.size() : 0;
  std::string Line = "DX de " + Marked + std::string(Gap, ' ') + FrequencyText;
  if (Mode == "CW")
    Line += fmt::format("  {:<15}{:<6}{:>2} dB {:>3} WPM  {:<7} {}", Call, Mode, Signal, Wpm, Type,
                        Zulu);
  else  // the digital modes give a locator where CW gives the speed
    Line +=
        fmt::format("  {:<15}{:<5}{:>3} dB  {:<4}    {:<7} {}", Call, Mode, Signal, "", Type, Zulu);
  return Line;
}

cSpotGenerator::cSpotGenerator(const cRelayWorld& World, uint64_t Seed, double BadShare,
                               cSpotMix Mix)
    : BadShare(BadShare), Mix(Mix), Random(Seed) {
  for (const std::string& M : World.Members) Members.push_back(M);
  for (const std::string& S : World.Spotters)
    if (S.size() <= LongestSpotter) Spotters.push_back(S);
  if (Members.empty()) Members.assign(std::begin(BuiltInMembers), std::end(BuiltInMembers));
  if (Spotters.empty()) Spotters.assign(std::begin(BuiltInSpotters), std::end(BuiltInSpotters));
  // Stations that are no members: callsigns of the usual shapes.
  const char* const Prefixes[] = {"K", "W",  "N",  "AA", "KB", "WA", "VE", "G",  "DL", "F",
                                  "I", "JA", "EA", "OK", "SP", "UA", "PY", "VK", "ZL", "LU"};
  for (int I = 0; I < 2000; ++I) {
    std::string Call = Prefixes[Pick(std::size(Prefixes))];
    Call += static_cast<char>('0' + Pick(10));
    size_t Letters = 1 + Pick(3);
    for (size_t L = 0; L < Letters; ++L) Call += static_cast<char>('A' + Pick(26));
    Others.push_back(std::move(Call));
  }
}

size_t cSpotGenerator::Pick(size_t Count) { return static_cast<size_t>(Random() % Count); }

double cSpotGenerator::Uniform() { return static_cast<double>(Random() >> 11) * 0x1.0p-53; }

std::string cSpotGenerator::Next(double Now) {
  std::string Zulu = ZuluOf(Now);
  const std::string& Spotter = Spotters[Pick(Spotters.size())];
  int Signal = 3 + static_cast<int>(Pick(35));
  int Wpm = 12 + static_cast<int>(Pick(28));
  auto OnClubFrequency = [&] {
    double Mid = ClubFrequencies[Pick(std::size(ClubFrequencies))];
    return Mid - 3 + static_cast<double>(Pick(61)) / 10;
  };
  auto OffClubFrequency = [&] {
    const auto& R = OffFrequencies[Pick(std::size(OffFrequencies))];
    return R[0] + static_cast<double>(Pick(static_cast<size_t>((R[1] - R[0]) * 10))) / 10;
  };
  bool Bad = Uniform() < BadShare;
  // Kind runs over the default shares, in percent: members 0-45 (on the
  // club's frequencies first), other stations 45-90, the special-event
  // station 90-95, members in beacon-like spots 95-100. Another mix
  // stretches the member and special-event stretches and shrinks the rest.
  double Kind;
  const double P = Uniform();
  const double M = Mix.MemberShare, Q = Mix.Q5zShare;
  const double Rest = std::max(0.0, 1 - M - Q);
  if (P < M * 0.9)
    Kind = 45 * P / (M * 0.9);
  else if (P < M * 0.9 + Rest)
    Kind = 45 + 45 * (P - M * 0.9) / Rest;
  else if (P < M * 0.9 + Rest + Q)
    Kind = 90 + 5 * (P - M * 0.9 - Rest) / Q;
  else
    Kind = 95 + 5 * (P - M * 0.9 - Rest - Q) / (M * 0.1);
  std::string Line;
  if (Kind < 35) {  // a member on a club frequency, now and then portable
    std::string Call = Members[Pick(Members.size())];
    if (Pick(20) == 0) Call += "/P";
    Line = FormatSpotLine(Spotter, OnClubFrequency(), Call, "CW", Signal, Wpm, "CQ", Zulu);
  } else if (Kind < 45) {
    Line = FormatSpotLine(Spotter, OffClubFrequency(), Members[Pick(Members.size())], "CW", Signal,
                          Wpm, "CQ", Zulu);
  } else if (Kind < 70) {
    Line = FormatSpotLine(Spotter, Pick(2) ? OnClubFrequency() : OffClubFrequency(),
                          Others[Pick(Others.size())], "CW", Signal, Wpm, "CQ", Zulu);
  } else if (Kind < 80) {
    const char* Modes[] = {"FT8", "FT4", "RTTY"};
    Line = FormatSpotLine(Spotter, OffClubFrequency() + 30, Others[Pick(Others.size())],
                          Modes[Pick(3)], Signal - 20, 0, "CQ", Zulu);
  } else if (Kind < 90) {
    Line = FormatSpotLine(Spotter, OffClubFrequency(), Others[Pick(Others.size())] + "/B", "CW",
                          Signal, Wpm, "BEACON", Zulu);
  } else if (Kind < 95) {
    Line = FormatSpotLine(Spotter, OnClubFrequency(),
                          std::string("Q5Z/") + Q5zSuffixes[Pick(std::size(Q5zSuffixes))], "CW",
                          Signal, Wpm, "CQ", Zulu);
  } else {
    Line = FormatSpotLine(Spotter, OnClubFrequency(), Members[Pick(Members.size())], "CW", Signal,
                          Wpm, "NCDXF B", Zulu);
  }
  return Bad ? Malformed(std::move(Line)) : Line;
}

// The faults seen from real relays and cluster nodes.
std::string cSpotGenerator::Malformed(std::string Good) {
  switch (Pick(7)) {
    case 0:  // a column lost
      return Good.erase(40, 1);
    case 1:  // a long spotter pushes the rest to the right
      return Good.insert(6, "X");
    case 2:
      return Good.replace(70, 5, "2460Z");
    case 3:
      return Good.replace(47, 5, "-5 dB");
    case 4:  // a human spot: no skimmer marker
      return Good.replace(Good.find("-#:"), 3, ":  ");
    case 5:  // a byte that is no ASCII
      return Good.replace(60, 1, "\xB0");
    default:
      return Good.replace(74, 1, "z");
  }
}

bool ApplyRelayOption(std::string_view Name, const std::string& Value, cRelayOptions& O,
                      std::string& Error) {
  double Number = 0;
  auto Whole = [&](double Lowest, double Highest) {
    return ReadNumber(Value, Lowest, Number) && Number <= Highest && Number == std::floor(Number);
  };
  if (Name == "relay") {
    if (!Whole(0, 65535)) return Error = "--relay needs a port (0 for any free port)", false;
    O.Port = static_cast<int>(Number);
  } else if (Name == "relay-prompt") {
    if (Value == "call")
      O.Prompt = eRelayPrompt::CallText;
    else if (Value == "telnet")
      O.Prompt = eRelayPrompt::TelnetWont;
    else
      return Error = "--relay-prompt is call or telnet", false;
  } else if (Name == "relay-header") {
    if (Value == "prompt")
      O.Header = eRelayHeader::Prompt;
    else if (Value == "welcome")
      O.Header = eRelayHeader::Welcome;
    else
      return Error = "--relay-header is prompt or welcome", false;
  } else if (Name == "relay-fault") {
    if (!ParseRelayFault(Value, O.Fault))
      return Error =
                 "--relay-fault is one of refuse, reset, no-prompt, login-close, no-header, "
                 "slow-header, header-close, flood, drop, silent, huge-line",
             false;
  } else if (Name == "relay-fault-after") {
    if (!Whole(0, 1e15)) return Error = "--relay-fault-after needs a number of lines", false;
    O.FaultAfter = static_cast<long long>(Number);
  } else if (Name == "relay-fault-connections") {
    if (!Whole(1, 1e15)) return Error = "--relay-fault-connections needs a number", false;
    O.FaultConnections = static_cast<long long>(Number);
  } else if (Name == "relay-chaos") {
    if (!Whole(0, 9e15)) return Error = "--relay-chaos needs a seed", false;
    O.Chaos.On = true;
    O.Chaos.Seed = static_cast<uint64_t>(Number);
  } else if (Name == "relay-chaos-outages") {
    if (!ReadNumber(Value, 0, Number) || Number > 1)
      return Error = "--relay-chaos-outages needs a share from 0 to 1", false;
    O.Chaos.OutageShare = Number;
  } else if (Name == "relay-chaos-seconds") {
    if (!ReadNumber(Value, 0, Number)) return Error = "--relay-chaos-seconds needs seconds", false;
    O.Chaos.Seconds = Number;
  } else if (Name == "relay-ledger") {
    if (Value.empty()) return Error = "--relay-ledger needs a file", false;
    O.Chaos.Ledger = Value;
  } else if (Name == "relay-header-delay") {
    if (!ReadNumber(Value, 0, Number) || Number > 3600)
      return Error = "--relay-header-delay needs seconds", false;
    O.HeaderDelay = Number;
  } else if (Name == "relay-huge-line") {
    if (!Whole(1, 1 << 30)) return Error = "--relay-huge-line needs a number of bytes", false;
    O.HugeLineBytes = static_cast<long long>(Number);
  } else if (Name == "relay-rate") {
    if (!ReadNumber(Value, 0, Number)) return Error = "--relay-rate needs lines per second", false;
    O.Rate = Number;
  } else if (Name == "relay-lines") {
    if (!Whole(-1, 1e15)) return Error = "--relay-lines needs a number of lines", false;
    O.Lines = static_cast<long long>(Number);
  } else if (Name == "relay-seed") {
    if (!Whole(0, 9e15)) return Error = "--relay-seed needs a whole number", false;
    O.Seed = static_cast<uint64_t>(Number);
  } else if (Name == "relay-bad-share") {
    if (!ReadNumber(Value, 0, Number) || Number > 1)
      return Error = "--relay-bad-share needs a share from 0 to 1", false;
    O.BadShare = Number;
  } else if (Name == "relay-member-share" || Name == "relay-q5z-share") {
    if (!ReadNumber(Value, 0, Number) || Number > 1)
      return Error = "--" + std::string(Name) + " needs a share from 0 to 1", false;
    (Name == "relay-member-share" ? O.Mix.MemberShare : O.Mix.Q5zShare) = Number;
  } else if (Name == "relay-members") {
    return ReadCallList(Value, O.World.Members, Error);
  } else if (Name == "relay-spotters") {
    return ReadCallList(Value, O.World.Spotters, Error);
  } else if (Name == "relay-replay") {
    std::ifstream File(Value, std::ios::binary);
    if (!File) return Error = "cannot read " + Value, false;
    for (std::string Line; std::getline(File, Line);) {
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      O.Replay.push_back(std::move(Line));
    }
  } else {
    return Error = "unknown option --" + std::string(Name), false;
  }
  return true;
}

const std::vector<std::string>& RelayOptionNames() {
  static const std::vector<std::string> Names = {
      "relay",          "relay-prompt",       "relay-header",     "relay-fault",
      "relay-fault-after", "relay-fault-connections", "relay-header-delay", "relay-huge-line",
      "relay-rate",     "relay-lines",        "relay-seed",       "relay-bad-share",
      "relay-members",  "relay-spotters",     "relay-replay",     "relay-chaos",
      "relay-chaos-outages", "relay-chaos-seconds", "relay-ledger", "relay-member-share", "relay-q5z-share"};
  return Names;
}

cRelay::cRelay(cRelayOptions Options) : Options(std::move(Options)) {}

cRelay::~cRelay() {
  Stop();
  for (cConnection& C : Connections)
    if (C.Thread.joinable()) C.Thread.join();
  if (RefusingSocket >= 0) close(RefusingSocket);
}

bool cRelay::Listen(std::string& Error) {
  if (Options.Fault != eRelayFault::Refuse) {
    if (!Listener.Listen(Options.Bind, Options.Port, Error)) return false;
    BoundPort = Listener.Port();
    return true;
  }
  // Bound but never listening: the port is ours and every connection to it
  // is refused.
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Options.Port));
  if (inet_pton(AF_INET, Options.Bind.c_str(), &Address.sin_addr) != 1) {
    Error = "not an IPv4 address: " + Options.Bind;
    return false;
  }
  RefusingSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (RefusingSocket < 0 ||
      bind(RefusingSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    Error =
        "bind " + Options.Bind + ":" + std::to_string(Options.Port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t Length = sizeof Address;
  getsockname(RefusingSocket, reinterpret_cast<sockaddr*>(&Address), &Length);
  BoundPort = ntohs(Address.sin_port);
  return true;
}

void cRelay::Stop() {
  Stopping = true;
  Listener.Stop();
}

void cRelay::Run() {
  if (Options.Fault == eRelayFault::Refuse) {
    while (!Stopping) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }
  ChaosStart = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                   .count();
  int Number = 0;
  for (;;) {
    int Socket = Listener.Accept();
    if (Socket < 0) break;
    ReapFinished(Connections);
    LimitSendWait(Socket);
    std::lock_guard Lock(Mutex);
    cConnection& C = Connections.emplace_back();
    C.Socket = Socket;
    ++Number;
    C.Thread = std::thread([this, &C, Number] { Serve(C, Number); });
  }
  Stopping = true;
  {
    std::lock_guard Lock(Mutex);
    for (cConnection& C : Connections)
      if (C.Socket >= 0) shutdown(C.Socket, SHUT_RDWR);
  }
  for (cConnection& C : Connections)
    if (C.Thread.joinable()) C.Thread.join();
  Connections.clear();
}

void cRelay::Report(const std::string& Line) {
  if (!Options.Log) return;
  std::lock_guard Lock(Mutex);
  Options.Log(Line);
}

bool cRelay::SendAll(int Socket, std::string_view Bytes) {
  return ::SendAll(Socket, Bytes, Stopping);
}

bool cRelay::ReadCallSign(int Socket, std::string& Call) {
  auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string Line;
  while (!Stopping && std::chrono::steady_clock::now() < Until && Line.size() < 256) {
    pollfd P{Socket, POLLIN, 0};
    if (poll(&P, 1, 100) <= 0) continue;
    char Buffer[256];
    ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
    if (Got <= 0) return false;
    Line.append(Buffer, static_cast<size_t>(Got));
    size_t End = Line.find("\r\n");
    if (End == std::string::npos) End = Line.find('\n');
    if (End != std::string::npos) {
      for (char Ch : Line.substr(0, End))
        if (Ch > ' ' && Ch < 127) Call += Ch;
      return true;
    }
  }
  return false;
}

void cRelay::HoldUntilClosed(int Socket) {
  while (!Stopping) {
    pollfd P{Socket, POLLIN, 0};
    if (poll(&P, 1, 100) <= 0) continue;
    char Buffer[512];
    if (recv(Socket, Buffer, sizeof Buffer, 0) <= 0) return;
  }
}

void cRelay::Serve(cConnection& C, int Number) {
  int Socket = C.Socket;
  Report(fmt::format("relay: connection {}", Number));
  if (Options.Chaos.On) {
    ServeChaos(Socket, Number);
    Report(fmt::format("relay: connection {} closed", Number));
    std::lock_guard Lock(Mutex);
    close(Socket);
    C.Socket = -1;
    C.Done = true;
    return;
  }
  const eRelayFault Fault = Options.FaultConnections < 0 || Number <= Options.FaultConnections
                                ? Options.Fault
                                : eRelayFault::None;
  std::string Call;
  bool Open = true;
  if (Fault == eRelayFault::Flood) {
    // A greeting that never comes to the prompt: the client gives up.
    std::string Greeting;
    for (int I = 0; Greeting.size() < 64 * 1024; ++I)
      Greeting += fmt::format("Welcome to the relay, line {:05} of the greeting, no end.\r\n", I);
    long long Sent = 0;
    while (!Stopping && SendAll(Socket, Greeting)) Sent += static_cast<long long>(Greeting.size());
    Report(fmt::format("relay: connection {} flooded {} bytes", Number, Sent));
    Open = false;
  }
  if (Open && Fault != eRelayFault::NoPrompt) {
    if (Options.Prompt == eRelayPrompt::TelnetWont)
      Open = SendAll(Socket, std::string_view("\xFF\xFC\x22", 3));
    else
      Open = SendAll(Socket, "Please enter your call: ");
  }
  if (Open && Fault == eRelayFault::Reset) {
    // A moment after the prompt, so that the client has its connection:
    // a reset before that fails the connection, not the login.
    Wait(0.05);
    linger Abort{1, 0};
    setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
    Report(fmt::format("relay: connection {} reset after the prompt", Number));
    Open = false;
  }
  if (Open && Fault == eRelayFault::NoPrompt) {
    HoldUntilClosed(Socket);
    Open = false;
  }
  Open = Open && ReadCallSign(Socket, Call);
  if (Open) Report(fmt::format("relay: connection {} logged in as {}", Number, Call));

  if (Open && Fault == eRelayFault::LoginClose) Open = false;
  if (Open && Fault == eRelayFault::NoHeader) {
    HoldUntilClosed(Socket);
    Open = false;
  }
  if (Open && Fault == eRelayFault::SlowHeader) {
    auto Until = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(Options.HeaderDelay));
    while (!Stopping && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Open) {
    auto Now = std::chrono::system_clock::now();
    double Seconds = std::chrono::duration<double>(Now.time_since_epoch()).count();
    time_t T = static_cast<time_t>(Seconds);
    tm Utc{};
    gmtime_r(&T, &Utc);
    char Date[32];
    strftime(Date, sizeof Date, "%d-%b-%Y %H:%MZ", &Utc);
    if (Options.Header == eRelayHeader::Welcome)
      Open = SendAll(Socket, "Welcome to RBN's bulk spots telnet server.\r\n");
    else
      Open = SendAll(Socket, fmt::format("Hello, {0}! Connected.\r\nLocal users: 12\r\n"
                                         "Spot rate: 4/s (14,172/h)\r\n{0} de RELAY {1} >\r\n\r\n",
                                         Call, Date));
    if (Open && Fault == eRelayFault::HeaderClose) {
      Report(fmt::format("relay: connection {} closed after the header", Number));
      Open = false;
    }
  }

  // Spot lines, in batches: all that are due at the chosen rate, or as many
  // as fit a send buffer when the client sets the pace.
  cSpotGenerator Generator(Options.World, Options.Seed + static_cast<uint64_t>(Number),
                           Options.BadShare, Options.Mix);
  long long Sent = 0;
  size_t ReplayAt = 0;
  auto Start = std::chrono::steady_clock::now();
  std::string Batch;
  bool FaultDone = false;
  while (Open && !Stopping) {
    bool Finished = (Options.Lines >= 0 && Sent >= Options.Lines) ||
                    (!Options.Replay.empty() && ReplayAt >= Options.Replay.size());
    bool Strikes = !FaultDone && Sent >= Options.FaultAfter;
    if (Strikes && Fault == eRelayFault::Drop) {
      std::string Line = Generator.Next(static_cast<double>(time(nullptr)));
      SendAll(Socket, Line.substr(0, Line.size() / 2));
      Report(fmt::format("relay: connection {} dropped in the middle of a line", Number));
      break;
    }
    if (Finished || (Strikes && Fault == eRelayFault::Silent)) {
      // Every byte of the last line is with the kernel now: from here on a
      // benchmark waits for the client to read what is left in the socket.
      if (Finished) Report(fmt::format("relay: connection {} has sent its {} lines", Number, Sent));
      HoldUntilClosed(Socket);
      break;
    }
    if (Strikes && Fault == eRelayFault::HugeLine) {
      FaultDone = true;
      Open = SendAll(Socket, "DX de " + std::string(static_cast<size_t>(Options.HugeLineBytes), 'x') +
                                 "\r\n");
      continue;
    }
    long long Due = 256;
    if (Options.Rate > 0) {
      double Elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
      Due = static_cast<long long>(Elapsed * Options.Rate) - Sent;
      if (Due <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
    }
    if (Options.Lines >= 0) Due = std::min(Due, Options.Lines - Sent);
    if (!FaultDone && Fault != eRelayFault::None && Sent < Options.FaultAfter)
      Due = std::min(Due, Options.FaultAfter - Sent);
    Batch.clear();
    double Now = static_cast<double>(time(nullptr));
    for (long long I = 0; I < Due; ++I) {
      if (!Options.Replay.empty()) {
        if (ReplayAt >= Options.Replay.size()) break;
        Batch += Options.Replay[ReplayAt++];
      } else {
        Batch += Generator.Next(Now);
      }
      Batch += "\r\n";
      ++Sent;
    }
    Open = SendAll(Socket, Batch);
  }
  Report(fmt::format("relay: connection {} closed", Number));
  {
    std::lock_guard Lock(Mutex);
    close(Socket);
    C.Socket = -1;
  }
  C.Done = true;
}
