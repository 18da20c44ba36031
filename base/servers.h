#pragma once

#include <optional>
#include <ostream>
#include <string>

// Where a server is reached.
struct cEndpoint {
  std::string Host;
  int Port = 0;
};

// The servers Spotwatch talks to. The names written in request lines never
// change; the environment (SPOTWATCH_*_SERVER, SPOTWATCH_*_RELAY, each
// host:port) only changes where Spotwatch connects.
struct cServers {
  // The club's web server: connected to under its domain, addressed in the
  // request line under its web site's name.
  cEndpoint Club{"qvra.club", 80};
  std::string ClubSite = "www.qvra.club";
  cEndpoint Rbn{"www.reversebeacon.net", 80};
  std::string RbnSite = "www.reversebeacon.net";
  cEndpoint Sked{"sked.qvra.club", 80};
  std::string SkedSite = "sked.qvra.club";
  cEndpoint QvraRelay{"relay.qvra.club", 7000};
  cEndpoint Q2trwRelay{"q2trw.qvra.club", 60000};
};

// Reads "host:port". False when the text is not of that form (empty host,
// port not a number from 1 to 65535).
bool ParseEndpoint(const std::string& Text, cEndpoint& Endpoint);

// The built-in servers with the environment's overrides applied. A malformed
// override prints one line and ends the program with 16.
cServers ServersFromEnvironment(std::ostream& Out);
