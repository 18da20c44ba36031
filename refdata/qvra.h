#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct cContext;

// One member's record. Every callsign of a member is a key of Members with a
// record of its own holding the same contents.
struct MemberEntry {
  std::string name;
  std::string plain_number;  // digits, compared as text
  std::string spc;           // location code; the state for US members
  std::string join_date;     // dates: YYYYMMDD000000 or ""
  std::string c_date;
  std::string t_date;
  std::string tx8_date;
  std::string s_date;
  std::string main_call;
};

// The club's reference data, downloaded once at start-up and read-only after.
class cQVRA {
 public:
  // Downloads the member data, the three level lists and the five rosters,
  // one after the other, announcing each.
  explicit cQVRA(cContext& Ctx);
  // An empty club, for tests that fill the maps themselves.
  cQVRA() = default;

  // Callsign -> record, for every callsign of every member.
  std::unordered_map<std::string, MemberEntry> Members;
  // Member number -> X factor.
  std::unordered_map<std::string, int> CenturionLevel, TribuneLevel, SenatorLevel;
  // Callsign as written in the roster -> X factor.
  std::unordered_map<std::string, int> WasLevel, WasCLevel, WasTLevel, WasSLevel, PrefixLevel;

  // Any callsign -> a key of Members, "Q5Z", or nothing.
  std::optional<std::string> ExtractCallSign(std::string_view CallSign) const;
  // (member number, award suffix such as "Tx2"); CallSign must be a key.
  std::pair<std::string, std::string> GetFullMemberNumber(const std::string& CallSign) const;
  // The 26-character member-info column; CallSign must be a key.
  std::string BuildMemberInfo(const std::string& CallSign) const;
};
