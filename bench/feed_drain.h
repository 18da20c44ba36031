#pragma once

// One drain of the relay's stream by one client, measured.

#include <string>
#include <vector>

#include "bench/feed_setup.h"

namespace feed {

struct cSample {
  double Seconds;  // since the login
  long Kb;
};

struct cDrain {
  std::string Client;
  int Browsers = 0;               // on the band map: -1 with the band map off
  int SpotClients = -1;           // on the spot server: -1 with the spot server off
  long long ClientBytes = 0;      // what the browsers or spot clients received
  long long ClientSpots = 0;      // the spots in it ("event: spot", "DX de ")
  long long Lines = 0;
  double Seconds = 0;      // login to the last byte read
  double SentSeconds = 0;  // login to the relay's last write
  double ClientCpu = 0;    // CPU seconds of the client meanwhile
  double ClientSystemCpu = 0;  // of them in the kernel
  double SimCpu = 0;       // and of the simulator (the relay)
  double LoginLoad = 0;    // the load average at the login
  std::vector<cSample> Rss;
  double LinesPerSecond() const { return Seconds > 0 ? static_cast<double>(Lines) / Seconds : 0; }
};

// The lines the relay's generator makes for its first connection with the
// world's stations, written down once, so that sending them costs the
// relay no more than a copy. Their times begin at the test clock and go on
// at 250 lines a second.
void WriteReplay(const cSetup& S, const fs::path& File);

// What is attached to Spotwatch while it drains: nothing, or the band map
// or the spot server on with Count clients of theirs.
struct cAttached {
  enum eServer { NONE, BAND_MAP, SPOT_SERVER } Server = NONE;
  int Count = 0;
};

// Runs the simulator and, with WithSpotwatch, Spotwatch (else the plain
// reader) until the stream is drained.
cDrain Drain(const cSetup& S, bool WithSpotwatch, cAttached Attached = {});

}  // namespace feed
