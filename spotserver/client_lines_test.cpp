/*
 * Feeds byte sequences to a reader and compares the lines it cuts. A table covers line ends,
 * telnet commands and splits between pieces, with one reader kept through the pieces of a case; a
 * separate test covers the length bound.
 */
#include "spotserver/client_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct cLinesCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* Name;
  std::vector<std::string> Pieces;
  std::vector<std::string> Lines;
};

class ClientLines : public testing::TestWithParam<cLinesCase> {};

TEST_P(ClientLines, AreCutAsSent) {
  cClientLines Reader;
  std::vector<std::string> Got;
  for (const std::string& Piece : GetParam().Pieces) EXPECT_TRUE(Reader.Feed(Piece, Got));
  EXPECT_EQ(Got, GetParam().Lines);
}

using namespace std::string_literals;

// Cases with a NUL need the s suffix, as a plain literal would end there when made into a string.
// In Subnegotiation the doubled 0xFF goes back to skipping, so the CR LF after it ends no line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientLines,
    testing::Values(
        cLinesCase{"LineFeeds", {"K1USR\nsh/dx\n"}, {"K1USR", "sh/dx"}},
        cLinesCase{"CarriageReturnLineFeeds", {"K1USR\r\nsh/dx\r\n"}, {"K1USR", "sh/dx"}},
        cLinesCase{"CarriageReturns", {"K1USR\rsh/dx\r"}, {"K1USR", "sh/dx"}},
        cLinesCase{"LineEndInTwoPieces", {"K1USR\r", "\nsh/dx\r", "\n"}, {"K1USR", "sh/dx"}},
        cLinesCase{"EmptyLines", {"\r\n\n\r\r"}, {"", "", "", ""}},
        cLinesCase{"CarriageReturnNul", {"K1USR\r\0sh/dx\r\0"s}, {"K1USR", "sh/dx"}},
        cLinesCase{"LineInPieces", {"K1", "U", "SR\r\n"}, {"K1USR"}},
        cLinesCase{"Unfinished", {"K1USR"}, {}},
        cLinesCase{"Negotiations", {"\xff\xfd\x01\xff\xfb\x03K1USR\r\n"}, {"K1USR"}},
        cLinesCase{"NegotiationInPieces", {"\xff", "\xfb", "\x18K1", "USR\n"}, {"K1USR"}},
        cLinesCase{"TwoByteCommand", {"K1\xff\xf1USR\n"}, {"K1USR"}},
        cLinesCase{"Subnegotiation", {"\xff\xfa\x18\0xterm\xff\xff\r\n\xff\xf0K1USR\n"s}, {"K1USR"}},
        cLinesCase{"SubnegotiationInPieces", {"\xff\xfa\x1f"s, "\0P\xff"s, "\xf0K1USR\n"s}, {"K1USR"}},
        cLinesCase{"EscapedByte", {"a\xff\xff", "b\n"}, {"a\xff" "b"}}),
    [](const testing::TestParamInfo<cLinesCase>& Info) { return Info.param.Name; });

TEST(ClientLines, RefuseALineOverTheLongest) {
  std::vector<std::string> Got;
  cClientLines Longest;
  EXPECT_TRUE(Longest.Feed(std::string(cClientLines::LongestLine, 'a') + "\r\n", Got));
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].size(), cClientLines::LongestLine);

  // Over it, also when it comes in pieces; the lines before it stay.
  Got.clear();
  cClientLines Over;
  // This leaves 1023 characters waiting: of the next piece the b makes 1024 and the c is refused.
  EXPECT_TRUE(Over.Feed("sh/dx\r\n" + std::string(cClientLines::LongestLine - 1, 'a'), Got));
  EXPECT_FALSE(Over.Feed("bc\r\n", Got));
  // The refusal lasts, even for a line that would be short enough.
  EXPECT_FALSE(Over.Feed("bye\r\n", Got));
  EXPECT_EQ(Got, std::vector<std::string>{"sh/dx"});
}

}  // namespace
