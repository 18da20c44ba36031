#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "bandmap/map_state.h"
#include "bandmap/radio.h"
#include "bandmap/server.h"
#include "base/observer.h"
#include "base/state_machine.h"

struct cContext;
struct cSettings;
class cSocketLoop;

// The page's files, built into the program (page_files.cpp, made from
// bandmap/page/ at build time).
struct cPageFile {
  const char* Path;
  const char* ContentType;
  const unsigned char* Bytes;
  size_t Size;
};
extern const cPageFile PageFiles[];
extern const size_t PageFileCount;

// The band map: hears the spots, the Sked Page and the refreshes beside
// the console, keeps what the page shows, and serves it. With the band map
// off nothing of this exists.
class cBandMap : public cStateMachine, public cWatchObserver, public cWebSite {
 public:
  // The listening socket of the settings (BAND_MAP's BIND and PORT). A port
  // that cannot be listened on ends the program with one line naming it
  // (16).
  static int OpenListener(const cSettings& Settings, std::ostream& Out);
  // What the user opens: "http://127.0.0.1:7300/".
  static std::string Address(const cSettings& Settings);

  // Becomes Ctx.Observer. Radio: the radio to tune, or none.
  cBandMap(cContext& Ctx, cSocketLoop& Loop, int Listener, std::unique_ptr<cRadio> Radio);
  ~cBandMap() override;

  void Spotted(const cSpotFacts& Spot) override;
  void SkedPolled(const std::vector<cSkedMember>& Members) override;
  void Refreshed() override;

  cResponse Get(std::string_view Path) override;
  cResponse Tune(std::string_view Body) override;
  std::string StreamGreeting() override;
  std::string Snapshot() override;

  const cWebServer& Server() const { return Web; }

 private:
  // Once a second: spots that aged out leave, and the header follows the
  // spot feed.
  void Tick();
  // What changed on the map since the last turn, to the page in one write
  // per browser: the spots put on it, and those it knows that are gone.
  void SendSpots();
  std::string FeedText();
  void TakeRadio();
  void SendStatus();
  // "HH:MM:SSZ" of the wall clock now.
  std::string WallTime() const;
  static std::string Event(const char* Name, const nlohmann::json& Data);

  cContext& Ctx;
  cMapState Map;
  std::unique_ptr<cRadio> Radio;
  cWebServer Web;
  std::string LastStatus;
  // Spots to send (by id: the latest facts go), and the ids the page was
  // given that may still be on it, in order.
  std::vector<long long> SpotsToSend, OnPage;
  bool SomeExpired = false;
  int TurnsToTick = 0;
  // The relay the feed is connected to, and since when.
  std::string ConnectedTo, ConnectedSince;
  cState STATE_Running{"STATE_Running"};
};
