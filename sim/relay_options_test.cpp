/*
 * Feeds option names and text values to ApplyRelayOption, then reads a small call list from a
 * temporary folder. One cRelayOptions object carries through the whole first test: good values
 * fill it, its fields are compared, and a table of bad values must each be refused with an error
 * text. Because the object is shared, a later value for the same option replaces the earlier one,
 * so the order of calls and checks matters.
 */
#include "sim/relay_options.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/process.h"

namespace {

TEST(RelayOptions, ReadsEveryOptionAndRefusesBadValues) {
  cRelayOptions O;
  std::string Error;
  EXPECT_TRUE(ApplyRelayOption("relay", "7300", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-prompt", "telnet", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-header", "welcome", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-fault", "flood", O, Error));
  // Checked at once, as the next relay-fault call overwrites the field; the comparison further
  // down sees just the third value, huge-line.
  EXPECT_EQ(O.Fault, eRelayFault::Flood);
  EXPECT_TRUE(ApplyRelayOption("relay-fault", "header-close", O, Error));
  EXPECT_EQ(O.Fault, eRelayFault::HeaderClose);
  EXPECT_TRUE(ApplyRelayOption("relay-fault", "huge-line", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-fault-after", "9", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-rate", "12.5", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-lines", "100", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-bad-share", "0.25", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-fault-connections", "2", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-header-delay", "2.5", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-huge-line", "5000", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-member-share", "0.01", O, Error));
  EXPECT_TRUE(ApplyRelayOption("relay-q5z-share", "0.001", O, Error));
  EXPECT_EQ(O.Mix.MemberShare, 0.01);
  EXPECT_EQ(O.Mix.Q5zShare, 0.001);
  EXPECT_EQ(O.FaultConnections, 2);
  EXPECT_EQ(O.HeaderDelay, 2.5);
  EXPECT_EQ(O.HugeLineBytes, 5000);
  EXPECT_EQ(O.Port, 7300);
  EXPECT_EQ(O.Prompt, eRelayPrompt::TelnetWont);
  EXPECT_EQ(O.Header, eRelayHeader::Welcome);
  EXPECT_EQ(O.Fault, eRelayFault::HugeLine);
  EXPECT_EQ(O.FaultAfter, 9);
  EXPECT_EQ(O.Rate, 12.5);
  EXPECT_EQ(O.Lines, 100);
  EXPECT_EQ(O.BadShare, 0.25);
  // The first entry alone spells out std::pair; the braced ones take their type from it.
  for (auto [Name, Value] : {std::pair{"relay", "70000"},
                             {"relay", "x"},
                             {"relay-prompt", "ask"},
                             {"relay-fault", "crash"},
                             {"relay-rate", "-1"},
                             {"relay-bad-share", "2"},
                             {"relay-lines", "1.5"},
                             {"relay-fault-connections", "0"},
                             {"relay-header-delay", "soon"},
                             {"relay-huge-line", "0"},
                             {"relay-member-share", "1.5"},
                             {"relay-members", "/nonexistent/members.txt"},
                             {"relay-color", "1"}}) {
    // Without this, a message left by the previous row would satisfy the check that Error is not
    // empty.
    Error.clear();
    EXPECT_FALSE(ApplyRelayOption(Name, Value, O, Error)) << Name << " " << Value;
    EXPECT_FALSE(Error.empty());
  }
}

TEST(RelayOptions, CallListsSkipBlankAndCommentLines) {
  cTempDir Dir;
  // One file covers a comment, a CRLF ending, an empty line, spaces on both sides of a call and a
  // last line without a newline.
  const std::string Name = Dir.Write("calls.txt", "# members\nK1ABC\r\n\n  W2DEF \nN3GH");
  std::vector<std::string> Calls;
  std::string Error;
  EXPECT_TRUE(ReadCallList(Name, Calls, Error));
  EXPECT_EQ(Calls, (std::vector<std::string>{"K1ABC", "W2DEF", "N3GH"}));
}

}  // namespace
