#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "spotserver/client_lines.h"
#include "spotserver/recent_spots.h"

// One logger's connection to the spot server, as a DX cluster's: the
// login, the commands loggers send, and the spots. It is fed the bytes the
// client sent and gives the bytes to send back; once Closing, the
// connection is to be closed after those bytes, and nothing more is taken
// or given. Nothing a client sends changes anything outside its session.
class cSpotSession {
 public:
  cSpotSession(const cClock& Clock, const cRecentSpots& Recent);

  // What to send on connecting: the prompt for the call, no line end.
  static std::string_view LoginPrompt();

  // The answers to the bytes received.
  std::string Received(std::string_view Bytes);
  // The line of a spot just reported (and added to the recent spots), for a
  // client that is logged in, in the client's format: the spot's own text,
  // shared by every client of that format.
  std::string_view Spotted(const cRecentSpot& Spot) const;

  bool Closing() const { return State == eState::Closing; }
  bool LoggedIn() const { return State == eState::LoggedIn; }
  // Whether the client takes its spots in the CC-Cluster format.
  bool CcLines() const { return CcFormat; }
  // The callsign the client logged in with, in capitals.
  const std::string& Call() const { return LoggedInCall; }

 private:
  enum class eState { Login, LoggedIn, Closing };

  // The answer to one line.
  std::string Answer(std::string_view Line);
  std::string Login(std::string_view Line);
  std::string Command(std::string_view Line);
  std::string Prompt() const;
  std::string_view SpotLine(const cRecentSpot& Spot) const;

  const cClock& Clock;
  const cRecentSpots& Recent;
  cClientLines Lines;
  eState State = eState::Login;
  std::string LoggedInCall;
  bool CcFormat = false;
};
