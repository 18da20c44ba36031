/*
 * Feeds byte strings to ParseRequestHead and checks what comes back. A table of heads covers the
 * verdict alone, from whole and unfinished to refused and too large. The two tests after it look
 * at the fields of a head that was read, and at KeepAlive for both versions.
 */
#include "bandmap/request.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct cHeadCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* Name;
  std::string Bytes;
  eHead Expected;
};

class RequestHead : public testing::TestWithParam<cHeadCase> {};

TEST_P(RequestHead, IsReadOrRefused) {
  cRequest R;
  EXPECT_EQ(ParseRequestHead(GetParam().Bytes, R), GetParam().Expected);
}

// Left without its empty line, so that a case can add fields and then end the head, or not end it.
const std::string Get = "GET / HTTP/1.1\r\nHost: 127.0.0.1:7300\r\n";

// NulInValue gives the length 15 because a plain literal would stop at its NUL. FoldedLine is
// refused as its second line has no colon, and BlankBeforeColon because "Accept " is no token.
// Both HeadTooLong cases pass 8192 bytes, so an empty line after that makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestHead,
    testing::Values(
        cHeadCase{"Whole", Get + "\r\n", eHead::Done},
        cHeadCase{"BareLineFeeds", "GET / HTTP/1.0\nHost: a:1\n\n", eHead::Done},
        cHeadCase{"LeadingEmptyLine", "\r\n" + Get + "\r\n", eHead::Done},
        cHeadCase{"NoEmptyLineYet", Get, eHead::Incomplete},
        cHeadCase{"NothingYet", "", eHead::Incomplete},
        cHeadCase{"HalfARequestLine", "GET /ind", eHead::Incomplete},
        cHeadCase{"OtherVersion", "GET / HTTP/2.0\r\n\r\n", eHead::Bad},
        cHeadCase{"TargetNotAPath", "GET http://x/ HTTP/1.1\r\n\r\n", eHead::Bad},
        cHeadCase{"TwoBlanks", "GET  / HTTP/1.1\r\n\r\n", eHead::Bad},
        cHeadCase{"ControlInTarget", std::string("GET /\x01 HTTP/1.1\r\n\r\n"), eHead::Bad},
        cHeadCase{"NoColon", Get + "Accept\r\n\r\n", eHead::Bad},
        cHeadCase{"BlankBeforeColon", Get + "Accept : x\r\n\r\n", eHead::Bad},
        cHeadCase{"FoldedLine", Get + "Accept: a\r\n  b\r\n\r\n", eHead::Bad},
        cHeadCase{"LoneCarriageReturn", Get + "Accept: a\rb\r\n\r\n", eHead::Bad},
        cHeadCase{"NulInValue", Get + std::string("Accept: a\0b\r\n\r\n", 15), eHead::Bad},
        cHeadCase{"LengthNotDigits", Get + "Content-Length: 1e3\r\n\r\n", eHead::Bad},
        cHeadCase{"TwoLengthsThatDiffer",
                  Get + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n", eHead::Bad},
        cHeadCase{"ChunkedBody", Get + "Transfer-Encoding: chunked\r\n\r\n", eHead::Bad},
        cHeadCase{"TwoHosts", Get + "Host: evil.example\r\n\r\n", eHead::Bad},
        cHeadCase{"HeadTooLong", Get + "X: " + std::string(LongestHead, 'a') + "\r\n\r\n",
                  eHead::TooLarge},
        cHeadCase{"HeadTooLongUnfinished", Get + "X: " + std::string(LongestHead, 'a'),
                  eHead::TooLarge},
        cHeadCase{"TooManyFields", [] {
                    std::string H = Get;
                    // 65 fields and the Host make 66, over the 64 allowed, while the bytes stay
                    // far below LongestHead: the answer is Bad, not TooLarge.
                    for (size_t I = 0; I <= MostHeaders; ++I) H += "X-" + std::to_string(I) + ": 1\r\n";
                    return H + "\r\n";
                  }(),
                  eHead::Bad}),
    [](const testing::TestParamInfo<cHeadCase>& Info) { return Info.param.Name; });

TEST(RequestHeadFields, AreReadWithLowerCaseNamesAndTheBodyFollows) {
  const std::string Bytes =
      "POST /tune?x=1 HTTP/1.1\r\nHOST:  127.0.0.1:7300 \r\nOrigin: http://127.0.0.1:7300\r\n"
      "Content-Length: 8\r\nConnection: close\r\n\r\n14050000";
  cRequest R;
  ASSERT_EQ(ParseRequestHead(Bytes, R), eHead::Done);
  EXPECT_EQ(R.Method, "POST");
  EXPECT_EQ(R.Path(), "/tune");
  ASSERT_NE(R.Header("host"), nullptr);
  EXPECT_EQ(*R.Header("host"), "127.0.0.1:7300");
  EXPECT_EQ(R.ContentLength, 8u);
  // HeadSize counts the empty line too, so what is left is exactly the 8 bytes of the body.
  EXPECT_EQ(Bytes.substr(R.HeadSize), "14050000");
  EXPECT_FALSE(R.KeepAlive());
}

TEST(RequestHeadFields, KeepAliveFollowsTheVersionAndConnection) {
  struct cCase {
    std::string Head;
    bool KeepAlive;
  };
  // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to stay; "Close" also
  // checks that upper and lower case count the same.
  for (const cCase& C : {cCase{"GET / HTTP/1.1\r\n\r\n", true},
                         cCase{"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false},
                         cCase{"GET / HTTP/1.0\r\n\r\n", false},
                         cCase{"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true}}) {
    cRequest R;
    ASSERT_EQ(ParseRequestHead(C.Head, R), eHead::Done) << C.Head;
    EXPECT_EQ(R.KeepAlive(), C.KeepAlive) << C.Head;
  }
}

}  // namespace
