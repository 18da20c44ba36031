#pragma once

// The award level lists and the operating-award rosters (level_lists.cpp).
// cQVRA has them as its own: cQVRA::ReadLevelList and the rest.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/text.h"
#include "refdata/scan.h"

struct cContext;

// A level list (member number -> X factor) or a roster (callsign as written
// -> X factor).
using cLevelMap = cTextMap<int>;

struct cLevelLists {
  // Announces, downloads and reads one level list (Type "Centurion",
  // "Tribune" or "Senator"; URL the path on the club's site).
  static cLevelMap ReadLevelList(cContext& Ctx, const std::string& Type, const std::string& URL);
  // Reads the text of a level list. FYI lines for awards not yet in force go
  // to Out; Today is the start of the current UTC day (YYYYMMDD000000).
  static cLevelMap ParseLevelList(std::string_view Body, const std::string& Type,
                                  const std::string& Today, std::ostream& Out,
                                  cMalformedLines& Bad);
  // Announces, downloads and reads one roster.
  static cLevelMap ReadRoster(cContext& Ctx, const std::string& Name, const std::string& URL);
  // Reads the text of a roster: the rows after the heading row, first cell
  // the certificate, second the callsign.
  static cLevelMap ParseRoster(std::string_view Body, cMalformedLines& Bad);

  // The X factor of a certificate field: 1 without a space, else the number
  // after the first character of the second part ("12 x3" -> 3). No value
  // when the field does not read that way.
  static std::optional<int> XFactor(std::string_view CertNumber);
};
