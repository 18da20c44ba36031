#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

struct cContext;

// The RBN spotter stations, with their distance from the user's grid square.
class cSpotters {
 public:
  struct cSpotter {
    std::string CallSign;
    long long Miles;  // whole miles, fraction cut off
  };

  cSpotters() = default;

  // Announces, downloads and reads the RBN status page. A page that is
  // missing (404) ends the program with 255.
  void GetSpotters(cContext& Ctx);
  // Reads the body of the status page, measuring from MyGridSquare.
  void ReadStatusPage(std::string_view Body, const std::string& MyGridSquare);

  // The spotters at most Radius miles away, nearest first; spotters at the
  // same distance keep their page order.
  std::vector<std::pair<std::string, long long>> GetNearbySpotters(long long Radius) const;
  // The miles of a spotter in the directory; no value for any other.
  std::optional<long long> GetDistance(std::string_view Spotter) const;

  // Directory order: where each callsign first appeared on the page.
  const std::vector<cSpotter>& Spotters() const { return Directory; }

  // (latitude, longitude) in degrees of the centre of a Maidenhead square
  // or subsquare; no value when the locator is invalid.
  static std::optional<std::pair<double, double>> locator_to_latlong(std::string_view locator);
  // Great-circle kilometres between the centres of two locators.
  static std::optional<double> calculate_distance(std::string_view locator1,
                                                  std::string_view locator2);
  // Miles per kilometre, for the distances shown in miles.
  static constexpr double KmToMiles = 0.62137;

 private:
  void Store(std::string_view CallSign, long long Miles);

  std::vector<cSpotter> Directory;
  cTextMap<size_t> Index;
};

// (callsign, grid square) for every spotter row of a status page, in page
// order. Text is the page already decoded.
std::vector<std::pair<std::string, std::string>> ScanStatusPage(std::string_view Text);

// The start-up listing: fetches the spotters into Spotters, prints
// "  Found N spotters:" and the wrapped list, and returns the callsigns of
// the nearby spotters (SPOTTERS_NEARBY), nearest first.
std::vector<std::string> ListNearbySpotters(cContext& Ctx, cSpotters& Spotters);

// The items joined by ", " and filled greedily into lines of at most Width
// characters, breaking only between items.
std::vector<std::string> WrapItems(const std::vector<std::string>& Items, size_t Width = 80);
