#include "base/short_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

// A heap block for Capacity bytes of text.
char* NewBlock(size_t Capacity, size_t HeaderSize) {
  void* Block = std::malloc(HeaderSize + Capacity);
  if (Block == nullptr) throw std::bad_alloc();
  std::memcpy(Block, &Capacity, sizeof Capacity);
  return static_cast<char*>(Block);
}

size_t BlockCapacity(const char* Block) {
  size_t Capacity;
  std::memcpy(&Capacity, Block, sizeof Capacity);
  return Capacity;
}

}  // namespace

void cShortText::Set(std::string_view Text) {
  if (Text.size() <= InlineCapacity) {
    // Read whole before Bytes is written: Text may lie within Bytes.
    uint64_t First, Second;
    LoadShortText(Text.data(), Text.size(), First, Second);
    Second |= static_cast<uint64_t>(Text.size()) << 56;  // the tag, Bytes[15]
    std::memcpy(Bytes, &First, 8);
    std::memcpy(Bytes + 8, &Second, 8);
    return;
  }
  // The length is kept in seven bytes, and the block holds the header too.
  constexpr uint64_t Longest = std::min<uint64_t>(0x00FFFFFFFFFFFFFFULL, SIZE_MAX - HeaderSize);
  if (Text.size() > Longest) throw std::length_error("cShortText: text too long");
  char* Block = NewBlock(Text.size(), HeaderSize);
  std::memcpy(Block + HeaderSize, Text.data(), Text.size());
  SetHeap(Block, Text.size());
}

void cShortText::assign(std::string_view Text) {
  if (OnHeap() && Text.size() > InlineCapacity && Text.size() <= BlockCapacity(HeapPointer())) {
    // memmove: Text may be a part of this very text.
    std::memmove(HeapPointer() + HeaderSize, Text.data(), Text.size());
    SetHeap(HeapPointer(), Text.size());
    return;
  }
  if (Text.size() <= InlineCapacity) {
    // Set reads Text (which may lie in the old block) before it writes, and
    // cannot fail here.
    char* Old = OnHeap() ? HeapPointer() : nullptr;
    Set(Text);
    std::free(Old);
    return;
  }
  // The new text is had whole before the old block goes: should its block
  // not be had, this text stays as it was (and is freed once, at the end).
  // Text may also be a part of this very text.
  cShortText Fresh(Text);
  *this = std::move(Fresh);
}

void cShortText::Release() noexcept {
  if (OnHeap()) std::free(HeapPointer());
}
