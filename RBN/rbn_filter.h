#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RBN/rbn_client.h"
#include "RBN/spot_parser.h"
#include "base/text.h"

// Where and when a shown station was last spotted.
struct cLastSpot {
  double fFrequency = 0;  // kHz
  double Time = 0;        // when it was shown, on the clock's monotonic reading
};

// The spot filter: frames the relay's byte stream into lines, parses them,
// and prints the spots of members worth the operator's attention.
class cRBN_Filter : public cRBN_Client {
 public:
  cRBN_Filter(cContext& Ctx, cSocketLoop& SocketLoop, std::string CallSign,
              std::string_view Clusters);

  // Appends the bytes and handles every complete CR LF line. A line longer
  // than LongestLine is never held whole: it is dropped up to its CR LF and
  // goes to the bad-spot log once, cut to its first CutLineShown bytes and
  // "...".
  void RawData(const std::string& bData) override;
  // A line cut off by the old connection is dropped, not joined to the
  // first line of the new one.
  void NewConnection() override;

  static constexpr size_t LongestLine = 4096;
  static constexpr size_t CutLineShown = 256;

  // Decides whether a line is worth showing, and shows and logs it.
  virtual void HandleSpot(std::string_view Line);

  // Who needs whom, for a spot of CallSign (with Suffix, the station of a
  // Q5Z spot) at Frequency: the user's goals and the member's targets a
  // contact would count for now.
  void Verdicts(const std::string& CallSign, const std::string& Suffix, double Frequency,
                std::vector<std::string>& Goals, std::vector<std::string>& Targets) const;

  // "+" for the first showing of Key within the re-notification delay (and
  // the bell when the conditions ask for it), " " otherwise.
  std::string HandleNotification(const std::string& Key, const std::vector<std::string>& GoalList,
                                 const std::vector<std::string>& TargetList);

  // Bytes after the last complete line, at most LongestLine of a line's
  // text (and a CR that may begin its CR LF).
  std::string bData;
  // Dropping the rest of an overlong line, up to its CR LF; SkippedCr: the
  // last byte dropped was a CR.
  bool SkippingLine = false;
  bool SkippedCr = false;
  std::unordered_map<std::string, cLastSpot> LastSpotted;
  // Notification key -> the time until which it is not announced again, on
  // the clock's monotonic reading.
  std::unordered_map<std::string, double> Notified;
  double RenotificationDelay = 0;

 private:
  void HandleLine(std::string_view Line);
  // An overlong line (or its start) for the bad-spot log.
  void LogCutLine(std::string_view Line);
  bool IsNearby(std::string_view Spotter);

  // SPOTTERS_NEARBY as a set, and the list it was made from.
  std::unordered_set<std::string, cTextHash, std::equal_to<>> NearbySet;
  const std::string* NearbyFrom = nullptr;
  size_t NearbySize = 0;

  // The keys of Notified by the time they run out, so that forgetting the
  // expired ones does not mean going through all of them at every showing.
  std::multimap<double, std::string> Expiry;
};
