#pragma once

// What the tally needs of each member, in small read-only rows made once
// per tally from the club's records, and the dates they are compared with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "awards/award_util.h"
#include "awards/call_index.h"
#include "refdata/qvra.h"

// A date text with its key, so that the many comparisons of the tally are
// comparisons of numbers.
struct cKeyedDate {
  std::string_view Text;
  cTextKey Key;
  cKeyedDate() : Key(std::string_view()) {}
  explicit cKeyedDate(std::string_view Text) : Text(Text), Key(Text) {}
  bool empty() const { return Text.empty(); }
  friend bool operator<(const cKeyedDate& A, const cKeyedDate& B) {
    // The keys tell almost always; the texts only past their 16th byte.
    if (A.Key.Hi != B.Key.Hi) return A.Key.Hi < B.Key.Hi;
    if (A.Key.Lo != B.Key.Lo) return A.Key.Lo < B.Key.Lo;
    return cTextKey::Compare(A.Key, A.Text, B.Key, B.Text) < 0;
  }
  friend bool operator>=(const cKeyedDate& A, const cKeyedDate& B) { return !(A < B); }
};

// What the rules need of each member, taken from the club's data once
// rather than at every contact. Tens of thousands are read at random while
// the contacts are gone through: they are kept small, and are only read
// then (what the tally marks per member is kept apart, by each pass).
struct cMemberRow {
  // The member's dates by their index here, each in force today or else
  // left empty.
  enum eDate { Join, C, T, S };
  // The first 16 bytes of each date as keys (cTextKey) and its length: 0
  // for none, LongDate for one longer than 16 bytes (never in the club's
  // files), which is then compared as text.
  static constexpr uint8_t LongDate = 255;
  uint64_t Hi[4] = {}, Lo[4] = {};
  uint8_t Size[4] = {};
  bool Mine = false;       // the user's own member number
  bool HasNumber = false;  // the member number is a whole number, Number
  long long Number = 0;

  void SetDate(eDate D, std::string_view Text) {
    cTextKey Key(Text);
    Hi[D] = Key.Hi;
    Lo[D] = Key.Lo;
    Size[D] = static_cast<uint8_t>(Text.size() > 16 ? LongDate : Text.size());
  }
  bool Has(eDate D) const { return Size[D] != 0; }
  // Whether a contact on Date is not before date D; Of is the contact's
  // entry, whose main record is read only for a long date.
  bool NotBefore(const cKeyedDate& Date, eDate D, const cCallIndex::cEntry* Of) const {
    if (Date.Key.Hi != Hi[D]) return Date.Key.Hi > Hi[D];
    if (Date.Key.Lo != Lo[D]) return Date.Key.Lo > Lo[D];
    if (Size[D] != LongDate) return Date.Key.Size >= Size[D];
    if (Date.Key.Size <= 16) return false;  // a prefix of the longer date
    const MemberEntry& Main = *Of->Main;
    const cShortText* Texts[] = {&Main.join_date, &Main.c_date, &Main.t_date, &Main.s_date};
    return Date.Text >= Texts[D]->view();
  }
};

// The rows of every record of the call index, by its number there (a
// contact reads the row of its member's main record, cCallIndex::cEntry::
// MainNumber), for the day that starts at Today: a date counts once in force
// by then.
std::vector<cMemberRow> MakeMemberRows(const cCallIndex& Index, std::string_view Today,
                                       const std::string& MyMemberNumber);
