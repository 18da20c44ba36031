#include "bandmap/dials.h"

#include <gtest/gtest.h>

namespace {

// Each band's CW segment, widened where a club frequency lies beyond it.
TEST(Dials, ShowTheCwSegmentAndTheClubsFrequencies) {
  const std::vector<cDial> Dials = DialsOf({160, 60, 40, 20, 6});
  ASSERT_EQ(Dials.size(), 5u);
  EXPECT_EQ(Dials[0].Band, 160);
  EXPECT_EQ(Dials[0].From, 1800);
  EXPECT_EQ(Dials[0].To, 1840);
  EXPECT_EQ(Dials[0].Club, std::vector<double>{1813});
  EXPECT_EQ(Dials[1].Band, 60);
  EXPECT_TRUE(Dials[1].Club.empty());
  EXPECT_EQ(Dials[2].From, 7000);
  EXPECT_EQ(Dials[2].To, 7130);  // 7120 is a club frequency
  EXPECT_EQ(Dials[2].Club, (std::vector<double>{7055, 7120}));
  EXPECT_EQ(Dials[3].From, 14000);
  EXPECT_EQ(Dials[3].To, 14120);
  EXPECT_EQ(Dials[4].To, 50100);
  for (const cDial& D : DialsOf({160, 80, 60, 40, 30, 20, 17, 15, 12, 10, 6}))
    for (double Khz : D.Club) {
      EXPECT_LT(D.From, Khz) << D.Band;
      EXPECT_LT(Khz, D.To) << D.Band;
    }
  EXPECT_TRUE(DialsOf({2}).empty());
}

TEST(Dials, FindTheFrequencyAStatusGives) {
  const std::vector<int> Bands = {40, 30, 20};
  struct cCase {
    const char* Status;
    std::optional<double> Khz;
  };
  const cCase Cases[] = {
      {"CQ on 14.051", 14051},
      {"QRV 7055", 7055},
      {"QRV 14051 now", 14051},
      {"7.055.5", 7055.5},
      {"on 7055.5 kHz", 7055.5},
      {"14.0515", 14051.5},
      {"10.120.", 10120},             // a sentence's full stop
      {"<b>14.051</b>", 14051},       // the page's markup
      {"QRV 40m, 7.055", 7055},       // "40" is no frequency
      {"QRT 18.080", std::nullopt},   // 17 m is not among the bands
      {"at 1500Z on 7.030", 7030},    // a time is in no band
      {"14.05", std::nullopt},        // MHz needs three decimals
      {"140510", std::nullopt},       // six digits
      {"7.055.5.1", std::nullopt},
      {"K7055 on 7.040", 7040},       // digits inside a callsign
      {"7..055", std::nullopt},
      {"", std::nullopt},
      {"QRV 7300", 7300},             // the band's edges are in it
      {"QRV 7300.5", std::nullopt},
  };
  for (const cCase& C : Cases) {
    std::optional<double> Found = FrequencyInStatus(C.Status, Bands);
    EXPECT_EQ(Found, C.Khz) << C.Status;
  }
}

}  // namespace
