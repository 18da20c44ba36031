#include "base/short_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Lengths on both sides of what fits within the object.
const std::string Texts[] = {"", "K", "20240229235959", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP",
                             "QVRA 17502 Nicholas", std::string(1000, 'x')};

TEST(ShortText, KeepsEveryLengthAndCopiesAndMoves) {
  for (const std::string& Text : Texts) {
    SCOPED_TRACE(Text.size());
    cShortText A(Text);
    EXPECT_EQ(A.view(), Text);
    EXPECT_EQ(A.size(), Text.size());
    EXPECT_EQ(A.empty(), Text.empty());
    cShortText Copy(A);
    EXPECT_EQ(Copy, Text);
    EXPECT_EQ(A, Text);
    cShortText Moved(std::move(Copy));
    EXPECT_EQ(Moved, Text);
    EXPECT_TRUE(Copy.empty());  // NOLINT: a moved-from text is empty
    // These 49 bytes put Assigned on the heap first, so the copy below meets each way on from a
    // held block: up to 15 bytes free it, 16 and 19 reuse it, 1000 need a new one.
    cShortText Assigned("something else entirely, long enough for the heap");
    Assigned = Moved;
    EXPECT_EQ(Assigned, Text);
    Assigned = std::move(Moved);
    EXPECT_EQ(Assigned, Text);
    EXPECT_EQ(Assigned.str(), Text);
  }
}

TEST(ShortText, AssignsEveryLengthOverEveryLength) {
  for (const std::string& Before : Texts)
    for (const std::string& After : Texts) {
      cShortText T(Before);
      T.assign(After);
      EXPECT_EQ(T, After) << Before.size() << " -> " << After.size();
      // A block keeps its capacity when its text shrinks: going from 1000 bytes to 16 and back to
      // 1000, this second assignment still fits the old block.
      T = Before;
      EXPECT_EQ(T, Before);
    }
}

TEST(ShortText, SwapsAnyTwo) {
  for (const std::string& First : Texts)
    for (const std::string& Second : Texts) {
      cShortText A(First), B(Second);
      swap(A, B);
      EXPECT_EQ(A, Second);
      EXPECT_EQ(B, First);
    }
}

TEST(ShortText, AssignsAPartOfItself) {
  for (const std::string& Text : Texts) {
    for (size_t From : {size_t{0}, size_t{1}, Text.size() / 2}) {
      if (From > Text.size()) continue;
      for (size_t Length : {size_t{0}, size_t{3}, size_t{15}, size_t{16}, Text.size()}) {
        if (From + Length > Text.size()) continue;
        cShortText T(Text);
        // The argument views T's own bytes. For the 19-byte text with From 1 and Length 16, source
        // and target overlap in one block; with Length 3, the bytes must be read before that block
        // is freed.
        T.assign(T.view().substr(From, Length));
        EXPECT_EQ(T, Text.substr(From, Length)) << Text.size() << " " << From << " " << Length;
      }
    }
  }
}

// A text whose new block cannot be had stays as it was, and is freed once
// when it goes. The sizes are never read: one is refused before the
// allocation, the other by it. The longest text has seven bytes of length
// where size_t has 64 bits; where it has 32, its block with the header
// must still be counted in a size_t.
TEST(ShortText, KeepsItsTextWhenTheNewOneCannotBeHad) {
  static const char Some[1] = {};
  constexpr uint64_t Longest =
      sizeof(size_t) == 8 ? 0x00FFFFFFFFFFFFFF : std::numeric_limits<size_t>::max() - sizeof(size_t);
  const struct {
    size_t Size;
    bool TooLong;  // refused before the allocation
  } Cases[] = {{static_cast<size_t>(Longest), false}, {static_cast<size_t>(Longest + 1), true}};
  for (const std::string& Before : Texts)
    for (const auto& Case : Cases) {
      SCOPED_TRACE(::testing::Message() << Before.size() << " -> " << Case.Size);
      cShortText T(Before);
      if (Case.TooLong)
        EXPECT_THROW(T.assign(std::string_view(Some, Case.Size)), std::length_error);
      else
        EXPECT_THROW(T.assign(std::string_view(Some, Case.Size)), std::bad_alloc);
      EXPECT_EQ(T, Before);
      T.assign("a text of its own, on the heap");
      EXPECT_EQ(T, "a text of its own, on the heap");
    }
}

TEST(ShortText, OrdersAndComparesAsItsText) {
  std::map<std::string, int> ByString;
  std::map<cShortText, int> ByShort;
  for (const std::string& Text : Texts) {
    ByString[Text] = static_cast<int>(Text.size());
    ByShort[cShortText(Text)] = static_cast<int>(Text.size());
  }
  // A mismatch must stop the test here, as the loop below advances S without checking for the end.
  ASSERT_EQ(ByString.size(), ByShort.size());
  auto S = ByShort.begin();
  for (const auto& [Text, Size] : ByString) EXPECT_EQ((S++)->first, Text);
  EXPECT_TRUE(cShortText("20080310") < std::string("200803100025"));
  EXPECT_TRUE(std::string_view("K1A") < cShortText("K1B"));
  EXPECT_TRUE(std::string("VA") == cShortText("VA"));
  EXPECT_EQ(fmt::format("[{:>6}]", cShortText("VA")), "[    VA]");
}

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
    // For N = 11, Second comes from the eight bytes at offset 3, shifted right by 40 bits to leave
    // bytes 8 to 10. Starting at Text + 3 puts other values on both sides of the range, so a stray
    // byte would show.
    LoadShortText(Text + 3, N, First, Second);
    EXPECT_EQ(First, ExpectedFirst) << N;
    EXPECT_EQ(Second, ExpectedSecond) << N;
  }
}

}  // namespace
