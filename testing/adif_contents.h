/*
 * Checks that two parsed logs agree in their flags, record count and the compared fields of each
 * record, in order.
 */
#pragma once

// Test support: two readings of a log compared field by field.

#include <gtest/gtest.h>

#include "awards/adif.h"

inline void ExpectSameContents(const cAdifContents& Out, const cAdifContents& Whole) {
  EXPECT_EQ(Out.Incomplete, Whole.Incomplete);
  EXPECT_EQ(Out.OtherModes, Whole.OtherModes);
  // Fatal, unlike the other checks: it returns from this function, so the loop cannot index past
  // the shorter list.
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
