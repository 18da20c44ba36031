/*
 * Checks the recognition of IPv4 literals against a table of hosts on both sides of its limits:
 * the value and length of a number, the count of parts, the placing of dots.
 */
#include "events/client.h"

#include <gtest/gtest.h>

namespace {

TEST(IsIPv4Literal, FourNumbersUpTo255WithDotsBetween) {
  struct {
    const char* Host;
    bool Literal;
  } Cases[] = {
      {"127.0.0.1", true},
      {"192.168.1.10", true},
      {"255.255.255.255", true},
      {"0.0.0.0", true},
      {"256.0.0.1", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"1.2.3.4.", false},
      {".1.2.3", false},
      {"1..2.3", false},
      {"0001.2.3.4", false},
      {"localhost", false},
      {"telnet.reversebeacon.net", false},
      {"1.2.3.x", false},
      {"", false},
  };
  // Prints the host, as every case fails on this same line.
  for (const auto& C : Cases) EXPECT_EQ(client::IsIPv4Literal(C.Host), C.Literal) << C.Host;
}

}  // namespace
