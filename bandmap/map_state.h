#pragma once

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "awards/qso.h"
#include "base/observer.h"

// What the band map shows, kept apart from the server and the program so
// that it can be tested with a clock of its own. Every time given here is
// on the monotonic clock (ages, expiry); what the user reads of the wall
// clock comes in as text.
class cMapState {
 public:
  cMapState(std::string CallSign, std::vector<int> Bands, double PersistenceSeconds,
            std::string DistanceUnits);

  // A band's column keeps its newest spots, at most this many.
  static constexpr size_t MostPerBand = 40;

  // A spotter that heard the station, at its latest spot of it.
  struct cHeard {
    std::string Spotter;
    int dB = 0;
    bool Nearby = false;
    std::optional<long long> Distance;
    double Seen = 0;  // monotonic
    // Its JSON text after the age (",\"db\":17,...}"), once written.
    mutable std::string Text;
  };
  // The club's facts of a member, whole (empty for a special-event station).
  struct cMember {
    std::string Number, Level, Name, State;
  };
  // At most this many spotters are kept per station.
  static constexpr size_t MostHeard = 64;

  struct cSpot {
    long long Id = 0;
    int Band = 0;
    cSpotFacts Facts;
    double Seen = 0;  // monotonic
    int Times = 1;    // how often spotted while on the map
    // Newest first, one per spotter; those older than the persistence
    // leave at the next spot.
    std::vector<cHeard> Heard;
    // Asked of MemberOf when the spot is first written for a page, so that
    // the spot path with no page open never asks.
    mutable std::optional<cMember> Member;
  };

  // Puts a spot on the map: a station already in that band's column moves
  // there (keeping its id, counted once more); a full column lets its
  // oldest spot go, whose id is added to Gone.
  const cSpot& Add(const cSpotFacts& Facts, int Band, double Now, std::vector<long long>& Gone);
  // Takes off the spots older than the persistence: their ids.
  std::vector<long long> Expire(double Now);
  // Every spot, for new verdicts after a refresh.
  std::vector<cSpot*> Spots();
  // The ids of every spot on the map, in order.
  std::vector<long long> Ids() const;
  // Every spot on the map, in the order of their ids.
  std::vector<const cSpot*> InOrder() const;

  // Where and when (monotonic) a station was last spotted.
  struct cLastSeen {
    double Frequency = 0;  // kHz
    double Seen = 0;
  };
  // Where a station no longer on the map was last spotted, when known: the
  // spot feed's own record (the console's "Last spotted"), so that the spot
  // path does not keep a second one of every station. Unset, a Sked Page
  // member shows where it was last spotted only while its spot is on the map.
  std::function<std::optional<cLastSeen>(const std::string& CallSign)> LastSpotted;

  // The club's facts of a station, asked once while it is on the map.
  // Unset, no station has any.
  std::function<cMember(const std::string& CallSign)> MemberOf;

  // The Sked Page's members of interest, and when the page was last read.
  void SetSked(const std::vector<cSkedMember>& Members, const std::string& PolledAt);
  void SetProgress(std::vector<cGoalProgress> Goals) { Progress = std::move(Goals); }

  // This run of the program: 16 hex digits drawn at random (empty when the
  // system gave no random bytes). A page that finds another run's id in a
  // snapshot loads itself again, for the new run's token.
  const std::string Run;

  // The header's facts.
  std::string Feed = "starting";
  std::string LogReadAt;
  long long Contacts = 0;
  bool SkedEnabled = false;
  bool RadioEnabled = false;
  bool RadioReachable = false;
  std::string RadioText;
  long long RadioHz = 0;
  // Where the radio said it is, when known.
  std::optional<long long> RadioReadHz;

  nlohmann::json SpotJson(const cSpot& Spot, double Now) const;
  // JsonText(SpotJson(Spot, Now)), written straight: what a busy feed's
  // turn sends to the page is hundreds of these, and the JSON object made
  // first cost the spot path most of what the browsers cost it.
  std::string SpotText(const cSpot& Spot, double Now) const;
  nlohmann::json SkedJson(double Now) const;
  nlohmann::json StatusJson(double WallNow) const;
  // Everything, for a page that opens: Now monotonic, WallNow seconds since
  // the epoch (the header's clock).
  nlohmann::json Snapshot(double Now, double WallNow) const;

 private:
  // The radio's frequency read, and its band in metres: null when unknown.
  nlohmann::json RadioKhz() const;
  nlohmann::json RadioBand() const;
  const cMember& MemberOfSpot(const cSpot& Spot) const;

  const std::string CallSign;
  const std::vector<int> Bands;
  const double PersistenceSeconds;
  const std::string DistanceUnits;
  long long NextId = 1;
  // By band, oldest first. A list, so that a spot moves to the end of a
  // column (or to another) and the oldest leaves without the others being
  // moved: at a busy feed that moving was most of what the map cost the
  // spot path.
  using cColumn = std::list<cSpot>;
  std::map<int, cColumn> Columns;
  std::vector<cSkedMember> SkedMembers;
  std::string SkedPolledAt;
  // The spot of each station on the map: its column and its place there.
  struct cPlace {
    int Band = 0;
    cColumn::iterator Where;
  };
  std::unordered_map<std::string, cPlace> OnMap;
  std::vector<cGoalProgress> Progress;
};

// Text for JSON: bytes that are no UTF-8 become U+FFFD instead of an error.
std::string JsonText(const nlohmann::json& Value);
