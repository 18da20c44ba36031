#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "base/observer.h"
#include "netserver/tcp_server.h"
#include "spotserver/recent_spots.h"

struct cContext;
struct cSettings;

// The spot server: loggers connect to it as to a DX cluster, log in with
// their call and get every spot Spotwatch reports, one line each. It hears
// the spots beside the console; the Sked Page's members (no frequency) are
// not sent. Nothing a client sends changes anything for another or for
// Spotwatch.
class cSpotServer : public cTcpServer, public cWatchObserver {
 public:
  // The listening socket of the settings (SPOT_SERVER's BIND and PORT). A
  // port that cannot be listened on ends the program with one line naming
  // it (16).
  static int OpenListener(const cSettings& Settings, std::ostream& Out);
  // What the user points the logger at: "telnet 127.0.0.1:7373".
  static std::string Address(const cSettings& Settings);

  // Listens among Ctx's observers.
  cSpotServer(cContext& Ctx, cSocketLoop& Loop, int Listener);
  ~cSpotServer() override;

  void Spotted(const cSpotFacts& Spot) override;
  void SkedPolled(const std::vector<cSkedMember>&) override {}
  void Refreshed() override {}

  // Loggers stay connected all evening: at most this many at once (the
  // next is told so and closed).
  static constexpr size_t MostClients = 8;
  // A client that sends no call for this long is closed; once logged in
  // it is kept however long it is quiet.
  static constexpr double LoginSeconds = 60;
  // A client that does not read is dropped once this much waits for it.
  static constexpr size_t MostQueued = 64 * 1024;
  // A busy feed's spots go to the clients at most every WriteGap seconds,
  // in one write each, or at once when MostHeld of them wait; a spot after
  // a quiet spell goes at the next turn. At the relay's full rate a write
  // per client per turn of the loop (one a read of the feed) cost the spot
  // path a quarter of its rate with four clients.
  static constexpr double WriteGap = 0.01;
  static constexpr size_t MostHeld = 400;
  // What the client turned away is told.
  static constexpr std::string_view FullLine = "Sorry, all 8 places are taken; try later.\r\n";

  const cRecentSpots& Recent() const { return Spots; }
  // The DX cluster lines of the spots held for the next write.
  std::string_view HeldLines() const { return Held; }

 private:
  class cWriteTimer;
  // Sends the spots held to every client logged in.
  void SendHeld();

  std::unique_ptr<cTcpConnection> Connect(int Socket) override;
  void Refuse(int Socket) override;

  cContext& Ctx;
  cRecentSpots Spots;
  std::unique_ptr<cWriteTimer> Timer;
  std::string Held;
  size_t HeldSpots = 0;
  // When the spots were last sent, on the monotonic clock.
  double LastWrite = -1e9;
};
