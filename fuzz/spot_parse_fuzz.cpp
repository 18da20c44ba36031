// The spot line parser on arbitrary bytes: it never fails, and a spot it
// accepts holds what the line's columns say.
#include <cstdint>
#include <string_view>

#include "RBN/spot_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Line(reinterpret_cast<const char*>(Data), Size);
  eSpotCheck Why = eSpotCheck::Ok;
  std::optional<SpotRecord> Spot = ParseSpot(Line, &Why);
  if (Spot.has_value() != (Why == eSpotCheck::Ok)) __builtin_trap();
  if (!Spot) return 0;
  if (Size != 75 || Line.substr(0, 6) != "DX de ") __builtin_trap();
  if (Spot->Zulu != Line.substr(70, 5) || Spot->Zulu[4] != 'Z') __builtin_trap();
  if (Spot->dB.empty() || Spot->dB.size() > 2) __builtin_trap();
  if (Spot->CallSign.find('/') != std::string::npos) __builtin_trap();
  for (char C : Spot->CallSignSuffix)
    if (C >= 'a' && C <= 'z') __builtin_trap();
  if (!(Spot->fFrequency >= 0) || Spot->WPM < -99 || Spot->WPM > 999) __builtin_trap();
  if (Line.substr(6, 18).find(std::string(Spot->Spotter) + "-#:") != 0) __builtin_trap();
  return 0;
}
