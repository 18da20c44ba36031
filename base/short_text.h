#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

// The N (at most 16) bytes at P as copying them into 16 zero bytes gives
// them, read as two words (bytes 0-7 and 8-15 in memory order). The bytes
// are loaded straight into the words, in one or two loads per word that
// may overlap, rather than copied first: loads of bytes just stored one by
// one would wait for the stores.
inline void LoadShortText(const char* P, size_t N, uint64_t& First, uint64_t& Second) {
  auto Load = [P](size_t At, auto Word) {
    std::memcpy(&Word, P + At, sizeof Word);
    return static_cast<uint64_t>(Word);
  };
  First = Second = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (N >= 8) {
      First = Load(0, uint64_t());
      if (N > 8) Second = Load(N - 8, uint64_t()) >> (8 * (16 - N));
    } else if (N >= 4) {
      First = Load(0, uint32_t()) | Load(N - 4, uint32_t()) << (8 * (N - 4));
    } else if (N > 0) {
      First = Load(0, uint8_t()) | Load(N / 2, uint8_t()) << (8 * (N / 2)) |
              Load(N - 1, uint8_t()) << (8 * (N - 1));
    }
  } else {
    unsigned char Bytes[16] = {};
    if (N != 0) std::memcpy(Bytes, P, N);
    std::memcpy(&First, Bytes, 8);
    std::memcpy(&Second, Bytes + 8, 8);
  }
}

// A text in 16 bytes: up to 15 bytes are kept within the object itself,
// longer text on the heap. For the many small texts held per contact and
// per member (dates, callsigns, member numbers, states, names), where a
// std::string takes 32 bytes. It reads as a std::string_view.
class cShortText {
 public:
  static constexpr size_t InlineCapacity = 15;

  cShortText() noexcept { Clear(); }
  cShortText(std::string_view Text) { Set(Text); }  // NOLINT: reads as text
  cShortText(const char* Text) : cShortText(std::string_view(Text)) {}
  cShortText(const std::string& Text) : cShortText(std::string_view(Text)) {}
  cShortText(const cShortText& Other) { Set(Other.view()); }
  cShortText(cShortText&& Other) noexcept {
    std::memcpy(Bytes, Other.Bytes, sizeof Bytes);
    Other.Clear();
  }
  ~cShortText() { Release(); }

  cShortText& operator=(const cShortText& Other) {
    if (this != &Other) assign(Other.view());
    return *this;
  }
  cShortText& operator=(cShortText&& Other) noexcept {
    if (this != &Other) {
      Release();
      std::memcpy(Bytes, Other.Bytes, sizeof Bytes);
      Other.Clear();
    }
    return *this;
  }
  cShortText& operator=(std::string_view Text) {
    assign(Text);
    return *this;
  }
  cShortText& operator=(const std::string& Text) { return *this = std::string_view(Text); }
  cShortText& operator=(const char* Text) { return *this = std::string_view(Text); }

  // Replaces the text; heap memory already held is used again when the new
  // text fits in it.
  void assign(std::string_view Text);
  void clear() noexcept {
    Release();
    Clear();
  }
  // Exchanges the two texts, heap blocks and all.
  friend void swap(cShortText& A, cShortText& B) noexcept {
    char Held[sizeof A.Bytes];
    std::memcpy(Held, A.Bytes, sizeof Held);
    std::memcpy(A.Bytes, B.Bytes, sizeof Held);
    std::memcpy(B.Bytes, Held, sizeof Held);
  }

  const char* data() const noexcept { return OnHeap() ? HeapPointer() + HeaderSize : Bytes; }
  size_t size() const noexcept { return OnHeap() ? HeapSize() : Tag(); }
  bool empty() const noexcept { return size() == 0; }
  std::string_view view() const noexcept { return std::string_view(data(), size()); }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }

  friend bool operator==(const cShortText& A, std::string_view B) noexcept { return A.view() == B; }
  friend std::strong_ordering operator<=>(const cShortText& A, std::string_view B) noexcept {
    return A.view() <=> B;
  }
  friend bool operator==(const cShortText& A, const cShortText& B) noexcept {
    return A.view() == B.view();
  }
  friend std::strong_ordering operator<=>(const cShortText& A, const cShortText& B) noexcept {
    return A.view() <=> B.view();
  }
  // Exact matches for the other kinds of text, which would otherwise
  // convert to either of the two above.
  friend bool operator==(const cShortText& A, const std::string& B) noexcept {
    return A.view() == std::string_view(B);
  }
  friend std::strong_ordering operator<=>(const cShortText& A, const std::string& B) noexcept {
    return A.view() <=> std::string_view(B);
  }
  friend bool operator==(const cShortText& A, const char* B) noexcept {
    return A.view() == std::string_view(B);
  }
  friend std::strong_ordering operator<=>(const cShortText& A, const char* B) noexcept {
    return A.view() <=> std::string_view(B);
  }
  friend std::ostream& operator<<(std::ostream& Out, const cShortText& Text) {
    return Out << Text.view();
  }

 private:
  // Bytes[15] is the tag: the length of a text kept within (0..15), or
  // HeapTag. For a text on the heap, Bytes[0, 8) hold the pointer to its
  // block and Bytes[8, 15) its length. The block starts with its capacity
  // (HeaderSize bytes), the text follows.
  static constexpr uint8_t HeapTag = 0xFF;
  static constexpr size_t HeaderSize = sizeof(size_t);
  static_assert(std::endian::native == std::endian::little);

  uint8_t Tag() const noexcept { return static_cast<uint8_t>(Bytes[15]); }
  bool OnHeap() const noexcept { return Tag() == HeapTag; }
  char* HeapPointer() const noexcept {
    char* P;
    std::memcpy(&P, Bytes, sizeof P);
    return P;
  }
  // The length of a heap text: the low seven bytes of Bytes[8, 16).
  size_t HeapSize() const noexcept {
    uint64_t Word;
    std::memcpy(&Word, Bytes + 8, 8);
    return static_cast<size_t>(Word & 0x00FFFFFFFFFFFFFFULL);
  }
  void SetHeap(char* P, size_t Size) noexcept {
    std::memcpy(Bytes, &P, sizeof P);
    uint64_t Word = static_cast<uint64_t>(Size) | (uint64_t{HeapTag} << 56);
    std::memcpy(Bytes + 8, &Word, 8);
  }
  void Clear() noexcept {
    std::memset(Bytes, 0, sizeof Bytes);
  }
  void Set(std::string_view Text);
  void Release() noexcept;

  char Bytes[16];
};

static_assert(sizeof(cShortText) == 16);

template <>
struct std::hash<cShortText> {
  size_t operator()(const cShortText& Text) const noexcept {
    return std::hash<std::string_view>{}(Text.view());
  }
};

template <>
struct fmt::formatter<cShortText> : fmt::formatter<std::string_view> {
  auto format(const cShortText& Text, format_context& Ctx) const {
    return fmt::formatter<std::string_view>::format(Text.view(), Ctx);
  }
};
