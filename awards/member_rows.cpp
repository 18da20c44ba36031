// The members' rows of the tally, made on two cores.

#include "awards/member_rows.h"

#include "awards/prefetch.h"
#include "awards/two_cores.h"
#include "base/text.h"

// The rows of every record of the call index, by its number there (a
// contact reads the row of its member's main record, cCallIndex::cEntry::
// MainNumber), for the day that starts at Today: a date counts once in force
// by then.
// A club of fewer records has its rows made on one thread: they are over in
// well under a millisecond, against which a second thread's start and
// hand-over would weigh. (Set by judgement; the benchmarks' club is larger.)
constexpr size_t TwoCoresFromMembers = 4096;

std::vector<cMemberRow> MakeMemberRows(const cCallIndex& Index, std::string_view Today,
                                       const std::string& MyMemberNumber) {
  std::vector<cMemberRow> Members(Index.MainCount());
  // A date in force by the start of today, else none (InForce).
  auto InForceDate = [&](std::string_view Date) { return InForce(Date, Today); };
  // The records lie anywhere in memory: they are read one after the
  // other, each fetched a little ahead. Each row is its own: the two
  // halves are made on two cores.
  OnTwoCores(Members.size(), TwoCoresFromMembers, [&](size_t From, size_t To) {
    for (size_t N = From; N < To; ++N) {
      if (N + PrefetchAhead < To) {
        const MemberEntry* Next = Index.MainEntry(static_cast<uint32_t>(N + PrefetchAhead)).Entry;
        for (const cShortText* Field : {&Next->plain_number, &Next->join_date, &Next->c_date,
                                         &Next->t_date, &Next->s_date})
          __builtin_prefetch(Field);
      }
      const MemberEntry& Main = *Index.MainEntry(static_cast<uint32_t>(N)).Entry;
      cMemberRow& M = Members[N];
      M.SetDate(cMemberRow::Join, InForceDate(Main.join_date));
      M.SetDate(cMemberRow::C, InForceDate(Main.c_date));
      M.SetDate(cMemberRow::T, InForceDate(Main.t_date));
      M.SetDate(cMemberRow::S, InForceDate(Main.s_date));
      M.Mine = Main.plain_number == MyMemberNumber;
      M.HasNumber = ParseWholeNumber(Main.plain_number, M.Number);
    }
  });
  return Members;
}
