/*
 * Checks how logged contacts become award tables, first through static helpers of cQSO that need
 * no club data, then through whole tallies. A fixture test puts members in Club.Members, gives log
 * records to Tally or Load, and reads the tables of the cQSO it gets back. Club, Clock and
 * Ctx.Settings are shared by the steps of one test, so each change must come before the call meant
 * to see it. Dates are digit text throughout, and many cases turn on how texts of unequal length
 * compare.
 */
#include <algorithm>
#include <functional>

#include "testing/awards_fixture.h"

namespace {

// The member numbers of a C, T or S table, sorted.
std::vector<std::string> Keys(const std::vector<AwardContact>& Table) {
  // Duplicates are kept, so a member entered twice in a table makes a comparison with the expected
  // list fail. The order is that of text, not of numbers: "1000" comes before "11", and "12a"
  // before "25".
  std::vector<std::string> K;
  for (const AwardContact& Entry : Table) K.push_back(Entry.TheirMemberNumber.str());
  std::sort(K.begin(), K.end());
  return K;
}

// How often member Number is in a C, T or S table.
size_t Count(const std::vector<AwardContact>& Table, std::string_view Number) {
  // Gives 0 for a missing member without failing the test, unlike At, so it also serves cases that
  // expect no entry.
  return static_cast<size_t>(std::count_if(Table.begin(), Table.end(), [&](const AwardContact& A) {
    return A.TheirMemberNumber == Number;
  }));
}

// The entry of member Number in a C, T or S table; an empty one, and a
// failure, when it is not there.
AwardContact At(const std::vector<AwardContact>& Table, std::string_view Number) {
  // Returns a copy of the first match. Use Count or Keys where a second entry for the same number
  // would matter.
  for (const AwardContact& A : Table)
    if (A.TheirMemberNumber == Number) return A;
  // This failure does not end the test: the caller goes on with the empty entry, and its own
  // comparisons then fail too.
  ADD_FAILURE() << "no entry for " << Number;
  return {};
}

// Code goes into the record as given, so a test can log lower case or trailing text on purpose.
std::string State(const std::string& Code) { return Field("STATE", Code); }

// A part behind a slash wins over the one before it if it has a prefix: "N0CALL/VE3" gives VE3,
// while the "4" of "N0CALL/4" has none and N0 stays. All digits of the number are kept (N10), as
// is lower case, and text without a prefix gives an empty result.
TEST(Prefix_RegEx, TakesThePrefixAtTheFirstSlashPartThatHasOne) {
  struct {
    const char* CallSign;
    const char* Prefix;
  } Cases[] = {
      {"N0CALL", "N0"},          {"2E0CALL", "2E0"},       {"3DA0CALL", "3DA0"},
      {"N10CALL", "N10"},        {"VE3/N0CALL", "N0"},     {"N0CALL/VE3", "VE3"},
      {"N0CALL/4", "N0"},        {"N0CALL/P", "N0"},       {"VE3/N0CALL/P", "N0"},
      {"n0call", "n0"},          {"N0CALL/", "N0"},        {"/", ""},
      {"", ""},                  {"CALL", ""},             {"1234", ""},
      {"KH6/W1AW/MM", "W1"},     {"W1AW/KH6/7", "KH6"},
  };
  for (const auto& C : Cases) EXPECT_EQ(cQSO::Prefix_RegEx(C.CallSign), C.Prefix) << C.CallSign;
}

// The level worked towards is Total / step + 1, and what is missing is that level times the step,
// less Total. For C at 250 with a step of 100 that is level 3 and 300 - 250 = 50. A total exactly
// on a level already works towards the next: 100 gives level 2 with 100 missing.
TEST(CalculateNumerics, GivesWhatIsMissingAndTheLevelWorkedTowards) {
  const std::map<std::string, long long> Levels = {{"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
  struct {
    const char* Class;
    long long Total, Remaining, X;
  } Cases[] = {
      {"C", 0, 100, 1},  {"C", 100, 100, 2},       {"C", 250, 50, 3},
      {"T", 120, 30, 3}, {"S", 0, 200, 1},         {"P", 1000000, 500000, 3},
      {"C", 99, 1, 1},   {"P", 499999, 1, 1},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(cQSO::CalculateNumerics(Levels, C.Class, C.Total),
              std::make_pair(C.Remaining, C.X))
        << C.Class << " " << C.Total;
  // Without Levels the club's increments apply.
  EXPECT_EQ(cQSO::CalculateNumerics({}, "T", 120), std::make_pair(30LL, 3LL));
}

// The contact may equal any of the dates but not precede one, and an empty member or user date
// rules it out. An eligibility date that is not set is no condition. The comparison is of text, so
// "202001010000" is before "20200101000000", being a shorter beginning of it.
TEST(Good, NeedsBothDatesAndIsNotBeforeAnyOfThem) {
  struct {
    const char *Qso, *Member, *Mine;
    std::optional<std::string_view> Eligible;
    bool Expected;
  } Cases[] = {
      {"20200101000000", "20190101000000", "20180101000000", {}, true},
      {"20200101000000", "", "20180101000000", {}, false},
      {"20200101000000", "20190101000000", "", {}, false},
      {"20200101000000", "20200101000000", "20200101000000", {}, true},
      {"202001010000", "20200101000000", "20180101000000", {}, false},
      {"20200101000000", "20190101000000", "20180101000000", "20200101000001", false},
      {"20200101000000", "20190101000000", "20180101000000", "20200101000000", true},
      {"20200101000000", "20190101000000", "20210101000000", {}, false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(cQSO::Good(C.Qso, C.Member, C.Mine, C.Eligible), C.Expected)
        << C.Qso << " " << C.Member << " " << C.Mine;
}

using TallyTest = cAwardsTest;

// The same minute is logged without and with seconds. "202001050000" sorts before the join date
// "20200105000000" and is left out; with "000000" the two texts are equal, which counts.
TEST_F(TallyTest, JoiningSecondCountsOnlyWithSeconds) {
  AddMember({"W1AA", "11", "Al", "MA", "20200105000000"});
  EXPECT_TRUE(Tally({Contact("W1AA", "20200105", "0000")}).ContactsForC.empty());
  cQSO& Q = Tally({Contact("W1AA", "20200105", "000000")});
  ASSERT_EQ(Keys(Q.ContactsForC), std::vector<std::string>{"11"});
  EXPECT_EQ(At(Q.ContactsForC, "11").QsoDate, "20200105000000");
}

// The club's files hold 14-digit dates; a member date of another length
// still compares with the contact's date as text.
TEST_F(TallyTest, MemberDatesOfAnyLengthCompareAsText) {
  // No row states its result, as the loop takes it from cQSO::Good. Joining at "2020010500000012"
  // and working at "20200105000000123" counts, since the shorter text sorts first; the contact
  // "2020010500000012" against the join date "20200105000000123" does not, for the same reason.
  struct {
    const char *Join, *Time;  // the contacts are on 2020-01-05
  } Cases[] = {
      {"20200105000000", "000000"},    {"20200105000000", "0000"},
      {"202001050000", "0000"},        {"202001050000", "000000"},
      {"20200105000000123", "000000"}, {"20200105000000123", "000000122"},
      {"20200105000000123", "000000123"}, {"20200105000000123", "000000124"},
      {"2020010500000012", "000000123"},  {"20200105000000123", "00000012"},
  };
  AddMember({"W1AA", "11", "Al", "MA", "20000101000000"});
  for (const auto& C : Cases) {
    // Changes the one member in place, so each row differs from the last only in its join date and
    // contact time.
    Club.Members.at("W1AA").join_date = C.Join;
    cQSO& Q = Tally({Contact("W1AA", "20200105", C.Time)});
    const std::string Date = std::string("20200105") + C.Time;
    // Holds the tally to the same answer as Good, so a faster comparison inside the tally may not
    // treat odd lengths differently.
    EXPECT_EQ(Count(Q.ContactsForC, "11") == 1, cQSO::Good(Date, C.Join, Q.MyJoin_Date))
        << C.Join << " " << Date;
  }
}

// Each award from the second before its eligibility date to that second.
TEST_F(TallyTest, FixedEligibilityDates) {
  // The members' and users' own dates in these rows all lie before the award's date, so that date
  // alone decides. Each row counts only its own table, because the same contact may well enter
  // others.
  struct {
    const char* Award;
    cMember Them;
    std::function<void(MemberEntry&)> Me;
    std::string Date;  // the first second that counts
    std::function<size_t(const cQSO&)> Count;
  } Cases[] = {
      {"T", {"W1AA", "11", "Al", "MA", "20000101000000", "20050101000000"},
       [](MemberEntry& E) { E.c_date = "20050101000000"; }, "20070301000000",
       [](const cQSO& Q) { return Q.ContactsForT.size(); }},
      {"S", {"W1AA", "11", "Al", "MA", "20000101000000", "20050101000000", "20060101000000"},
       [](MemberEntry& E) { E.tx8_date = "20060101000000"; }, "20130801000000",
       [](const cQSO& Q) { return Q.ContactsForS.size(); }},
      {"P", {"W1AA", "11"}, [](MemberEntry&) {}, "20130101000000",
       [](const cQSO& Q) { return Q.ContactsForP.size(); }},
      {"WAS-C", {"W1AA", "11", "Al", "TX", "20000101000000", "20050101000000"},
       [](MemberEntry&) {}, "20110612000000",
       [](const cQSO& Q) { return Q.ContactsForWAS_C.size(); }},
      {"WAS-T", {"W1AA", "11", "Al", "TX", "20000101000000", "", "20050101000000"},
       [](MemberEntry&) {}, "20160201000000",
       [](const cQSO& Q) { return Q.ContactsForWAS_T.size(); }},
      {"WAS-S", {"W1AA", "11", "Al", "TX", "20000101000000", "", "", "", "20050101000000"},
       [](MemberEntry&) {}, "20160201000000",
       [](const cQSO& Q) { return Q.ContactsForWAS_S.size(); }},
  };
  for (const auto& C : Cases) {
    // Also removes the user, who is added anew below so that no award date set by an earlier row
    // carries over.
    Club.Members.clear();
    AddMember({"K1ME", "1000"});
    // Must follow the AddMember of K1ME, since at() throws for a key that is not in the map.
    C.Me(Club.Members.at("K1ME"));
    AddMember(C.Them);
    // The second before: 23:59:59 on the day before the date.
    std::string Day = C.Date.substr(0, 8);
    // For 20130101000000 this gives 20121231235959, which is then cut after eight digits into the
    // date 20121231 and the time 235959.
    cFastDateTime Before = cFastDateTime(C.Date).Plus(0, 0, 0, -1);
    cQSO& Early = Tally({Contact("W1AA", Before.Text().substr(0, 8), Before.Text().substr(8),
                                 State("TX"))});
    EXPECT_EQ(C.Count(Early), 0u) << C.Award << " before " << C.Date;
    cQSO& OnTime = Tally({Contact("W1AA", Day, "000000", State("TX"))});
    EXPECT_EQ(C.Count(OnTime), 1u) << C.Award << " at " << C.Date;
  }
}

// The contact is later than every date here, so only the user's own record can keep it out: a
// t_date alone is not enough, and adding tx8_date lets it in.
TEST_F(TallyTest, SenatorIsMeasuredByTheUsersTx8Date) {
  AddMember({"W1AA", "11", "Al", "MA", "20000101000000", "20010101000000", "20020101000000"});
  Club.Members.at("K1ME").t_date = "20100101000000";
  EXPECT_TRUE(Tally({Contact("W1AA", "20200101", "1200")}).ContactsForS.empty());
  Club.Members.at("K1ME").tx8_date = "20150101000000";
  EXPECT_EQ(Tally({Contact("W1AA", "20200101", "1200")}).ContactsForS.size(), 1u);
}

TEST_F(TallyTest, WasLooksAtTheUsersJoinDateOnlyWhenThereIsOne) {
  AddMember({"W1AA", "11", "Al", "TX", "20000101000000", "20010101000000"});
  // The contact of 2014 is before this date, which keeps it out of WAS but not out of WAS-C.
  Club.Members.at("K1ME").join_date = "20150101000000";
  cQSO& Late = Tally({Contact("W1AA", "20140101", "1200", State("TX"))});
  EXPECT_TRUE(Late.ContactsForWAS.empty());
  EXPECT_EQ(Keys(Late.ContactsForWAS_C), std::vector<std::string>{"TX"});  // no user date here

  // Good refuses an empty user date, so WAS has to leave the check out when there is no join date,
  // instead of passing the empty text on.
  Club.Members.at("K1ME").join_date = "";
  cQSO& NoJoin = Tally({Contact("W1AA", "20140101", "1200", State("TX"))});
  EXPECT_EQ(Keys(NoJoin.ContactsForWAS), std::vector<std::string>{"TX"});
  EXPECT_TRUE(NoJoin.ContactsForC.empty());  // C needs the user's join date
}

// Lower case, text after the code, a code that is no US state and a missing field each count for
// nothing. The contact without a state shows that the member's own "CA" is not used in its place.
TEST_F(TallyTest, WasCountsTheLoggedStateExactly) {
  AddMember({"W1AA", "11", "Al", "CA"});
  cQSO& Q = Tally({Contact("W1AA", "20200101", "1200", State("tx")),
                   Contact("W1AA", "20200102", "1200", State("UT // Utah")),
                   Contact("W1AA", "20200103", "1200", State("ON")),
                   Contact("W1AA", "20200104", "1200"),
                   Contact("W1AA", "20200105", "1200", State("NY"))});
  EXPECT_EQ(Keys(Q.ContactsForWAS), std::vector<std::string>{"NY"});
}

// The log is out of order on purpose: first means earliest by date, not by place in the log.
// W1AB's later contact with NY does not replace W1AA's, as WAS keeps one contact per state whoever
// the member is.
TEST_F(TallyTest, FirstContactStays) {
  AddMember({"W1AA", "11", "Al"});
  AddMember({"W1AB", "12", "Bo"});
  cQSO& Q = Tally({Contact("W1AA", "20200301", "1200", State("NY")),
                   Contact("W1AA", "20200101", "1200", State("NY")),
                   Contact("W1AB", "20200201", "1200", State("NY"))});
  EXPECT_EQ(At(Q.ContactsForC, "11").QsoDate, "202001011200");
  EXPECT_EQ(Q.ContactsForWAS.at("NY").QsoDate, "202001011200");
  EXPECT_EQ(Q.ContactsForWAS.at("NY").QsoCallSign, "W1AA");
}

TEST_F(TallyTest, ResolvesCallsignsAndSkipsTheClubAndSpecialEventCalls) {
  // The list at the end holds the member's other callsigns; the empty texts before it are award
  // dates not yet reached.
  AddMember({"W1AA", "11", "Al", "NY", "20000101000000", "", "", "", "", {"KH6AA"}});
  AddMember({"Q9VRA", "1", "Club"});
  AddMember({"W1AB", "12", "Bo"});
  cQSO& Q = Tally({Contact("KH6AA/P", "20200101", "1200", State("NY")),
                   Contact("Q9VRA", "20200101", "1201"),
                   Contact("W9ZZZ", "20200101", "1202"),
                   Contact("Q5Z", "20200101", "1203"),
                   Contact("w1ab", "20200101", "1204")});
  // KH6AA/P is found by dropping its suffix and going to the main callsign. Q9VRA is left out
  // although it is in the club data, W9ZZZ is unknown there, and w1ab shows that a callsign in
  // lower case finds no member.
  EXPECT_EQ(Keys(Q.ContactsForC), std::vector<std::string>{"11"});
  EXPECT_EQ(At(Q.ContactsForC, "11").MainCallSign, "W1AA");      // the main callsign
  EXPECT_EQ(Q.ContactsForWAS.at("NY").QsoCallSign, "KH6AA");    // the callsign worked
  // Only the bare callsign is passed over: with a suffix it is resolved like any other and counts
  // as member 1.
  EXPECT_EQ(Count(Tally({Contact("Q9VRA/P", "20200101", "1200")}).ContactsForC, "1"), 1u);
}

TEST_F(TallyTest, MemberDatesInTheFutureDoNotCount) {
  Club.Members.at("K1ME").c_date = "20100101000000";
  AddMember({"W1AA", "11", "Al", "MA", "20000101000000", "20240316000000"});
  EXPECT_TRUE(Tally({Contact("W1AA", "20240315", "1100")}).ContactsForT.empty());
  // The clock now stands exactly at the member's date, which is enough for it to be in force.
  Clock.Set(UtcSeconds(2024, 3, 16));
  EXPECT_EQ(Tally({Contact("W1AA", "20240316", "1100")}).ContactsForT.size(), 1u);
}

// A tally made again on a later day sees the dates in force by then.
TEST_F(TallyTest, MemberDatesComeIntoForceWhenTheDayTurns) {
  Club.Members.at("K1ME").c_date = "20100101000000";
  AddMember({"W1AA", "11", "Al", "MA", "20000101000000", "20240316000000"});
  // This contact is already later than the member's C date, so the clock alone keeps it out of T.
  // The same object then tallies again without loading the log anew, so member dates must be
  // judged in each tally.
  cQSO& Q = Tally({Contact("W1AA", "20240316", "1100")});
  EXPECT_TRUE(Q.ContactsForT.empty());
  Clock.Set(UtcSeconds(2024, 3, 16));
  Q.GetGoalQSOs();
  EXPECT_EQ(Keys(Q.ContactsForT), std::vector<std::string>{"11"});
}

TEST_F(TallyTest, UsersOwnDatesAreTakenOnceAtConstruction) {
  Club.Members.at("K1ME").c_date = "20240316000000";
  cQSO& Q = Load({});
  EXPECT_EQ(Q.MyC_Date, "");
  EXPECT_EQ(Q.MyJoin_Date, "20100101000000");
  EXPECT_EQ(Q.MyMemberNumber, "1000");
  Clock.Set(UtcSeconds(2024, 3, 17));
  // The user's C date has passed by now, yet a refresh leaves it empty: unlike the members' dates,
  // it is not judged again for an existing object.
  Q.Refresh();
  EXPECT_EQ(Q.MyC_Date, "");
}

TEST_F(TallyTest, PrefixKeepsTheHighestNumberAtItsFirstContact) {
  Club.Members.at("K1ME").plain_number = "1000";
  AddMember({"K1ME", "1000", "Me", "MA", "20100101000000", "", "", "", "", {"N7ME"}});
  AddMember({"W1AA", "11", "Al"});
  AddMember({"W1AB", "25", "Bo"});
  AddMember({"K2XX", "30", "Cy", "MA", "20000101000000", "", "", "", "", {"K2YY"}});
  AddMember({"K3AA", "12a", "Di"});
  AddMember({"XYZ", "40", "Ed"});
  cQSO& Q = Tally({Contact("W1AB", "20150101", "1200"), Contact("W1AA", "20140101", "1200"),
                   Contact("W1AB", "20160101", "1200"), Contact("K2XX", "20150101", "1200"),
                   Contact("K2YY", "20160101", "1200"), Contact("N7ME", "20150101", "1200"),
                   Contact("K3AA", "20150101", "1200"), Contact("XYZ", "20150101", "1200")});
  // N7 is missing because N7ME is the user's own callsign, K3 because "12a" is no whole number,
  // and XYZ has no prefix to file it under.
  EXPECT_EQ(Keys(Q.ContactsForP), (std::vector<std::string>{"K2", "W1"}));
  EXPECT_EQ(Q.ContactsForP.at("W1").iMemberNumber, 25);
  // Member 25 was worked again in 2016; an equal number does not replace the earlier contact, only
  // a higher one does.
  EXPECT_EQ(Q.ContactsForP.at("W1").QsoDate, "201501011200");
  EXPECT_EQ(Q.ContactsForP.at("W1").FirstName, "Bo");
  EXPECT_EQ(Q.ContactsForP.at("K2").iMemberNumber, 30);
  EXPECT_EQ(Q.ContactsForP.at("K2").QsoDate, "201501011200");
  // The points are the sum of the numbers kept, 25 for W1 and 30 for K2; the 11 that 25 displaced
  // adds nothing.
  EXPECT_EQ(Q.CalcPrefixPoints(), 55);
  // The user's other callsign, a number that is no whole number and a
  // callsign without a prefix all count for C all the same.
  EXPECT_EQ(Keys(Q.ContactsForC), (std::vector<std::string>{"1000", "11", "12a", "25", "30", "40"}));
}

TEST_F(TallyTest, SpecialEventStationsByBand) {
  // The table is filled only while Q5Z is among the goals, as the end of the test shows with the
  // same log.
  Ctx.Settings.GOALS = {"C", "Q5Z"};
  AddMember({"W1AA", "11"});
  AddMember({"W1AB", "12"});
  const std::vector<std::string> Log = {
      Contact("W1AA/P", "20240115", "1200", Freq("7.030") + Field("COMMENT", "Q5Z/3 tu")),
      Contact("W1AB", "20240116", "1200", Freq("7.040") + Field("COMMENT", "q5z-3")),
      Contact("W1AA", "20240115", "1201", Freq("14.050") + Field("COMMENT", "Q5Z/10")),
      Contact("W1AA", "20240115", "1202", Freq("21.050") + Field("COMMENT", "via Q5Z-kh6!")),
      Contact("W1AA", "20240115", "1203", Freq("14.050") + Field("COMMENT", "Q5Z/ 4")),
      Contact("W1AA", "20240115", "1204", Field("COMMENT", "Q5Z/5")),
      Contact("W1AA", "20240115", "1205", Freq("5.357") + Field("COMMENT", "Q5Z/6")),
      Contact("W1AA", "20240102", "0000", Freq("7.030") + Field("COMMENT", "Q5Z/7")),
      Contact("W1AB", "20240102", "000000", Freq("7.030") + Field("COMMENT", "Q5Z/8")),
      Contact("W1AA", "20240131", "2359", Freq("7.030") + Field("COMMENT", "Q5Z/9")),
      Contact("W1AA", "20240201", "000000", Freq("7.030") + Field("COMMENT", "Q5Z/NA")),
      Contact("W1AA", "20230115", "1200", Freq("7.030") + Field("COMMENT", "Q5Z/SA")),
  };
  cQSO& Q = Tally(Log);
  // One suffix digit is read, so "Q5Z/10" is station 1, while a space after the slash gives none.
  // A contact without a frequency or on 5.357 is left out. The days run from 2 to 31 January:
  // "0000" on the 2nd is too early as text, "000000" is not. On one band the later contact stays,
  // so W1AB replaces W1AA for station 3.
  const std::map<std::string, std::map<int, std::string>> Expected = {
      {"3", {{40, "W1AB"}}},   {"1", {{20, "W1AA"}}}, {"KH6", {{15, "W1AA"}}},
      {"8", {{40, "W1AB"}}},   {"9", {{40, "W1AA"}}},
  };
  EXPECT_EQ(Q.ContactsForQ5Z, Expected);

  Ctx.Settings.GOALS = {"C"};
  EXPECT_TRUE(Tally(Log).ContactsForQ5Z.empty());
}

TEST_F(TallyTest, ContactsIndexedByMemberNumber) {
  AddMember({"W1AA", "11", "Al", "MA", "20000101000000", "", "", "", "", {"W1AA/7", "K7AA"}});
  cQSO& Q = Load({Contact("K7AA", "20200301", "1200"), Contact("W1AA", "20200101", "1200"),
                  Contact("Q5Z", "20200101", "1200"), Contact("W9ZZZ", "20200101", "1200"),
                  Contact("Q9VRA", "20200101", "1200")});
  ASSERT_EQ(Keys(Q.QSOsByMemberNumber), std::vector<std::string>{"11"});
  // Both callsigns lead to number 11, and the dates come out in order although the log has the
  // later one first.
  EXPECT_EQ(Q.QSOsByMemberNumber.at("11"),
            (std::vector<std::string>{"202001011200", "202003011200"}));
  EXPECT_EQ(Q.QSOs.size(), 5u);
  // Reading again has to replace the contacts and the index; appending would give 4 dates and 10
  // contacts.
  Q.ReadQSOs();
  EXPECT_EQ(Q.QSOsByMemberNumber.at("11").size(), 2u);
  EXPECT_EQ(Q.QSOs.size(), 5u);
}

// Two records sharing a number under different main callsigns, and a
// record whose number differs from its main callsign's: each list still
// holds its dates in order, and the first contact per number stays.
TEST_F(TallyTest, IndexAndTalliesWhenTheClubDataDisagrees) {
  AddMember({"W1AA", "11", "Al", "MA", "20000101000000", "", "", "", "", {"K7AA"}});
  AddMember({"W2OLD", "11", "Al"});
  // A copy of W1AA's record, so all but the number still points to W1AA.
  MemberEntry Odd = Club.Members.at("W1AA");
  Odd.plain_number = "12";
  Club.Members["K5ODD"] = Odd;
  cQSO& Q = Tally({Contact("W1AA", "20200101", "1200"), Contact("W2OLD", "20200201", "1200"),
                   Contact("K7AA", "20200301", "1200"), Contact("W2OLD", "20200401", "1200"),
                   Contact("K5ODD", "20200501", "1200"), Contact("W1AA", "20200601", "1200")});
  EXPECT_EQ(Q.QSOsByMemberNumber.at("11"),
            (std::vector<std::string>{"202001011200", "202002011200", "202003011200",
                                      "202004011200", "202006011200"}));
  // The index goes by the number in the record found for the callsign, whereas C below gets no
  // entry for 12.
  EXPECT_EQ(Q.QSOsByMemberNumber.at("12"), std::vector<std::string>{"202005011200"});
  EXPECT_EQ(Keys(Q.ContactsForC), std::vector<std::string>{"11"});
  EXPECT_EQ(At(Q.ContactsForC, "11").QsoDate, "202001011200");
  EXPECT_EQ(At(Q.ContactsForC, "11").MainCallSign, "W1AA");
}

TEST_F(TallyTest, ContactsAddedByHandAreTallied) {
  AddMember({"W1AA", "11"});
  AddMember({"W1AB", "12"});
  cQSO& Q = Load({Contact("W1AA", "20200101", "1200")});
  // Goes straight into the list, past the reading of the log. GetGoalQSOs must therefore work from
  // QSOs as it stands at the call, not from what was loaded.
  Q.QSOs.push_back({"202002011200", "W1AB", {}, {}, ""});
  Q.GetGoalQSOs();
  EXPECT_EQ(Keys(Q.ContactsForC), (std::vector<std::string>{"11", "12"}));
}

}  // namespace
