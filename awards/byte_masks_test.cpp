#include "awards/byte_masks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every byte value at every place of a block, amid bytes of each kind,
// gets the bits the plain reading gives.
TEST(ByteMasks, AgreeWithThePlainReadingForEveryByteAndPlace) {
  for (const char Filler : {' ', 'A', '<', '\0', '\xFF'}) {
    char Block[64];
    std::memset(Block, Filler, sizeof Block);
    for (unsigned Place = 0; Place < 64; ++Place) {
      for (int Byte = 0; Byte < 256; ++Byte) {
        Block[Place] = static_cast<char>(Byte);
        const cByteMasks Fast = ByteMasks(Block), Plain = ByteMasksPlain(Block);
        ASSERT_EQ(Fast.Lt, Plain.Lt) << "byte " << Byte << " at " << Place;
        ASSERT_EQ(Fast.Name, Plain.Name) << "byte " << Byte << " at " << Place;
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
