#include "platform/random.h"

#include <array>

#include <gtest/gtest.h>

// Two draws of 32 bytes: equal ones, or all zero, mean no random source.
TEST(SecretRandom, TwoDrawsDifferAndAreNotBlank) {
  std::array<unsigned char, 32> A{}, B{};
  ASSERT_TRUE(SecretRandomBytes(A.data(), A.size()));
  ASSERT_TRUE(SecretRandomBytes(B.data(), B.size()));
  EXPECT_NE(A, B);
  EXPECT_NE(A, (std::array<unsigned char, 32>{}));
}
