#pragma once

// Where the bytes the log's scanner looks for lie in 64 bytes of text, as
// bit masks (bit K for byte K): a whole block is classified in a few
// instructions instead of a call or a loop per tag.

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

struct cByteMasks {
  uint64_t Lt = 0;    // '<'
  uint64_t Name = 0;  // a character of a tag name: a letter, a digit or '_'
};

// Whether C may be part of a tag name: a letter, a digit or '_'.
constexpr bool IsTagNameChar(unsigned char C) {
  const unsigned char Folded = C | 0x20;
  return (C >= '0' && C <= '9') || (Folded >= 'a' && Folded <= 'z') || C == '_';
}

// The masks of P[0, 64), one byte at a time.
inline cByteMasks ByteMasksPlain(const char* P) {
  cByteMasks M;
  for (unsigned K = 0; K < 64; ++K) {
    const auto C = static_cast<unsigned char>(P[K]);
    M.Lt |= static_cast<uint64_t>(C == '<') << K;
    M.Name |= static_cast<uint64_t>(IsTagNameChar(C)) << K;
  }
  return M;
}

// The masks of P[0, 64).
inline cByteMasks ByteMasks(const char* P) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i Lt = _mm_set1_epi8('<');
  const __m128i Zero = _mm_set1_epi8('0'), Nine = _mm_set1_epi8(9);
  const __m128i A = _mm_set1_epi8('a'), Letters = _mm_set1_epi8(25);
  const __m128i Case = _mm_set1_epi8(0x20), Under = _mm_set1_epi8('_');
  // X - Low <= Span, unsigned: the byte lies in [Low, Low + Span].
  auto InRange = [](__m128i X, __m128i Low, __m128i Span) {
    const __m128i D = _mm_sub_epi8(X, Low);
    return _mm_cmpeq_epi8(_mm_min_epu8(D, Span), D);
  };
  cByteMasks M;
  for (unsigned K = 0; K < 4; ++K) {
    const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16 * K));
    const __m128i Name =
        _mm_or_si128(_mm_or_si128(InRange(X, Zero, Nine), InRange(_mm_or_si128(X, Case), A, Letters)),
                     _mm_cmpeq_epi8(X, Under));
    M.Lt |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(X, Lt))))
            << (16 * K);
    M.Name |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(Name))) << (16 * K);
  }
  return M;
#else
  return ByteMasksPlain(P);
#endif
}
