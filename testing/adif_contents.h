#pragma once

// Test support: two readings of a log compared field by field, a log read a
// piece at a time, and a log turned into UTF-16 as some systems save text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "awards/adif.h"

inline void ExpectSameContents(const cAdifContents& Out, const cAdifContents& Whole) {
  EXPECT_EQ(Out.Format, Whole.Format);
  EXPECT_EQ(Out.Incomplete, Whole.Incomplete);
  EXPECT_EQ(Out.OtherModes, Whole.OtherModes);
  ASSERT_EQ(Out.QSOs.size(), Whole.QSOs.size());
  for (size_t I = 0; I < Out.QSOs.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Out.QSOs[I].QsoDate, Whole.QSOs[I].QsoDate);
    EXPECT_EQ(Out.QSOs[I].QsoCallSign, Whole.QSOs[I].QsoCallSign);
    EXPECT_EQ(Out.QSOs[I].QsoSPC, Whole.QSOs[I].QsoSPC);
    EXPECT_EQ(Out.QSOs[I].QsoFreq, Whole.QSOs[I].QsoFreq);
    EXPECT_EQ(Out.QSOs[I].QsoComment, Whole.QSOs[I].QsoComment);
  }
}

// Reads Text into Out a Piece at a time: given by the caller (Room and
// Commit), or taken by the reader from a source (ReadAll).
inline void ReadInto(cAdifContents& Out, const std::string& Text, size_t Piece, bool Taken) {
  cAdifReader Reader(Out, Text.size());
  size_t At = 0;
  if (Taken) {
    Reader.ReadAll(
        [&](char* Into, size_t Size) {
          size_t N = std::min(Size, Text.size() - At);
          std::memcpy(Into, Text.data() + At, N);
          At += N;
          return static_cast<long>(N);
        },
        Piece);
  }
  for (; At < Text.size(); At += Piece) {
    size_t N = std::min(Piece, Text.size() - At);
    std::memcpy(Reader.Room(N), Text.data() + At, N);
    Reader.Commit(N);
  }
  Reader.Finish();
}

inline cAdifContents ReadInPieces(const std::string& Text, size_t Piece, bool Taken) {
  cAdifContents Out;
  ReadInto(Out, Text, Piece, Taken);
  return Out;
}

// Text (UTF-8; a byte of no valid sequence taken as a Latin-1 character) in
// UTF-16, little- or big-endian, with or without a byte-order mark.
inline std::string Utf16(std::string_view Text, bool BigEndian = false, bool Mark = true) {
  std::string Out;
  auto Unit = [&](unsigned U) {
    const char Lo = static_cast<char>(U & 0xFF), Hi = static_cast<char>(U >> 8);
    Out += BigEndian ? std::string{Hi, Lo} : std::string{Lo, Hi};
  };
  if (Mark) Unit(0xFEFF);
  for (size_t I = 0; I < Text.size();) {
    const auto B = static_cast<unsigned char>(Text[I]);
    const size_t Len = B >= 0xF0 ? 4 : B >= 0xE0 ? 3 : B >= 0xC2 ? 2 : 1;
    unsigned Code = Len == 1 ? B : B & (0x7F >> Len);
    bool Valid = I + Len <= Text.size();
    for (size_t K = 1; Valid && K < Len; ++K) {
      const auto C = static_cast<unsigned char>(Text[I + K]);
      Valid = (C & 0xC0) == 0x80;
      Code = Code << 6 | (C & 0x3F);
    }
    if (!Valid) Code = B;
    I += Valid ? Len : 1;
    if (Code >= 0x10000) {
      Unit(0xD800 + ((Code - 0x10000) >> 10));
      Unit(0xDC00 + ((Code - 0x10000) & 0x3FF));
    } else {
      Unit(Code);
    }
  }
  return Out;
}
