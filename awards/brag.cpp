// The monthly Brag tally: the first qualifying contact of each member in a
// month, outside the sprints unless on a WARC club frequency.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "awards/award_util.h"
#include "awards/prefetch.h"
#include "awards/qso.h"
#include "base/console.h"
#include "base/context.h"
#include "base/fastdatetime.h"
#include "base/text.h"
#include "refdata/qvra.h"

namespace {

// The three sprint windows of one month, worked out once for the many
// contacts of that month.
class cSprintMonth {
 public:
  cSprintMonth(int Year, int Month)
      : Windows{cQVRA::WES(Year, Month), cQVRA::QVS(Year, Month), cQVRA::QVSE(Year, Month)} {}
  bool During(std::string_view Moment) const {
    for (const cQVRA::cWindow& W : Windows)
      if (W.first.Text() <= Moment && Moment <= W.second.Text()) return true;
    return false;
  }

 private:
  std::array<cQVRA::cWindow, 3> Windows;
};

}  // namespace

void cQSO::GetBragQSOs(long long PrevMonth, bool Print) {
  BragTally(Resolutions(), PrevMonth, Print);
}

void cQSO::BragTally(const std::vector<cResolved>& Resolved, long long PrevMonth, bool Print) {
  Brag.clear();
  cFastDateTime Now = cFastDateTime::NowGMT(Ctx.Clock);
  long long Year = Now.Year(), Month = Now.Month();
  if (PrevMonth > 0) {
    Year -= PrevMonth / 12;
    Month -= PrevMonth % 12;
    if (Month <= 0) {
      Year -= 1;
      Month += 12;
    }
  }
  BragMonth = Year * 12 + Month - 1;
  // A contact belongs to the month of its date, from its first second to
  // its last: the dates of the month are the ones that begin with its
  // year and month, and they are one run of the sorted list.
  const std::string YearMonth = fmt::format("{:04}{:02}", Year, Month);
  const std::string Today = StartOfTodayGMT(Ctx.Clock);
  std::optional<cSprintMonth> Sprints;
  auto ByDate = [](const QsoRecord& Q, const std::string& D) { return Q.QsoDate < D; };
  size_t From = static_cast<size_t>(
      std::lower_bound(QSOs.begin(), QSOs.end(), YearMonth, ByDate) - QSOs.begin());
  size_t To = From;
  while (To < QSOs.size() && QSOs[To].QsoDate.view().substr(0, YearMonth.size()) == YearMonth)
    ++To;
  // Each contact reads its member's record: the entries are fetched well
  // ahead, the records once their entries are there.
  for (size_t I = From; I < To; ++I) {
    if (I + 2 * PrefetchAhead < To && Resolved[I + 2 * PrefetchAhead])
      __builtin_prefetch(Resolved[I + 2 * PrefetchAhead]);
    if (I + PrefetchAhead < To && Resolved[I + PrefetchAhead]) {
      const MemberEntry* Later = Resolved[I + PrefetchAhead]->Main;
      __builtin_prefetch(&Later->plain_number);
      __builtin_prefetch(&Later->join_date);
    }
    const QsoRecord& Q = QSOs[I];
    if (Is(Q.QsoCallSign, "Q9VRA") || Resolved[I] == nullptr) continue;
    const MemberEntry& Main = *Resolved[I]->Main;
    std::string_view Join = InForce(Main.join_date, Today);
    if (Join.empty() || !(Join < Q.QsoDate)) continue;
    if (!Q.QsoFreq || *Q.QsoFreq == 0) continue;
    if (Brag.count(Main.plain_number.view())) continue;  // the first qualifying contact stays
    bool Counts = cQVRA::IsOnWarcFrequency(*Q.QsoFreq);
    if (!Counts) {
      if (!Sprints) Sprints.emplace(static_cast<int>(Year), static_cast<int>(Month));
      // During a sprint only the WARC club frequencies count.
      Counts = !Sprints->During(Q.QsoDate);
    }
    if (Counts)
      Brag.emplace(Main.plain_number.str(),
                   BragContact{Q.QsoDate, Main.plain_number, Main.main_call, *Q.QsoFreq});
  }

  if (Print && Contains(Ctx.Settings.GOALS, "BRAG"))
    Say(Ctx.Out, fmt::format("Total Brag contacts in {} {:04}: {}",
                             std::string_view(cFastDateTime::MonthNames[Month - 1]).substr(0, 3),
                             Year, Brag.size()));
}
