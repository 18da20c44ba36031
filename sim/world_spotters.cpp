// The RBN spotter stations: where they are, their callsigns and bands.

#include <algorithm>
#include <unordered_set>

#include "sim/callsigns.h"
#include "sim/random.h"
#include "sim/world_generator.h"
#include "sim/world_tables.h"

namespace simgen {

namespace {

// The four-character square moved by whole squares.
std::string MoveSquare(const std::string& Square, int East, int North) {
  int Lon = (Square[0] - 'A') * 10 + (Square[2] - '0') + East;
  int Lat = (Square[1] - 'A') * 10 + (Square[3] - '0') + North;
  Lon = std::clamp(Lon, 0, 179);
  Lat = std::clamp(Lat, 0, 179);
  return std::string{static_cast<char>('A' + Lon / 10), static_cast<char>('A' + Lat / 10),
                     static_cast<char>('0' + Lon % 10), static_cast<char>('0' + Lat % 10)};
}

}  // namespace

// North America for the fields C to F, Europe for I to K, the Pacific
// for P and Q; anywhere for the rest.
std::string cGenerator::SpotterCall(cSimRandom& R, char Field) {
  char Region = Field >= 'C' && Field <= 'F'   ? 'N'
                : Field >= 'I' && Field <= 'K' ? 'E'
                : Field == 'P' || Field == 'Q' ? 'P'
                                               : '?';
  if (Region == 'N' && R.Chance(0.85)) {
    const cState& St = States[R.Weighted(StateWeights)];
    return UsCall(R, St.District, St.Code);
  }
  if (Region == '?' && R.Chance(0.5)) {
    const cState& St = States[R.Weighted(StateWeights)];
    return UsCall(R, St.District, St.Code);
  }
  for (;;) {
    const cDxArea& A = DxAreas[R.Weighted(DxWeights)];
    if (Region == '?' || A.Region == Region) return DxCall(R, A);
  }
}

void cGenerator::MakeSpotters() {
  cSimRandom R(O.Seed, "spotters");
  std::string Home;
  for (size_t I = 0; I < 4; ++I)
    Home += static_cast<char>(I < 2 ? (O.Grid[I] & ~0x20) : O.Grid[I]);
  std::vector<std::string> Centres(std::begin(GridCentres), std::end(GridCentres));
  R.Shuffle(Centres);
  Centres.resize(6);

  std::unordered_set<std::string> Calls;
  const int Count = 280 + static_cast<int>(R.Below(80));
  for (int I = 0; I < Count; ++I) {
    cSimSpotter S;
    double Kind = R.Unit();
    std::string Square;
    if (Kind < 0.07) {
      S.Grid = "XX88LL";  // the page's value for a station without a location
    } else if (Kind < 0.09) {
      S.Grid = R.Pick(BadGrids);
    } else {
      Square = R.Chance(0.18) ? MoveSquare(Home, R.Between(-1, 1), R.Between(-1, 1))
                              : MoveSquare(R.Pick(Centres), R.Between(-1, 1), R.Between(-1, 1));
      double Form = R.Unit();
      if (Form < 0.10) {
        S.Grid = Square;
      } else {
        std::string Sub{static_cast<char>('a' + R.Below(24)),
                        static_cast<char>('a' + R.Below(24))};
        if (Form < 0.25)
          Sub = {static_cast<char>(Sub[0] & ~0x20), static_cast<char>(Sub[1] & ~0x20)};
        S.Grid = Square + Sub;
      }
    }
    // A callsign of the part of the world the station is in.
    for (;;) {
      std::string Call = SpotterCall(R, Square.empty() ? '?' : Square[0]);
      if (R.Chance(0.15)) Call += "-" + std::to_string(R.Between(1, 3));
      if (Calls.insert(Call).second) {
        S.Call = Call;
        break;
      }
    }
    static const int AllBands[] = {160, 80, 40, 30, 20, 17, 15, 12, 10, 6};
    for (int B : AllBands)
      if (R.Chance(B == 40 || B == 20 ? 0.9 : 0.45)) S.Bands.push_back(B);
    if (S.Bands.empty()) S.Bands.push_back(20);
    S.Online24h = R.Chance(0.92);
    W.Spotters.push_back(std::move(S));
  }
  // The page lists the stations heard in the last day first; the others
  // follow and are not read.
  std::stable_partition(W.Spotters.begin(), W.Spotters.end(),
                        [](const cSimSpotter& S) { return S.Online24h; });
  // A station listed twice: the later row carries its new location.
  size_t Online = 0;
  while (Online < W.Spotters.size() && W.Spotters[Online].Online24h) ++Online;
  if (Online > 10) {
    cSimSpotter Again = W.Spotters[R.Below(Online / 2)];
    Again.Grid = MoveSquare(Home, 1, 0) + "mm";
    W.Spotters.insert(W.Spotters.begin() + static_cast<long>(Online), Again);
  }
}

}  // namespace simgen
