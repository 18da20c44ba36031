/*
 * Turns host:port texts into endpoints and lets environment variables replace the built-in
 * connection targets. ServersFromEnvironment starts from the defaults in cServers and has
 * ParseEndpoint write each override straight into its field. An unset variable keeps the default,
 * but one set to an empty text fails to parse and ends the program.
 */
#include "base/servers.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/exit.h"
#include "base/helpers.h"
#include "base/text.h"

bool ParseEndpoint(const std::string& Text, cEndpoint& Endpoint) {
  // The last colon divides, so "[::1]:80" gives host "::1" and port 80.
  size_t Colon = Text.rfind(':');
  if (Colon == std::string::npos || Colon == 0) return false;
  std::string Host = Text.substr(0, Colon);
  // An IPv6 literal may be written in brackets.
  if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']')
    Host = Host.substr(1, Host.size() - 2);
  // Tested after the brackets are gone, so "[]:80" is refused too.
  if (Host.empty() || Host.find_first_of(" \t/") != std::string::npos) return false;
  std::string PortText = Text.substr(Colon + 1);
  long long Port;
  if (PortText.empty() || PortText[0] == '+' || PortText[0] == '-' ||
      !ParseWholeNumber(PortText, Port) || Port < 1 || Port > 65535)
    return false;
  // Written only once both parts have passed, so a refused text leaves Endpoint as it was.
  Endpoint.Host = Host;
  Endpoint.Port = static_cast<int>(Port);
  return true;
}

cServers ServersFromEnvironment(std::ostream& Out) {
  cServers Servers;
  struct {
    const char* Name;
    cEndpoint* Endpoint;
  } Overrides[] = {
      {"SPOTWATCH_CLUB_SERVER", &Servers.Club},       {"SPOTWATCH_RBN_SERVER", &Servers.Rbn},
      {"SPOTWATCH_SKED_SERVER", &Servers.Sked},       {"SPOTWATCH_QVRA_RELAY", &Servers.QvraRelay},
      {"SPOTWATCH_Q2TRW_RELAY", &Servers.Q2trwRelay},
  };
  for (auto& O : Overrides) {
    const char* Value = std::getenv(O.Name);
    if (Value == nullptr) continue;
    if (!ParseEndpoint(Value, *O.Endpoint))
      Fatal(Out, fmt::format("{} must be host:port, not '{}'.", O.Name, Value), 16);
  }
  return Servers;
}
