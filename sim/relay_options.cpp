/*
 * Turns command-line options, given as a name without dashes and a text value, into fields of
 * cRelayOptions. ApplyRelayOption finds the branch for the name, checks the value through
 * ReadNumber, ParseRelayFault or a file read, and stores it. It handles one option per call, so
 * the caller repeats it and stops or reports on false. RelayOptionNames lists the names it
 * accepts.
 */
#include "sim/relay_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

// The whole text must be one finite number of at least Lowest: "12x" fails because strtod stops at
// the x. Value is left alone on failure.
bool ReadNumber(const std::string& Text, double Lowest, double& Value) {
  char* End = nullptr;
  // strtod sets errno when a number is out of range but never clears it, so an old error would
  // otherwise reject a good value.
  errno = 0;
  double V = std::strtod(Text.c_str(), &End);
  if (Text.empty() || End != Text.c_str() + Text.size() || errno != 0 || !std::isfinite(V) ||
      V < Lowest)
    return false;
  Value = V;
  return true;
}

}  // namespace

// Names match exactly, case included. Fault keeps its old value when the name is unknown.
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

// The failing returns use the comma operator: Error is assigned first, then false is returned.
// Numbers are stored only after their check, so a bad one leaves the earlier setting in place.
bool ApplyRelayOption(std::string_view Name, const std::string& Value, cRelayOptions& O,
                      std::string& Error) {
  double Number = 0;
  // Leaves the parsed value in Number for the branch to store. "1e3" passes as 1000 and "2.5"
  // fails. The limits of 1e15 and 9e15 used below stay under 2^53, where a double still holds
  // every whole number exactly.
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
    // Zero is allowed and makes a streaming fault strike before the first spot line.
    if (!Whole(0, 1e15)) return Error = "--relay-fault-after needs a number of lines", false;
    O.FaultAfter = static_cast<long long>(Number);
  } else if (Name == "relay-fault-connections") {
    // The lowest value is 1, so striking all connections (-1) is had by leaving this option out.
    if (!Whole(1, 1e15)) return Error = "--relay-fault-connections needs a number", false;
    O.FaultConnections = static_cast<long long>(Number);
  } else if (Name == "relay-chaos") {
    if (!Whole(0, 9e15)) return Error = "--relay-chaos needs a seed", false;
    // Only this option turns the chaos mode on. The outage, seconds and ledger options just store
    // values, which have no effect without it.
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
    // Counts only the filler: a value of 1 sends 9 bytes, with "DX de " before it and CR LF after.
    O.HugeLineBytes = static_cast<long long>(Number);
  } else if (Name == "relay-rate") {
    if (!ReadNumber(Value, 0, Number)) return Error = "--relay-rate needs lines per second", false;
    O.Rate = Number;
  } else if (Name == "relay-lines") {
    // -1 is accepted here and means a stream without end; 0 goes quiet right after the header.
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
    // Both shares have the same range, so they share one check, and the message is built from the
    // name given.
    if (!ReadNumber(Value, 0, Number) || Number > 1)
      return Error = "--" + std::string(Name) + " needs a share from 0 to 1", false;
    (Name == "relay-member-share" ? O.Mix.MemberShare : O.Mix.Q5zShare) = Number;
  } else if (Name == "relay-members") {
    return ReadCallList(Value, O.World.Members, Error);
  } else if (Name == "relay-spotters") {
    return ReadCallList(Value, O.World.Spotters, Error);
  } else if (Name == "relay-replay") {
    // Lines are added to those already loaded, so giving the option twice plays both files in
    // order. An empty file adds nothing, and with no lines loaded the relay generates its own.
    std::ifstream File(Value, std::ios::binary);
    if (!File) return Error = "cannot read " + Value, false;
    for (std::string Line; std::getline(File, Line);) {
      // getline removes only the LF. The CR has to go too, since Serve appends CR LF to each line
      // it sends. Blank lines are kept and sent as such.
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      O.Replay.push_back(std::move(Line));
    }
  } else {
    return Error = "unknown option --" + std::string(Name), false;
  }
  return true;
}

const std::vector<std::string>& RelayOptionNames() {
  // Kept by hand in step with the branches of ApplyRelayOption: a new option needs its name in
  // both places. The list is built on the first call and the returned reference stays valid
  // afterwards.
  static const std::vector<std::string> Names = {
      "relay",          "relay-prompt",       "relay-header",     "relay-fault",
      "relay-fault-after", "relay-fault-connections", "relay-header-delay", "relay-huge-line",
      "relay-rate",     "relay-lines",        "relay-seed",       "relay-bad-share",
      "relay-members",  "relay-spotters",     "relay-replay",     "relay-chaos",
      "relay-chaos-outages", "relay-chaos-seconds", "relay-ledger", "relay-member-share", "relay-q5z-share"};
  return Names;
}

