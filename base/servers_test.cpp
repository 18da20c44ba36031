/*
 * Checks how host:port texts are read and how environment variables replace the built-in servers.
 * One table feeds ParseEndpoint accepted and refused texts. The other tests set real variables
 * through cEnvironment, call ServersFromEnvironment and look at the endpoints, the printed text
 * and the exit status. The variables belong to the whole process, so each test must leave none of
 * its own behind.
 */
#include "base/servers.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/exit.h"
#include "testing/portable.h"

namespace {

// Host and Port are compared only when Ok is true; refused rows merely fill them.
struct cEndpointCase {
  const char* Text;
  bool Ok;
  const char* Host;
  int Port;
};

class ParseEndpointTest : public testing::TestWithParam<cEndpointCase> {};

TEST_P(ParseEndpointTest, ReadsHostAndPort) {
  const cEndpointCase& C = GetParam();
  // Starts from a known value, so that a refused row can show nothing was written, not even the
  // host of a text whose port is bad.
  cEndpoint E{"unchanged", 1};
  EXPECT_EQ(ParseEndpoint(C.Text, E), C.Ok) << C.Text;
  if (C.Ok) {
    EXPECT_EQ(E.Host, C.Host);
    EXPECT_EQ(E.Port, C.Port);
  } else {
    // A refused text leaves the endpoint as it was.
    EXPECT_EQ(E.Host, "unchanged");
    EXPECT_EQ(E.Port, 1);
  }
}

// The port limits are tried from both sides: 1 and 65535 pass, 0 and 65536 do not. "07000" must
// give 7000, so a leading zero does not mean octal.
INSTANTIATE_TEST_SUITE_P(
    Servers, ParseEndpointTest,
    testing::Values(cEndpointCase{"127.0.0.1:8080", true, "127.0.0.1", 8080},
                    cEndpointCase{"localhost:1", true, "localhost", 1},
                    cEndpointCase{"localhost:65535", true, "localhost", 65535},
                    cEndpointCase{"[::1]:7000", true, "::1", 7000},
                    cEndpointCase{"relay.qvra.club:07000", true, "relay.qvra.club", 7000},
                    cEndpointCase{"localhost", false, "", 0},
                    cEndpointCase{"", false, "", 0},
                    cEndpointCase{":8080", false, "", 0},
                    cEndpointCase{"localhost:", false, "", 0},
                    cEndpointCase{"localhost:0", false, "", 0},
                    cEndpointCase{"localhost:65536", false, "", 0},
                    cEndpointCase{"localhost:-1", false, "", 0},
                    cEndpointCase{"localhost:+80", false, "", 0},
                    cEndpointCase{"localhost:80x", false, "", 0},
                    cEndpointCase{"localhost: 80", false, "", 0},
                    cEndpointCase{"[]:80", false, "", 0},
                    cEndpointCase{"local host:80", false, "", 0},
                    cEndpointCase{"http://localhost:80", false, "", 0}));

// Sets one variable for the life of the object.
class cEnvironment {
 public:
  // Keeps the pointer, not a copy: the name must outlive the object, as the literals used here do.
  cEnvironment(const char* Name, const char* Value) : Name(Name) {
    testing_support::SetEnvironment(Name, Value);
  }
  // Removes the variable; a value it had before the test is not brought back.
  ~cEnvironment() { testing_support::UnsetEnvironment(Name); }

 private:
  const char* Name;
};

TEST(ServersFromEnvironmentTest, BuiltInServersWithoutOverrides) {
  // Cleared first, because a variable set in the shell that runs the tests would replace a
  // default.
  for (const char* Name : {"SPOTWATCH_CLUB_SERVER", "SPOTWATCH_RBN_SERVER", "SPOTWATCH_SKED_SERVER",
                           "SPOTWATCH_QVRA_RELAY", "SPOTWATCH_Q2TRW_RELAY"})
    testing_support::UnsetEnvironment(Name);
  std::ostringstream Out;
  cServers S = ServersFromEnvironment(Out);
  EXPECT_EQ(S.Club.Host, "qvra.club");
  EXPECT_EQ(S.Club.Port, 80);
  EXPECT_EQ(S.ClubSite, "www.qvra.club");
  EXPECT_EQ(S.QvraRelay.Port, 7000);
  EXPECT_EQ(Out.str(), "");
}

TEST(ServersFromEnvironmentTest, OverridesChangeOnlyWhereToConnect) {
  cEnvironment Club("SPOTWATCH_CLUB_SERVER", "127.0.0.1:18080");
  cEnvironment Relay("SPOTWATCH_Q2TRW_RELAY", "127.0.0.2:17000");
  std::ostringstream Out;
  cServers S = ServersFromEnvironment(Out);
  EXPECT_EQ(S.Club.Host, "127.0.0.1");
  EXPECT_EQ(S.Club.Port, 18080);
  EXPECT_EQ(S.ClubSite, "www.qvra.club");
  EXPECT_EQ(S.Q2trwRelay.Host, "127.0.0.2");
  EXPECT_EQ(S.Q2trwRelay.Port, 17000);
  EXPECT_EQ(S.Rbn.Host, "www.reversebeacon.net");
  EXPECT_EQ(Out.str(), "");
}

TEST(ServersFromEnvironmentTest, MalformedOverrideEndsWithSixteen) {
  struct {
    const char* Name;
    const char* Value;
  } Cases[] = {
      {"SPOTWATCH_CLUB_SERVER", "localhost"},
      {"SPOTWATCH_RBN_SERVER", "127.0.0.1:99999"},
      {"SPOTWATCH_SKED_SERVER", ""},
      {"SPOTWATCH_QVRA_RELAY", ":7000"},
      {"SPOTWATCH_Q2TRW_RELAY", "relay:port"},
  };
  for (auto& C : Cases) {
    // This row needs a variable that is set but empty. Where the platform cannot keep one, the
    // built-in server would stand and no exit would come.
    if (!*C.Value && !testing_support::EnvironmentKeepsEmptyValues) continue;
    // Lives for one pass only. A bad club server left set would be reported again in place of the
    // next row's variable.
    cEnvironment Env(C.Name, C.Value);
    std::ostringstream Out;
    int Status = -1;
    try {
      ServersFromEnvironment(Out);
    } catch (const cExit& E) {
      Status = E.Status;
    }
    EXPECT_EQ(Status, 16) << C.Name;
    EXPECT_EQ(Out.str(), std::string(C.Name) + " must be host:port, not '" + C.Value + "'.\n");
  }
}

}  // namespace
