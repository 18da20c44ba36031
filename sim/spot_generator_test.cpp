// The spot lines the relay generator makes, read by the spot feed's parser.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "RBN/spot_parser.h"
#include "sim/spot_generator.h"

namespace {

TEST(SpotGenerator, WritesTheRelaysColumns) {
  EXPECT_EQ(FormatSpotLine("KM3T-2", 14100.0, "CS3B", "CW", 24, 22, "NCDXF B", "2259Z"),
            "DX de KM3T-2-#:  14100.0  CS3B           CW    24 dB  22 WPM  NCDXF B 2259Z");
  EXPECT_EQ(FormatSpotLine("W1NT-6", 28222.9, "N1NSP/B", "CW", 5, 15, "BEACON", "2259Z"),
            "DX de W1NT-6-#:  28222.9  N1NSP/B        CW     5 dB  15 WPM  BEACON  2259Z");
  EXPECT_EQ(FormatSpotLine("G4IRN", 7074.0, "RM9WU", "FT8", 1, 0, "CQ", "1853Z"),
            "DX de G4IRN-#:    7074.0  RM9WU          FT8    1 dB          CQ      1853Z");
  EXPECT_EQ(FormatSpotLine("G4IRN", 21140.0, "OZ2ND", "FT4", -10, 0, "CQ", "1853Z"),
            "DX de G4IRN-#:   21140.0  OZ2ND          FT4  -10 dB          CQ      1853Z");
}

TEST(SpotGenerator, MixesEveryKindOfLineAndRepeatsItsSeed) {
  cRelayWorld World{{"K1ABC", "W2DEF", "N3GH"}, {"W3LPL", "TOOLONGCALL", "K9LC"}};
  cSpotGenerator A(World, 7, 0.1), B(World, 7, 0.1);
  std::map<eSpotCheck, int> Verdicts;
  std::set<std::string> Calls, Spotters, Suffixes;
  const int Count = 20000;
  int Rejected = 0;  // by the parser, or by the framing for a byte above 7F
  int NotAscii = 0;
  for (int I = 0; I < Count; ++I) {
    std::string Line = A.Next(1'700'000'000);
    ASSERT_EQ(Line, B.Next(1'700'000'000));
    eSpotCheck Why;
    auto Spot = ParseSpot(Line, &Why);
    ++Verdicts[Why];
    // char is unsigned on ARM: the byte is read as what it is.
    bool Ascii = std::all_of(Line.begin(), Line.end(),
                             [](char C) { return static_cast<unsigned char>(C) < 0x80; });
    if (!Ascii) ++NotAscii;
    if (IsBadSpot(Why) || !Ascii) ++Rejected;
    if (!Spot) continue;
    EXPECT_EQ(Spot->Zulu, "2213Z");
    Calls.insert(Spot->CallSign);
    Spotters.insert(Spot->Spotter);
    if (Spot->CallSign == "Q5Z") Suffixes.insert(Spot->CallSignSuffix);
  }
  // A tenth of the lines is spoilt; the spoilt lines of other modes and
  // beacons are still dropped as such.
  EXPECT_GT(Rejected, Count / 20);
  EXPECT_LT(Rejected, Count / 10);
  EXPECT_GT(NotAscii, 0);
  for (eSpotCheck Why : {eSpotCheck::Ok, eSpotCheck::Length, eSpotCheck::Spotter, eSpotCheck::Mode,
                         eSpotCheck::Beacon, eSpotCheck::Time, eSpotCheck::Signal})
    EXPECT_GT(Verdicts[Why], 0) << static_cast<int>(Why);
  for (const char* Member : {"K1ABC", "W2DEF", "N3GH", "Q5Z"}) EXPECT_TRUE(Calls.count(Member));
  EXPECT_EQ(Spotters, (std::set<std::string>{"W3LPL", "K9LC"}));  // the long one never fits
  EXPECT_EQ(Suffixes.size(), 19u);
}

// The mix sets how many lines name a member or the special-event station.
TEST(SpotGenerator, KeepsToTheMixAskedFor) {
  cRelayWorld World{{"K1ABC", "W2DEF", "N3GH"}, {"W3LPL", "K9LC"}};
  struct {
    cSpotMix Mix;
  } const Cases[] = {{{0.5, 0.05}}, {{0.005, 0.0005}}, {{0.2, 0}}, {{0, 0.3}}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Mix.MemberShare);
    cSpotGenerator Generator(World, 3, 0, C.Mix);
    const int Count = 100000;
    int Members = 0, Q5z = 0;
    for (int I = 0; I < Count; ++I) {
      std::string Line = Generator.Next(1'700'000'000);
      std::string Call = Line.size() >= 35 ? Line.substr(26, 9) : "";
      Call = Call.substr(0, Call.find_first_of(" /"));
      Members += Call == "K1ABC" || Call == "W2DEF" || Call == "N3GH";
      Q5z += Call == "Q5Z";
    }
    // Within five standard deviations of the share asked for.
    auto Near = [&](int Seen, double Share) {
      double Sigma = std::sqrt(Count * Share * (1 - Share));
      return std::abs(Seen - Count * Share) <= 5 * Sigma + 1;
    };
    EXPECT_TRUE(Near(Members, C.Mix.MemberShare)) << Members;
    EXPECT_TRUE(Near(Q5z, C.Mix.Q5zShare)) << Q5z;
  }
}

}  // namespace
