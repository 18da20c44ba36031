#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// The facts of one reported spot, as its report line shows them.
struct cSpotFacts {
  std::string CallSign;    // the member's callsign, or "Q5Z/suffix"
  std::string Suffix;      // what followed the "/" of the heard callsign
  std::string MemberInfo;  // the member-info column (empty for Q5Z)
  std::string Zulu;        // "hhmmZ" of the spot line
  double Frequency = 0;    // kHz
  std::string Spotter;
  std::optional<long long> Distance;  // in DISTANCE_UNITS; only for a nearby spotter
  bool Nearby = false;                // heard by a spotter near the user
  int dB = 0;
  int WPM = 0;
  bool You = false;
  bool Friend = false;
  bool OffFrequency = false;  // warned: off the club's frequencies
  bool Fast = false;          // warned: at or over the HIGH_WPM threshold
  std::vector<std::string> Goals;    // YOU need them for
  std::vector<std::string> Targets;  // THEY need you for
};

// A logged-in member the Sked Page report shows.
struct cSkedMember {
  std::string CallSign;
  std::string MemberInfo;
  std::string Status;  // as the page sent it (UTF-8)
  std::vector<std::string> Goals;
  std::vector<std::string> Targets;
  bool Friend = false;
};

// Hears what watching reports, beside the console (the band map). Each
// call comes on the loop's thread right after the console's lines; with no
// observer set nothing of this is made.
class cWatchObserver {
 public:
  virtual ~cWatchObserver() = default;
  virtual void Spotted(const cSpotFacts& Spot) = 0;
  // After every poll of the Sked Page: the members its report showed.
  virtual void SkedPolled(const std::vector<cSkedMember>& Members) = 0;
  // After every refresh of the log: the tallies are new.
  virtual void Refreshed() = 0;
};

// Hands every report on to each of several observers in the order they
// came (the band map and the spot server, when both are on).
class cObserverList : public cWatchObserver {
 public:
  void Add(cWatchObserver* Observer) { Observers.push_back(Observer); }
  void Remove(cWatchObserver* Observer) {
    Observers.erase(std::remove(Observers.begin(), Observers.end(), Observer), Observers.end());
  }
  const std::vector<cWatchObserver*>& All() const { return Observers; }

  void Spotted(const cSpotFacts& Spot) override {
    for (cWatchObserver* O : Observers) O->Spotted(Spot);
  }
  void SkedPolled(const std::vector<cSkedMember>& Members) override {
    for (cWatchObserver* O : Observers) O->SkedPolled(Members);
  }
  void Refreshed() override {
    for (cWatchObserver* O : Observers) O->Refreshed();
  }

 private:
  std::vector<cWatchObserver*> Observers;
};
