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
//
// What it gives, at 100,000 contacts of the bench's world: one process
// taking 40 refreshes against one only starting (per refresh, the
// difference of the medians over 40, as
//   refresh_latency --sizes 100000 --refreshes 40
// measures it), run in turn with a program built without it: 26.1 ms a
// refresh idle against 33.8 ms without (12 pairs, load 1.6-1.9), and beside
// `yes` busy on the second CPU 41.4 ms against 45.7 ms (8 pairs, load
// 1.9-2.6). Stretches of 256 KiB measured the same as 1 MiB.
// The second thread's contents are made in the one heap (ShareOneHeap,
// platform/memory.h): in a heap of its own the peak went from 46.0-46.8 MB
// to 51.4-53.6 MB (refresh_latency, two rounds of each).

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
