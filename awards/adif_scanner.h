#pragma once

// The ADIF record scanner, shared by the readings of a whole log
// (ParseAdif) and of a log in pieces (cAdifReader).

#include <cstddef>

#include "awards/adif.h"
#include "base/text.h"

// The contacts read before the array of contacts is sized for the rest.
constexpr size_t SampleRecords = 256;

// Reads the records of the body text [Begin, End), cleaned of invalid UTF-8
// and of its padding at both ends, into Out; Progress says where the
// reading stands and is moved on. A record is the text up to each "<eor>",
// and the text after the last one when it holds a field.
void ScanAdifRecords(const char* Begin, const char* End, cAdifContents& Out,
                     cAdifScanProgress& Progress);

// What may stand before and after the records of a body: white space, and
// the end-of-file mark of old editors.
inline bool IsBodyPadding(char C) { return IsWhite(C) || C == '\x1A'; }
