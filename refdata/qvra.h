#pragma once

// The club's reference data. cQVRA's parts live in:
//   qvra.cpp         the members' file, callsign look-ups, member numbers and
//                    the member-info column
//   level_lists.h    the award level lists and the rosters (cLevelLists)
//   bands.h          the band and frequency rules and the sprint calendar
//                    (cClubBands)
// The downloads themselves go through http.h and saved_copy.h.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fastdatetime.h"
#include "base/short_text.h"
#include "base/text.h"
#include "refdata/bands.h"
#include "refdata/level_lists.h"
#include "refdata/scan.h"

struct cContext;
class cClock;

// One member's record. Every callsign of a member is a key of Members with a
// record of its own holding the same contents. The club has tens of
// thousands of them: the texts are kept in 16 bytes each.
struct MemberEntry {
  cShortText name;
  cShortText plain_number;  // digits, compared as text
  cShortText spc;           // location code; the state for US members
  cShortText join_date;     // dates: YYYYMMDD000000 or ""
  cShortText c_date;
  cShortText t_date;
  cShortText tx8_date;
  cShortText s_date;
  cShortText main_call;
};

// The club's reference data, downloaded once at start-up and read-only after.
class cQVRA : public cClubBands, public cLevelLists {
 public:
  // Downloads the member data, the three level lists and the five rosters,
  // one after the other, announcing each. A file that is missing (404) ends
  // the program with 16.
  explicit cQVRA(cContext& Ctx);
  // An empty club, for tests that fill the maps themselves; award dates are
  // judged against Clock.
  explicit cQVRA(const cClock& Clock);
  // The same, judged against the system clock.
  cQVRA();

  // "Jan" .. "Dec"; the month number is the index plus one. Case-sensitive.
  static const std::array<std::string_view, 12> MonthAbbreviations;

  // Callsign -> record, for every callsign of every member.
  cTextMap<MemberEntry> Members;
  // The keys of Members in the order in which they were first stored.
  std::vector<cShortText> MemberOrder;
  // Member number -> X factor.
  cLevelMap CenturionLevel, TribuneLevel, SenatorLevel;
  // Callsign as written in the roster -> X factor.
  cLevelMap WasLevel, WasCLevel, WasTLevel, WasSLevel, PrefixLevel;

  // Announces, downloads and reads the member data file into Members.
  void ReadQvraData(cContext& Ctx);
  // Reads the text of the member data file into Members. Lines that do not
  // hold 14 fields, a readable date in each date field and a current
  // callsign are skipped and counted.
  cMalformedLines ReadQvraText(std::string_view Body);

  // "1 Mar 2007" -> "20070301000000"; "" -> "". No value when the text is
  // not three parts or the month is unknown.
  static std::optional<std::string> NormalizeQvraDate(std::string_view Date);

  // Any callsign -> a key of Members, "Q5Z", or nothing.
  std::optional<std::string> ExtractCallSign(std::string_view CallSign) const;
  // The same in one look-up, as the stored key and record: nothing when
  // ExtractCallSign gives nothing or "Q5Z".
  using cMember = cTextMap<MemberEntry>::value_type;
  const cMember* FindMember(std::string_view CallSign) const;
  // How a callsign names a member, for any table of callsigns: the
  // punctuation at both ends is dropped; then the whole callsign is looked
  // up, and when it has one or two "/" also the part before the first "/"
  // and then the part after it. Lookup(Key) answers a pointer, null when Key
  // is no callsign of the table. The first answer that is not null is
  // returned, with the part that gave it in Part; otherwise null, with the
  // trimmed callsign in Part when it has no "/".
  template <class tLookup>
  static auto PickCallSignPart(std::string_view CallSign, std::string_view& Part,
                               const tLookup& Lookup) -> decltype(Lookup(CallSign));
  // (member number, award suffix such as "Tx2"); CallSign must be a key.
  std::pair<std::string, std::string> GetFullMemberNumber(const std::string& CallSign) const;
  // The 26-character member-info column; CallSign must be a key. A location
  // code longer than LongestLocation characters is cut, with "...".
  std::string BuildMemberInfo(const std::string& CallSign) const;
  static constexpr size_t LongestLocation = 64;


 private:
  const cMember* ExtractPart(std::string_view CallSign, std::string_view& Part) const;
  const cClock* Clock = nullptr;
  cStartOfToday Today;
};

bool IsCallSignPunctuation(char C);

template <class tLookup>
auto cQVRA::PickCallSignPart(std::string_view CallSign, std::string_view& Part,
                             const tLookup& Lookup) -> decltype(Lookup(CallSign)) {
  while (!CallSign.empty() && IsCallSignPunctuation(CallSign.front())) CallSign.remove_prefix(1);
  while (!CallSign.empty() && IsCallSignPunctuation(CallSign.back())) CallSign.remove_suffix(1);
  Part = {};
  if (CallSign.empty()) return nullptr;
  auto Find = [&](std::string_view Key) {
    auto Found = Lookup(Key);
    if (Found) Part = Key;
    return Found;
  };
  size_t Slash = CallSign.find('/');
  if (Slash == std::string_view::npos) {
    auto Found = Find(CallSign);
    if (!Found) Part = CallSign;
    return Found;
  }
  if (auto Found = Find(CallSign)) return Found;
  std::string_view Prefix = CallSign.substr(0, Slash);
  std::string_view Rest = CallSign.substr(Slash + 1);
  size_t Second = Rest.find('/');
  std::string_view Suffix = Rest.substr(0, Second);
  if (Second != std::string_view::npos && Rest.find('/', Second + 1) != std::string_view::npos)
    return nullptr;  // four parts or more
  if (auto Found = Find(Prefix)) return Found;
  return Find(Suffix);
}
