#pragma once

// A log read on two cores: this thread reads it from the start while a
// second reads stretches of it from the end, until they meet.
//
// A record of the log ends at every "<eor>" of its body, whatever comes
// before (a value's length is never read past one), so the text after any
// "<eor>" reads the same apart as it does after the text before it. The
// log is cut into stretches of a fixed size; each but the first begins just
// after the first "<eor>" that begins in it. The second thread takes them
// from the end and reads each into a contents of its own; this one reads
// from the start into the contents given, and stops at the beginning of the
// first stretch the second has taken, then takes in the second's contents.
// Which thread reads a stretch is settled under a lock before either reads
// it, so that where the second CPU is busy this one simply reads more of
// them. Should anything not fit (the header running past the meeting
// point, a read error or a fault of the second thread, a file changed under
// the two), this one reads on alone from where it is: the result is always
// that of reading from start to end.

#include <cstddef>
#include <functional>
#include <string>

#include "awards/adif.h"

// Puts up to Size bytes of the log from byte Offset on at Into and says how
// many: 0 at its end, -1 on an error (the reason in Why). Called from two
// threads at once.
using cReadAt = std::function<long(long long Offset, char* Into, size_t Size, std::string& Why)>;

struct cBothEnds {
  size_t Piece = size_t(1) << 18;    // what one read asks for
  size_t Stretch = size_t(1) << 20;  // the stretches the second thread takes
  bool TwoCores = false;             // whether a second thread may be used
};

// Reads the log, Size bytes when it was opened (it may grow while read),
// into Out as cAdifReader reads it a piece at a time from start to end, and
// finishes it unless a read error came before anything was read. A log
// whose first bytes show another format is read no further (Out.Format). Error: the
// read error that ended it, if any. How many pieces this thread read.
size_t ReadAdifFromBothEnds(const cReadAt& ReadAt, size_t Size, cAdifContents& Out,
                            std::string& Error, const cBothEnds& How);
