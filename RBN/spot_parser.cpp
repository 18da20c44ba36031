#include "RBN/spot_parser.h"

#include <cstring>

#include "base/helpers.h"
#include "base/text.h"

namespace {

// Columns First to Last of a line known to reach Last.
inline std::string_view Columns(std::string_view Line, size_t First, size_t Last) {
  return std::string_view(Line.data() + First, Last - First + 1);
}

// "hhmmZ" with a real hour and minute.
bool IsZuluTime(std::string_view T) {
  if (T.size() != 5 || T[4] != 'Z') return false;
  for (size_t I = 0; I < 4; ++I)
    if (!IsDigit(T[I])) return false;
  int Hour = (T[0] - '0') * 10 + (T[1] - '0');
  int Minute = (T[2] - '0') * 10 + (T[3] - '0');
  return Hour <= 23 && Minute <= 59;
}

// Two digits, or a blank and a digit, followed by " dB".
bool IsSignalField(std::string_view F) {
  if (F.size() != 5 || F.substr(2) != " dB" || !IsDigit(F[1])) return false;
  return IsDigit(F[0]) || IsWhite(F[0]);
}

// Digits with an optional sign right before them, blanks around.
bool ReadWholeNumber(std::string_view Text, int& Value) {
  long long Whole = 0;
  if (!ParseWholeNumber(Trim(Text), Whole)) return false;
  Value = static_cast<int>(Whole);  // at most three columns: no overflow
  return true;
}

// Digits with at most one decimal point, at least one digit, blanks around;
// at most 15 characters, so read exactly.
bool ReadDecimal(std::string_view Text, double& Value) {
  Text = Trim(Text);
  return Text.size() <= 15 && ReadExactDecimal(Text, Value);
}

std::optional<SpotRecord> Fail(eSpotCheck* Failed, eSpotCheck Why) {
  if (Failed) *Failed = Why;
  return std::nullopt;
}

}  // namespace

std::optional<SpotRecord> ParseSpot(std::string_view Line, eSpotCheck* Failed) {
  if (Line.size() != 75) return Fail(Failed, eSpotCheck::Length);
  // From here on every column exists.
  const char* L = Line.data();
  if (std::memcmp(L, "DX de ", 6) != 0) return Fail(Failed, eSpotCheck::Prefix);

  // Columns 6-23: the spotter, "-#:" once, blanks and the frequency.
  size_t Mark = 0, Marks = 0;
  const char* Dash = L + 6;
  while ((Dash = static_cast<const char*>(std::memchr(Dash, '-', L + 22 - Dash)))) {
    if (Dash[1] == '#' && Dash[2] == ':' && Marks++ == 0) Mark = static_cast<size_t>(Dash - L);
    ++Dash;
  }
  if (Marks != 1) return Fail(Failed, eSpotCheck::Spotter);
  size_t FrequencyFrom = Mark + 3;
  while (FrequencyFrom < 24 && IsWhite(L[FrequencyFrom])) ++FrequencyFrom;

  std::string_view CallSign = TrimRight(Columns(Line, 26, 34));
  std::string_view Mode = TrimRight(Columns(Line, 41, 46));
  std::string_view Type = TrimRight(Columns(Line, 62, 67));
  std::string_view Zulu = Columns(Line, 70, 74);

  if (Mode != "CW") return Fail(Failed, eSpotCheck::Mode);
  if (Type == "BEACON") return Fail(Failed, eSpotCheck::Beacon);
  if (!IsZuluTime(Zulu)) return Fail(Failed, eSpotCheck::Time);
  if (!IsSignalField(Columns(Line, 47, 51))) return Fail(Failed, eSpotCheck::Signal);
  int Wpm = 0;
  if (!ReadWholeNumber(Columns(Line, 53, 55), Wpm)) return Fail(Failed, eSpotCheck::Speed);
  double Frequency = 0;
  if (!ReadDecimal(Columns(Line, FrequencyFrom, 23), Frequency))
    return Fail(Failed, eSpotCheck::Frequency);

  std::string_view Suffix;
  size_t Slash = CallSign.find('/');
  if (Slash != std::string_view::npos) {
    Suffix = CallSign.substr(Slash + 1);
    CallSign = CallSign.substr(0, Slash);
  }
  std::optional<SpotRecord> Spot(std::in_place);
  Spot->Zulu.assign(Zulu);
  Spot->Spotter.assign(L + 6, Mark - 6);
  Spot->fFrequency = Frequency;
  Spot->CallSign.assign(CallSign);
  if (!Suffix.empty()) Spot->CallSignSuffix = ToUpper(Suffix);
  Spot->dB.assign(Trim(Columns(Line, 47, 48)));
  Spot->WPM = Wpm;
  if (Failed) *Failed = eSpotCheck::Ok;
  return Spot;
}
