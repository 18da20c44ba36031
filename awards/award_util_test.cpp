#include "awards/award_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Every length, read from bytes that all differ, gives the words copying
// would give.
TEST(LoadShortText, GivesTheWordsOfTheBytesCopiedIntoZeros) {
  char Text[24];
  for (size_t I = 0; I < sizeof Text; ++I) Text[I] = static_cast<char>(0x11 * (I + 1) + 0x80);
  for (size_t N = 0; N <= 16; ++N) {
    unsigned char Copy[16] = {};
    std::memcpy(Copy, Text + 3, N);
    uint64_t First = 0, Second = 0, ExpectedFirst = 0, ExpectedSecond = 0;
    std::memcpy(&ExpectedFirst, Copy, 8);
    std::memcpy(&ExpectedSecond, Copy + 8, 8);
    LoadShortText(Text + 3, N, First, Second);
    EXPECT_EQ(First, ExpectedFirst) << N;
    EXPECT_EQ(Second, ExpectedSecond) << N;
  }
}

// Keys order texts of any length as the texts themselves are ordered.
TEST(TextKey, OrdersTextsAsTheTextsAre) {
  std::mt19937 Random(7);
  std::vector<std::string> Texts;
  for (size_t Length = 0; Length <= 20; ++Length)
    for (int K = 0; K < 20; ++K) {
      std::string Text(Length, '0');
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
