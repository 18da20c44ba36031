#include "awards/byte_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// The bytes of a tag name, written out: the reference both readings are
// held to (where there is no vector reading, the plain one is the code).
bool InName(unsigned char C) {
  static const std::string_view Names =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  return C != 0 && Names.find(static_cast<char>(C)) != std::string_view::npos;
}

// Every byte value at every place of a block, amid bytes of each kind,
// gets the bits the reference gives, from the vector and the plain reading.
TEST(ByteMasks, AgreeWithTheReferenceForEveryByteAndPlace) {
  for (const char Filler : {' ', 'A', '<', '\0', '\xFF'}) {
    char Block[64];
    std::memset(Block, Filler, sizeof Block);
    for (unsigned Place = 0; Place < 64; ++Place) {
      for (int Byte = 0; Byte < 256; ++Byte) {
        Block[Place] = static_cast<char>(Byte);
        cByteMasks Want;
        for (unsigned K = 0; K < 64; ++K) {
          const auto C = static_cast<unsigned char>(Block[K]);
          if (C == '<') Want.Lt |= uint64_t(1) << K;
          if (InName(C)) Want.Name |= uint64_t(1) << K;
        }
        for (const cByteMasks& Got : {ByteMasks(Block), ByteMasksPlain(Block)}) {
          ASSERT_EQ(Got.Lt, Want.Lt) << "byte " << Byte << " at " << Place;
          ASSERT_EQ(Got.Name, Want.Name) << "byte " << Byte << " at " << Place;
        }
      }
      Block[Place] = Filler;
    }
  }
}

// The plain reading itself: which bytes are of a name, and where the bits go.
TEST(ByteMasks, MarkNameCharactersAndLessThanSigns) {
  char Block[64];
  std::memset(Block, ' ', sizeof Block);
  std::memcpy(Block, "<call:4>", 8);
  std::memcpy(Block + 56, "Z_9@[`{<", 8);
  const cByteMasks M = ByteMasksPlain(Block);
  EXPECT_EQ(M.Lt, (uint64_t(1) << 0) | (uint64_t(1) << 63));
  // c a l l, 4; then Z _ 9 ('@', '[', '`' and '{' border the letters).
  EXPECT_EQ(M.Name, uint64_t(0x5E) | (uint64_t(0x7) << 56));
}

}  // namespace
