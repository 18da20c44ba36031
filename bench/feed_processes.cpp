/*
 * Gathers what the system tells about a running measurement: the bytes still held in the relay's
 * TCP sockets, the simulator's port and the machine's load. The figures are read afresh from /proc
 * on each call and nothing is kept between calls. Waiting for the port also watches that the
 * simulator stays alive.
 */
#include "bench/feed_processes.h"

#include <cstdlib>
#include <sstream>

#include "testing/harness.h"

using namespace harness;

namespace feed {

cQueues ReadQueues(int RelayPort) {
  // Lines: "sl local_address rem_address st tx_queue:rx_queue ...", the
  // addresses as HEXADDR:HEXPORT; state 01 is ESTABLISHED.
  cQueues Q;
  std::istringstream Table(ReadWhole("/proc/net/tcp"));
  std::string Line;
  // Skips the heading.
  std::getline(Table, Line);
  while (std::getline(Table, Line)) {
    std::istringstream Fields(Line);
    std::string Slot, Local, Remote, State, Queues;
    if (!(Fields >> Slot >> Local >> Remote >> State >> Queues) || State != "01") continue;
    auto PortOf = [](const std::string& Address) {
      size_t Colon = Address.find(':');
      // Ports are hexadecimal: 0100007F:1F90 gives 8080.
      return Colon == std::string::npos
                 ? -1
                 : static_cast<int>(std::strtol(Address.c_str() + Colon + 1, nullptr, 16));
    };
    size_t Colon = Queues.find(':');
    if (Colon == std::string::npos) continue;
    unsigned long Tx = std::strtoul(Queues.c_str(), nullptr, 16);
    unsigned long Rx = std::strtoul(Queues.c_str() + Colon + 1, nullptr, 16);
    // Both ends are on this machine, so a connection has two rows: bytes not yet acknowledged
    // stand in the relay's, bytes not yet read in the client's.
    if (PortOf(Local) == RelayPort) {
      Q.RelayEnd = true;
      Q.RelayUnacked += Tx;
    } else if (PortOf(Remote) == RelayPort) {
      Q.ClientEnd = true;
      Q.ClientUnread += Rx;
    }
  }
  return Q;
}

int WaitForPortFile(const fs::path& File, cChild& Sim, cLines& Log) {
  auto Until = tClock::now() + std::chrono::seconds(60);
  while (tClock::now() < Until) {
    std::error_code Code;
    if (fs::exists(File, Code)) return std::atoi(ReadWhole(File.string()).c_str());
    if (!Sim.Running()) Die("the simulator ended at start:" + Log.Tail(10));
    // Keeps the pipe from filling up, which would block the simulator's writing.
    while (Log.Next(0)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Die("the simulator reported no port:" + Log.Tail(10));
}

// Conversion stops at the first space, leaving the one-minute average.
double LoadAverage() { return std::strtod(ReadWhole("/proc/loadavg").c_str(), nullptr); }

}  // namespace feed
