/*
 * Checks cTextKey::Compare against std::string's own order for every pair of random texts, each
 * text paired with itself included.
 */
#include "awards/award_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Keys order texts of any length as the texts themselves are ordered.
TEST(TextKey, OrdersTextsAsTheTextsAre) {
  std::mt19937 Random(7);
  std::vector<std::string> Texts;
  // Lengths run past 16, where equal key words no longer settle the order.
  for (size_t Length = 0; Length <= 20; ++Length)
    for (int K = 0; K < 20; ++K) {
      std::string Text(Length, '0');
      // Bytes from 0x80 up must sort above ASCII, as unsigned values.
      for (char& C : Text) C = static_cast<char>("019AZ\x7f\x80\xff"[Random() % 8]);
      Texts.push_back(Text);
    }
  for (const std::string& A : Texts)
    for (const std::string& B : Texts) {
      const int Expected = A < B ? -1 : A > B ? 1 : 0;
      ASSERT_EQ(cTextKey::Compare(cTextKey(A), A, cTextKey(B), B), Expected) << A << " " << B;
    }
}

}  // namespace
