#pragma once

// What the simulated relay is asked to do: how it greets, the faults it
// plays, its pace, its lines and its chaos mode, and the command-line
// options that set them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/spot_generator.h"

// How the relay asks for the callsign.
enum class eRelayPrompt {
  CallText,    // "Please enter your call: "
  TelnetWont,  // exactly the three bytes FF FC 22, nothing else
};

// How the relay ends its header.
enum class eRelayHeader {
  Prompt,   // greeting lines, then "CALL de RELAY ... >" CR LF CR LF
  Welcome,  // "Welcome to RBN's bulk spots telnet server." CR LF
};

// Faults a test can ask for:
//   refuse      bind the port but never listen: every connection is refused;
//   reset       send the prompt, then reset the connection (RST) 50 ms later;
//   login-close take the callsign, then close without a header;
//   no-prompt   say nothing at all;
//   no-header   take the callsign, then say nothing;
//   slow-header take the callsign, then send the header only after
//               HeaderDelay seconds;
//   header-close complete the login (prompt, callsign, header), then close
//               at once, as a relay over its limit of users does;
//   flood       instead of the prompt, send greeting lines without end, as
//               fast as the client takes them, until it closes;
//   drop        after FaultAfter spot lines, send half a line and close;
//   silent      after FaultAfter spot lines, say nothing more (the
//               connection stays open);
//   huge-line   after FaultAfter spot lines, send one line of HugeLineBytes
//               (a megabyte unless set), then go on.
// Every fault but refuse can be limited to the first FaultConnections
// connections, so that a test sees the fault and then a good login.
enum class eRelayFault {
  None,
  Refuse,
  Reset,
  NoPrompt,
  LoginClose,
  NoHeader,
  SlowHeader,
  HeaderClose,
  Flood,
  Drop,
  Silent,
  HugeLine
};

// Reads a fault name as written above. False when unknown.
bool ParseRelayFault(std::string_view Text, eRelayFault& Fault);

// Chaos: every connection draws its own faults from a seeded random
// source, for soak runs. A login may fail in one of its ways (never twice
// in a row); a login that works streams spots of Calls at the relay's rate
// for 10 to 60 seconds, with malformed lines among them and now and then a
// line of up to 2 MB, and ends by cutting a line, closing, or falling
// silent. After Seconds no more spots are sent. The ledger names every
// login, every well-formed spot sent after one ("spot CONNECTION ZULU CALL
// FREQUENCY") and every fault ("fault NAME").
//
// With OutageShare, time is cut into minutes from the start, and that share
// of them (drawn from the seed) begin with an outage of 20 to 40 seconds in
// which every login fails, each in a way drawn at random ("fault outage
// NAME"): a relay restarting, or hung behind a live listener.
struct cRelayChaos {
  bool On = false;
  uint64_t Seed = 1;
  double Seconds = 600;
  double OutageShare = 0;
  std::string Ledger;               // a file; empty: none
  std::vector<std::string> Calls;   // the stations spotted (the user's friends)
};

struct cRelayOptions {
  std::string Bind = "127.0.0.1";
  int Port = 0;  // 0: any free port
  eRelayPrompt Prompt = eRelayPrompt::CallText;
  eRelayHeader Header = eRelayHeader::Prompt;
  eRelayFault Fault = eRelayFault::None;
  long long FaultAfter = 20;  // spot lines before a streaming fault strikes
  long long FaultConnections = -1;  // connections the fault strikes; -1: all
  double HeaderDelay = 1.5;         // seconds, for slow-header
  long long HugeLineBytes = 1 << 20;
  double Rate = 0;            // spot lines per second; 0: as fast as the client reads
  long long Lines = -1;       // spot lines per connection, then quiet; -1: no end
  uint64_t Seed = 1;
  double BadShare = 0.05;     // share of malformed generated lines
  cSpotMix Mix;
  cRelayWorld World;          // empty lists: a small built-in world
  // Lines to send instead of generated ones, in order, each with CR LF.
  std::vector<std::string> Replay;
  cRelayChaos Chaos;
  // Reports each connection, login, close and the end of a stream of a set
  // number of lines ("relay: connection N has sent its M lines"), when set;
  // called from connection threads, one call at a time.
  std::function<void(const std::string&)> Log;
};

// Reads one command-line option of the relay: "relay" (the port),
// "relay-prompt" (call|telnet), "relay-header" (prompt|welcome),
// "relay-fault" (a fault name), "relay-fault-after" N, "relay-rate" N,
// "relay-lines" N, "relay-seed" N, "relay-bad-share" F, "relay-members"
// FILE, "relay-spotters" FILE, "relay-replay" FILE. False with Error for
// an unknown name or a bad value.
bool ApplyRelayOption(std::string_view Name, const std::string& Value, cRelayOptions& Options,
                      std::string& Error);
// The option names ApplyRelayOption knows.
const std::vector<std::string>& RelayOptionNames();
