// The relay's chaos mode: each connection draws its faults from a seeded
// random source and the ledger says what was sent and what went wrong, so
// that a soak run can tell whether every spot sent was reported once.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "sim/relay.h"

namespace {

double SteadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ZuluNow() {
  time_t T = time(nullptr);
  tm Utc{};
  gmtime_r(&T, &Utc);
  return fmt::format("{:02}{:02}Z", Utc.tm_hour, Utc.tm_min);
}

// The ways a login breaks off, by the names the ledger gives them.
enum class eLoginFault {
  None,
  NoPrompt,
  Reset,
  LoginClose,
  NoHeader,
  SlowHeader,
  HeaderClose,
  Flood
};
const char* const LoginFaultNames[] = {"",          "no-prompt",   "reset-after-prompt",
                                       "refused-login", "no-header", "slow-header",
                                       "closed-after-header", "flood-before-prompt"};
constexpr int LoginFaultKinds = 7;

// Whether the chaos minute Minute begins with an outage, and how long it
// lasts: drawn from the seed alone, so that every connection agrees.
double OutageSeconds(uint64_t Seed, double Share, long long Minute) {
  if (Share <= 0) return 0;
  std::mt19937_64 Random(Seed * 7919 + 17 + static_cast<uint64_t>(Minute));
  auto Uniform = [&] { return static_cast<double>(Random() >> 11) * 0x1.0p-53; };
  if (Uniform() >= Share) return 0;
  return 20 + 20 * Uniform();
}

// How a stream ends.
enum class eEnd { CutLine, Close, Silent };

}  // namespace

void cRelay::Record(const std::string& Lines) {
  if (Options.Chaos.Ledger.empty() || Lines.empty()) return;
  std::lock_guard Lock(Mutex);
  if (FILE* F = std::fopen(Options.Chaos.Ledger.c_str(), "a")) {
    std::fwrite(Lines.data(), 1, Lines.size(), F);
    std::fclose(F);
  }
}

void cRelay::Wait(double Seconds) {
  double Until = SteadyNow() + Seconds;
  while (!Stopping && SteadyNow() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void cRelay::ServeChaos(int Socket, int Number) {
  const cRelayChaos& Chaos = Options.Chaos;
  std::mt19937_64 Random(Chaos.Seed * 1000003 + static_cast<uint64_t>(Number));
  auto Uniform = [&] { return static_cast<double>(Random() >> 11) * 0x1.0p-53; };
  const double End = ChaosStart + Chaos.Seconds;
  const bool Over = SteadyNow() >= End;

  // A login fault now and then, never twice in a row, so that the client's
  // pause after failed logins stays short; during an outage, every time.
  eLoginFault Login = eLoginFault::None;
  const double Into = SteadyNow() - ChaosStart;
  const long long Minute = static_cast<long long>(Into / 60);
  const bool Outage =
      !Over && Into - 60.0 * static_cast<double>(Minute) <
                   OutageSeconds(Chaos.Seed, Chaos.OutageShare, Minute);
  if (Outage) {
    Login = static_cast<eLoginFault>(1 + Random() % LoginFaultKinds);
    Record(fmt::format("fault outage {}\n", LoginFaultNames[static_cast<int>(Login)]));
  } else {
    if (!Over && !LastLoginFailed && Uniform() < 0.3)
      Login = static_cast<eLoginFault>(1 + Random() % LoginFaultKinds);
    LastLoginFailed = Login != eLoginFault::None;
    if (Login != eLoginFault::None)
      Record(fmt::format("fault {}\n", LoginFaultNames[static_cast<int>(Login)]));
  }

  if (Login == eLoginFault::NoPrompt) return HoldUntilClosed(Socket);
  if (Login == eLoginFault::Flood) {
    // Greeting lines without end and without the prompt, until the client
    // gives up.
    std::string Greeting;
    for (int I = 0; Greeting.size() < 16 * 1024; ++I)
      Greeting += fmt::format("Welcome to the relay, line {:05} of the greeting.\r\n", I);
    while (!Stopping && SendAll(Socket, Greeting)) {
    }
    return;
  }
  if (!SendAll(Socket, "Please enter your call: ")) return;
  if (Login == eLoginFault::Reset) {
    Wait(0.05);  // the client has its connection by now
    linger Abort{1, 0};
    setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
    return;
  }
  std::string Call;
  if (!ReadCallSign(Socket, Call) || Login == eLoginFault::LoginClose) return;
  if (Login == eLoginFault::NoHeader) return HoldUntilClosed(Socket);
  if (Login == eLoginFault::SlowHeader) Wait(2);
  if (!SendAll(Socket, fmt::format("Hello, {0}! Connected.\r\n{0} de RELAY >\r\n\r\n", Call)))
    return;
  // Over its connection limit, or a second login of the same call: the
  // header, then the door.
  if (Login == eLoginFault::HeaderClose) return;
  Record(fmt::format("login {}\n", Number));

  // The stream: its length, how it ends, and perhaps an overlong line.
  const double Start = SteadyNow();
  const double Length = 10 + Uniform() * 50;
  const double Pick = Uniform();
  const eEnd Ending = Pick < 0.4 ? eEnd::CutLine : Pick < 0.85 ? eEnd::Close : eEnd::Silent;
  double HugeAt = Uniform() < 0.3 ? Start + Uniform() * Length : -1;
  const double Rate = Options.Rate > 0 ? Options.Rate : 50;
  std::vector<std::string> Spotters;
  for (const std::string& S : Options.World.Spotters)
    if (S.size() <= 8) Spotters.push_back(S);
  if (Spotters.empty()) Spotters = {"W3LPL", "K1TTT"};
  const std::vector<std::string>& Calls = Chaos.Calls;
  if (Calls.empty()) return HoldUntilClosed(Socket);

  // A spot line of the next number, with the text that names it.
  auto SpotOf = [&](long long Sequence, std::string& Key) {
    const std::string& Station = Calls[static_cast<size_t>(Sequence) % Calls.size()];
    long long Tenths = 140000 + (Sequence / static_cast<long long>(Calls.size())) % 3000;
    std::string Zulu = ZuluNow();
    Key = fmt::format("{} {} {}.{}", Zulu, Station, Tenths / 10, Tenths % 10);
    return FormatSpotLine(Spotters[Random() % Spotters.size()], static_cast<double>(Tenths) / 10,
                          Station, "CW", 5 + static_cast<int>(Random() % 30),
                          15 + static_cast<int>(Random() % 15), "CQ", Zulu);
  };
  // Lines no parser takes for a spot.
  auto Garbage = [&] {
    std::string Key;
    std::string Good = SpotOf(ChaosSequence++, Key);
    switch (Random() % 4) {
      case 0:
        return Good.substr(0, 40);
      case 1:
        return Good.replace(70, 5, "2460Z");
      case 2:
        return Good.replace(60, 1, "\xB0");
      default:
        return std::string();
    }
  };

  long long Sent = 0;
  std::string Batch, Ledger;
  while (!Stopping) {
    double Now = SteadyNow();
    if (Now >= End) return HoldUntilClosed(Socket);  // the soak is over: quiet
    if (HugeAt > 0 && Now >= HugeAt) {
      HugeAt = -1;
      size_t Bytes = 5000 + Random() % 2'000'000;
      Record("fault endless-line\n");
      if (!SendAll(Socket, "DX de " + std::string(Bytes, 'x') + "\r\n")) return;
      continue;
    }
    if (Now - Start >= Length) break;
    long long Due = static_cast<long long>((Now - Start) * Rate) - Sent;
    if (Due <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    Batch.clear();
    Ledger.clear();
    long long Garbled = 0;
    for (long long I = 0; I < Due; ++I) {
      if (Uniform() < 0.05) {
        Batch += Garbage();
        ++Garbled;
      } else {
        std::string Key;
        Batch += SpotOf(ChaosSequence++, Key);
        Ledger += fmt::format("spot {} {}\n", Number, Key);
      }
      Batch += "\r\n";
    }
    Sent += Due;
    if (!SendAll(Socket, Batch)) return;
    for (long long I = 0; I < Garbled; ++I) Ledger += "fault garbage-line\n";
    Record(Ledger);
  }
  if (Stopping) return;
  switch (Ending) {
    case eEnd::CutLine: {
      std::string Key;
      std::string Line = SpotOf(ChaosSequence++, Key);
      Record("fault cut-line\n");
      SendAll(Socket, Line.substr(0, Line.size() / 2));
      return;
    }
    case eEnd::Close:
      Record("fault lost-connection\n");
      return;
    case eEnd::Silent:
      Record("fault silent-relay\n");
      return HoldUntilClosed(Socket);
  }
}
