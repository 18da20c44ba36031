#pragma once

// The spot lines the simulated relay sends: the stations it talks about,
// the relay's columns, and a seeded generator of a mixed stream.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// The stations the relay talks about. Both lists are plain text files, one
// callsign per line; blank lines and lines starting with "#" are skipped.
struct cRelayWorld {
  std::vector<std::string> Members;   // the club's members
  std::vector<std::string> Spotters;  // the stations that hear them
};

// Reads a callsign list file. False with Error when it cannot be read.
bool ReadCallList(const std::string& Path, std::vector<std::string>& Calls, std::string& Error);

// One spot line in the relay's columns. Fields too long for their columns
// make the line longer than 75 characters, as on the real relay.
std::string FormatSpotLine(std::string_view Spotter, double Frequency, std::string_view Call,
                           std::string_view Mode, int Signal, int Wpm, std::string_view Type,
                           std::string_view Zulu);

// Makes a mixed stream of spot lines from a world: members on the club's
// calling frequencies and off them, other stations, other modes, beacons,
// the special-event station "Q5Z" with its suffixes, and a share of
// malformed lines. The same seed gives the same lines.
// How much of the stream names a member, and how much the special-event
// station; the rest are other stations, other modes and beacons. The
// defaults make a dense feed for tests and benchmarks; on an evening on the
// air members stand in fewer than one line in a hundred.
struct cSpotMix {
  double MemberShare = 0.5;
  double Q5zShare = 0.05;
};

class cSpotGenerator {
 public:
  cSpotGenerator(const cRelayWorld& World, uint64_t Seed, double BadShare = 0.05,
                 cSpotMix Mix = {});
  // The next line, without its CR LF. Now (seconds since the epoch) gives
  // the time in the line.
  std::string Next(double Now);

 private:
  size_t Pick(size_t Count);
  double Uniform();
  std::string Malformed(std::string Good);

  std::vector<std::string> Members, Spotters, Others;
  double BadShare;
  cSpotMix Mix;
  std::mt19937_64 Random;
};
