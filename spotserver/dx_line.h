#pragma once

#include <string>
#include <string_view>

#include "base/observer.h"

// The lines a logger reads as from a DX cluster, for one reported spot.

// The spot's report in at most Width characters: "CW 17dB 23WPM YOU:C,WAS
// THEY:T friend OFF-QRG!" (the awards without blanks). Where there is no
// room the mode goes first, then the signal, then the speed (a fast
// sender's "28WPM!" stays), then the longer list loses its last awards
// ("YOU:C,T.."), then the ".." marks; what still does not fit is cut.
// ASCII only, no padding.
std::string SpotComment(const cSpotFacts& Spot, size_t Width = 30);

// "DX de K1TTT:     14052.1  W1AW         CW 17dB 23WPM YOU:C,WAS THEY:T 1423Z":
// 75 characters, no line end. The frequency ends in column 24 and the call
// starts in column 27 whatever the other fields hold: from 1 GHz up the
// frequency is written in whole kHz, a call over 12 characters takes its
// extra room from the comment.
std::string DxLine(const cSpotFacts& Spot);
// The same line at the end of To: a feed's lines go into one text without
// a text of their own each.
void AppendDxLine(std::string& To, const cSpotFacts& Spot);

// "3-Jan-2027": the UTC day of the spot's "hhmmZ", taken as the one nearest
// to the wall-clock moment When (a spot of 2359Z seen at 0001Z is of the day
// before). TwoDigitDay gives "03-Jan-2027".
std::string SpotDate(std::string_view Zulu, double When, bool TwoDigitDay = false);

// The CC-Cluster line, without its line end:
// "CC11^14052.1^W1AW^3-Jan-2027^1423Z^YOU:C,WAS THEY:T^K1TTT-#^^^SPOTWATCH^..."
// then the fields of zones, states, prefixes and locators, empty. When is
// the wall-clock moment the spot was reported.
std::string CcLine(const cSpotFacts& Spot, double When);

// The node's name in the prompt and the CC-Cluster lines.
inline constexpr std::string_view NodeName = "SPOTWATCH";
