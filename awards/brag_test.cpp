/*
 * Runs the Brag tally over small made-up logs and compares the member numbers it credits. Each
 * test fills the club first, since a contact counts only when it resolves to a member, then
 * tallies the log or loads it and asks for months itself. The month tallied follows from the
 * fixture's clock, so the dates in a log have meaning only beside it.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "testing/awards_fixture.h"

namespace {

using TallyTest = cAwardsTest;

// The clock reads 15 March 2024.
TEST_F(TallyTest, BragCountsTheFirstQualifyingContactOfTheMonth) {
  const std::vector<std::string> Calls = {"W1AA", "W1AB", "W1AC", "W1AD", "W1AE"};
  for (size_t I = 0; I < Calls.size(); ++I) AddMember({Calls[I], std::to_string(20 + I)});
  // Equal to the second to W1AE's contact below: BragTally wants a join date strictly before the
  // contact, so this one is left out.
  Club.Members.at("W1AE").join_date = "20240305000000";
  // W1AA's second contact must not replace the first; W1AB gives no frequency and W1AC a zero one,
  // and BragTally skips both.
  cQSO& Q = Tally({Contact("W1AA", "20240303", "1200", Freq("14.050")),
                   Contact("W1AA", "20240304", "1200", Freq("7.055")),
                   Contact("W1AB", "20240305", "1200"),
                   Contact("W1AC", "20240305", "1200", Freq("0")),
                   Contact("W1AD", "20240305", "1200", Freq("+-7")),
                   Contact("W1AE", "20240305", "000000", Freq("14.050"))});
  ASSERT_EQ(Keys(Q.Brag), std::vector<std::string>{"20"});
  const BragContact& B = Q.Brag.at("20");
  EXPECT_EQ(B.QsoDate, "202403031200");
  EXPECT_EQ(B.MainCallSign, "W1AA");
  // The log's 14.050 is held a thousandfold, as 14050.
  EXPECT_DOUBLE_EQ(B.QsoFreq, 14050);
}

// A contact belongs to the Brag month of its date, from 00:00:00 on the
// first day up to 23:59:59 on the last, whatever the length of the month.
TEST_F(TallyTest, BragMonthEdges) {
  const struct {
    int Year;
    unsigned Month, Day;  // today
    std::vector<std::string> In, Out;  // contacts, "date time"
  } Cases[] = {
      {2024, 3, 15, {"20240301 000000", "20240301 0000", "20240331 235959", "20240331 2359"},
       {"20240229 235959", "20240401 000000", "20240401 0000"}},
      {2024, 4, 30, {"20240401 000000", "20240430 235959"}, {"20240331 235959", "20240501 000000"}},
      {2024, 2, 29, {"20240201 000000", "20240229 235959"}, {"20240131 235959", "20240301 000000"}},
      {2023, 2, 1, {"20230201 000000", "20230228 235959"}, {"20230131 235959", "20230301 000000"}},
      {2023, 12, 31, {"20231201 000000", "20231231 235959"}, {"20231130 235959", "20240101 000000"}},
  };
  // Each contact gets a member of its own, as a second contact of one member would be dropped
  // whatever its date. The numbers run from 100 to 122, all three digits, so their text order is
  // their numeric order.
  int Next = 100;
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Year) + "-" + std::to_string(C.Month));
    // Only the year and month pick the contacts: with the clock at 1 February 2023, one of 28
    // February still counts.
    Clock.Set(UtcSeconds(C.Year, C.Month, C.Day, 12));
    std::vector<std::string> Log, Expected;
    for (const auto* Dates : {&C.In, &C.Out})
      for (const std::string& Moment : *Dates) {
        const std::string Number = std::to_string(Next++);
        AddMember({"W" + Number, Number});
        // 10.120 counts during a sprint as well.
        Log.push_back(Contact("W" + Number, Moment.substr(0, 8), Moment.substr(9), Freq("10.120")));
        if (Dates == &C.In) Expected.push_back(Number);
      }
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Keys(Tally(Log).Brag), Expected);
  }
}

// The weekend sprint of March 2024 runs from Saturday the 9th at 12:00 to
// Sunday the 10th at 23:59:59.
TEST_F(TallyTest, BragDuringASprintCountsOnlyWarcFrequencies) {
  for (const char* Call : {"W1AA", "W1AB", "W1AC", "W1AD"})
    AddMember({Call, std::string("5") + Call[3]});
  // W1AA's contact of the 9th at 13:00 falls in the sprint off the WARC frequencies, so the one of
  // the 20th is taken. W1AB's is in the sprint's last second but on 10.120.
  cQSO& Q = Tally({Contact("W1AA", "20240309", "1300", Freq("14.050")),
                   Contact("W1AB", "20240310", "235959", Freq("10.120")),
                   Contact("W1AC", "20240305", "1200", Freq("14.050")),
                   Contact("W1AD", "20240305", "1200", Freq("10.120")),
                   Contact("W1AA", "20240320", "1200", Freq("14.050"))});
  EXPECT_EQ(Keys(Q.Brag), (std::vector<std::string>{"5A", "5B", "5C", "5D"}));
  EXPECT_EQ(Q.Brag.at("5A").QsoDate, "202403201200");  // the first contact that counts
}

TEST_F(TallyTest, BragMonthsBack) {
  AddMember({"W1AA", "1"});
  AddMember({"W1AB", "2"});
  AddMember({"W1AC", "3"});
  AddMember({"W1AD", "4"});
  cQSO& Q = Load({Contact("W1AA", "20231215", "1200", Freq("14.050")),
                  Contact("W1AB", "20230315", "1200", Freq("14.050")),
                  Contact("W1AC", "20230115", "1200", Freq("14.050")),
                  Contact("W1AD", "20240215", "1200", Freq("14.050"))});
  struct {
    long long Back;
    std::vector<std::string> Members;
  } Cases[] = {{3, {"1"}}, {12, {"2"}}, {14, {"3"}}, {1, {"4"}}, {0, {}}};
  // Counted from March 2024: 3 back gives month 0, which becomes December 2023; 14 back takes off
  // one year and two months, giving January 2023. BragTally clears Brag first, so no row sees the
  // members of the one before.
  for (const auto& C : Cases) {
    Q.GetBragQSOs(C.Back);
    EXPECT_EQ(Keys(Q.Brag), C.Members) << C.Back;
  }
}

TEST_F(TallyTest, BragMonthLinesOldestFirst) {
  AddMember({"W1AA", "1"});
  AddMember({"W1AB", "2"});
  const std::vector<std::string> Log = {Contact("W1AA", "20231215", "1200", Freq("14.050")),
                                        Contact("W1AB", "20240215", "1200", Freq("14.050")),
                                        Contact("W1AB", "20240305", "1200", Freq("14.050"))};
  const std::vector<std::string> Lines = {"Total Brag contacts in Dec 2023: 1",
                                          "Total Brag contacts in Jan 2024: 0",
                                          "Total Brag contacts in Feb 2024: 1"};
  auto BragLines = [&] {
    std::vector<std::string> Found;
    for (const std::string& L : OutputLines())
      if (L.rfind("Total Brag", 0) == 0) Found.push_back(L);
    return Found;
  };
  Ctx.Settings.GOALS = {"C", "BRAG"};
  // A negative count is expected to print the same months as a positive one.
  for (long long Months : {3LL, -3LL}) {
    Ctx.Settings.BRAG_MONTHS = Months;
    cQSO& Q = Tally(Log);
    EXPECT_EQ(BragLines(), Lines) << Months;
    // Brag holds one month at a time, so member 1 of December is not carried into the current
    // month's result.
    EXPECT_EQ(Keys(Q.Brag), std::vector<std::string>{"2"});
  }
  Ctx.Settings.BRAG_MONTHS = 0;
  Tally(Log);
  EXPECT_TRUE(BragLines().empty());

  // Without the BRAG goal only the printing stops; the tally is still made.
  Ctx.Settings.GOALS = {"C"};
  Ctx.Settings.BRAG_MONTHS = 3;
  cQSO& Q = Tally(Log);
  EXPECT_TRUE(BragLines().empty());
  EXPECT_EQ(Keys(Q.Brag), std::vector<std::string>{"2"});
}

}  // namespace
