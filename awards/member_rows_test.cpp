#include "awards/member_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "refdata/qvra.h"

namespace {

const std::string Today = "20240315000000";

// A club of one member per date, each the main record of its own callsign.
struct cOneClub {
  explicit cOneClub(const std::vector<std::string>& JoinDates) : Club(Clock) {
    for (size_t I = 0; I < JoinDates.size(); ++I) {
      MemberEntry E;
      E.plain_number = std::to_string(I + 1);
      E.main_call = Call(I);
      E.join_date = JoinDates[I];
      E.c_date = JoinDates[I];
      Club.Members[Call(I)] = E;
    }
  }
  static std::string Call(size_t I) { return "W" + std::to_string(I + 1) + "AB"; }

  cFakeClock Clock{1.7e9};
  cQVRA Club;
};

// A member's date read from the row gives the plain text order against any
// contact's date: dates of every length, long ones (past the 16 bytes a key
// holds) included, and ones that are a prefix of another.
TEST(MemberRows, ADateInTheRowComparesAsItsText) {
  const std::vector<std::string> Dates = {
      "20200105000000",       "202001050000",        "20200104235959",
      "20200105000001",       "2020010500000",       "20200105000000.5000",
      "20200105000000.4999",  "20200105000000.5001", "20200105000000.5",
      "20200105000000.50000", "2020010500000012",    "20200105000000123",
  };
  cOneClub One(Dates);
  const cCallIndex Index(One.Club);
  const std::vector<cMemberRow> Rows = MakeMemberRows(Index, Today, "");
  for (size_t M = 0; M < Dates.size(); ++M) {
    const cCallIndex::cEntry* Entry = Index.FindKey(cOneClub::Call(M));
    ASSERT_NE(Entry, nullptr);
    const cMemberRow& Row = Rows[Entry->MainNumber];
    ASSERT_TRUE(Row.Has(cMemberRow::Join));
    for (const std::string& Contact : Dates)
      for (cMemberRow::eDate D : {cMemberRow::Join, cMemberRow::C})
        EXPECT_EQ(Row.NotBefore(cKeyedDate(Contact), D, Entry), Contact >= Dates[M])
            << Contact << " against " << Dates[M];
  }
}

// A date counts from the day it is in force; the member number is read as
// a whole number where it is one, and the user's own is marked.
TEST(MemberRows, DatesInForceByTodayNumbersAndTheUsersOwn) {
  cOneClub One({"20240315000000", "20240315000001", "", "20240101000000"});
  One.Club.Members[cOneClub::Call(3)].plain_number = "4A";
  const cCallIndex Index(One.Club);
  const std::vector<cMemberRow> Rows = MakeMemberRows(Index, Today, "2");
  struct {
    bool InForce, HasNumber, Mine;
    long long Number;
  } Expected[] = {{true, true, false, 1}, {false, true, true, 2}, {false, true, false, 3},
                  {true, false, false, 0}};
  for (size_t M = 0; M < 4; ++M) {
    const cMemberRow& Row = Rows[Index.FindKey(cOneClub::Call(M))->MainNumber];
    EXPECT_EQ(Row.Has(cMemberRow::Join), Expected[M].InForce) << M;
    EXPECT_FALSE(Row.Has(cMemberRow::T)) << M;
    EXPECT_EQ(Row.HasNumber, Expected[M].HasNumber) << M;
    if (Expected[M].HasNumber) {
      EXPECT_EQ(Row.Number, Expected[M].Number) << M;
    }
    EXPECT_EQ(Row.Mine, Expected[M].Mine) << M;
  }
}

}  // namespace
