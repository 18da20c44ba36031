#include "bandmap/band_map.h"

#include <string>

#include <gtest/gtest.h>

#include "base/settings.h"

namespace {

TEST(BandMapAddress, CarriesTheKeyOnANetworkAddressOnly) {
  struct cCase {
    const char* Bind;
    const char* Key;
    const char* Address;
  };
  for (const cCase& C :
       {cCase{"127.0.0.1", "", "http://127.0.0.1:7300/"},
        cCase{"127.0.0.1", "k3y-of-16-chars_", "http://127.0.0.1:7300/"},
        cCase{"192.168.1.20", "k3y-of-16-chars_", "http://192.168.1.20:7300/?key=k3y-of-16-chars_"},
        cCase{"0.0.0.0", "k3y-of-16-chars_", "http://0.0.0.0:7300/?key=k3y-of-16-chars_"}}) {
    cSettings S;
    S.BAND_MAP.BIND = C.Bind;
    S.BAND_MAP.KEY = C.Key;
    EXPECT_EQ(cBandMap::Address(S), C.Address) << C.Bind;
  }
}

}  // namespace
