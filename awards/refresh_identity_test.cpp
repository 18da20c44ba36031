// The log read and tallied the quick way against a plain reading of the
// same log: each record parsed on its own, put in date order with a stable
// sort, resolved with ExtractCallSign and tallied rule by rule into ordered
// maps. A random club and log with the awkward cases mixed in: other and
// portable callsigns, strangers, the club and special-event stations,
// 12- and 14-character dates, equal dates, records out of order, other
// modes, special-event comments.

#include <algorithm>
#include <map>
#include <random>

#include <fmt/format.h>

#include "awards/adif.h"
#include "awards/award_util.h"
#include "base/text.h"
#include "testing/awards_fixture.h"

namespace {

// What the plain tally expects, in ordered maps. The tuples hold their fields in the order that
// the Award, State and Prefix lambdas of the test build theirs, so a change on one side needs the
// same change on the other.
struct cReference {
  std::map<std::string, std::vector<std::string>> Dates;  // member number -> dates
  std::map<std::string, std::tuple<std::string, std::string, std::string>> C, T, S;
  // Indexes 0 to 3 stand for WAS, WAS-C, WAS-T and WAS-S; each tuple is state, date, callsign
  // worked.
  std::map<std::string, std::tuple<std::string, std::string, std::string>> WAS[4];
  std::map<std::string, std::tuple<std::string, long long, std::string>> P;
  std::map<std::string, std::map<int, std::string>> Q5Z;
};

class RefreshIdentity : public cAwardsTest {
 protected:
  // The plain reading and tally of the records, in file order.
  cReference Reference(const std::vector<std::string>& Records) {
    const cSettings& S = Ctx.Settings;
    std::vector<QsoRecord> QSOs;
    for (const std::string& Text : Records)
      for (QsoRecord& Q : ParseAdif(Text).QSOs) QSOs.push_back(std::move(Q));
    // Stable, so contacts of equal date stay in file order. The try_emplace calls below keep the
    // first contact they meet, so this order decides which of two equal dates is kept.
    std::stable_sort(QSOs.begin(), QSOs.end(),
                     [](const QsoRecord& A, const QsoRecord& B) { return A.QsoDate < B.QsoDate; });
    const std::string Today = "20240315000000";
    // A date still to come reads as empty, as if the award were not held: a C date in 2025 gives
    // no T credit.
    auto InForce = [&](std::string_view D) { return D <= Today ? std::string(D) : std::string(); };
    const MemberEntry& Me = Club.Members.at("K1ME");
    const std::string MyJoin = InForce(Me.join_date), MyC = InForce(Me.c_date),
                      MyTX8 = InForce(Me.tx8_date);
    auto Good = [](const std::string& Q, const std::string& M, const std::string& My,
                   const std::string& Eligible) {
      // An empty Eligible sets no limit, since every text compares at or above the empty one. An
      // empty member date or own date rejects the contact.
      return !M.empty() && !My.empty() && Q >= Eligible && Q >= M && Q >= My;
    };
    cReference R;
    for (const QsoRecord& Q : QSOs) {
      std::optional<std::string> Call = Club.ExtractCallSign(Q.QsoCallSign);
      if (!Call || *Call == "Q5Z") continue;
      const MemberEntry& E = Club.Members.at(*Call);
      // Filed under the number of the record worked, and before the club station is skipped: its
      // contacts appear in Dates but in no award table.
      R.Dates[E.plain_number.str()].push_back(Q.QsoDate.str());
      if (Q.QsoCallSign == "Q9VRA" || Q.QsoCallSign == "Q5Z") continue;
      // Award dates and number come from the main record, while the prefix, first name and WAS
      // callsign follow the callsign worked.
      const MemberEntry& Main = Club.Members.at(E.main_call.str());
      const std::string Join = InForce(Main.join_date), C = InForce(Main.c_date),
                        T = InForce(Main.t_date), Sd = InForce(Main.s_date);
      const std::string D = Q.QsoDate.str();
      // The first day counted is 2 January and the last 31 January, as the upper bound is
      // excluded.
      if (D >= "20240102000000" && D < "20240201000000") {
        std::string Lower = Q.QsoComment.str();
        size_t At = Lower.find("Q5Z/");
        std::optional<int> Band = cQVRA::WhichArrlBand(Q.QsoFreq);
        // The one character after the slash is the station: "Q5Z/7 tnx" gives "7". Plain
        // assignment lets a later contact with the same station and band replace the earlier one.
        if (At != std::string::npos && At + 4 < Lower.size() && Band)
          R.Q5Z[Lower.substr(At + 4, 1)][*Band] = *Call;
      }
      // Only this tally leaves out the user's own number. The highest number wins a prefix: 2005
      // replaces 2001, and 2003 afterwards changes nothing. An equal number keeps the earlier
      // contact.
      if (Main.plain_number != Me.plain_number && Good(D, Join, MyJoin, "20130101000000")) {
        std::string Prefix(cQSO::Prefix_RegEx(*Call));
        long long N = std::stoll(Main.plain_number.str());
        auto It = R.P.find(Prefix);
        if (It == R.P.end() || N > std::get<1>(It->second)) R.P[Prefix] = {D, N, E.name.str()};
      }
      const std::string Number = Main.plain_number.str();
      auto Entry = std::make_tuple(D, Number, Main.main_call.str());
      if (Good(D, Join, MyJoin, "")) R.C.try_emplace(Number, Entry);
      if (Good(D, C, MyC, "20070301000000")) R.T.try_emplace(Number, Entry);
      if (Good(D, T, MyTX8, "20130801000000")) R.S.try_emplace(Number, Entry);
      if (!Q.QsoSPC || !Contains(S.US_STATES, *Q.QsoSPC)) continue;
      const std::string Spc = Q.QsoSPC->str();
      auto State = std::make_tuple(Spc, D, *Call);
      // The user's own date matters only for plain WAS; the other three ask only for the member's
      // award date and a fixed starting date.
      if (!Join.empty() && D >= Join && D >= MyJoin) R.WAS[0].try_emplace(Spc, State);
      if (D >= "20110612000000" && !C.empty() && D >= C) R.WAS[1].try_emplace(Spc, State);
      if (D >= "20160201000000" && !T.empty() && D >= T) R.WAS[2].try_emplace(Spc, State);
      if (D >= "20160201000000" && !Sd.empty() && D >= Sd) R.WAS[3].try_emplace(Spc, State);
    }
    return R;
  }
};

// Copies a table into a std::map, so that the comparison doesn't depend on its iteration order.
// The call inside decltype is never evaluated, so an empty table is fine.
template <class Map, class Make>
auto Ordered(const Map& M, Make F) {
  std::map<std::string, decltype(F(M.begin()->second))> Out;
  for (const auto& [Key, Value] : M) Out.emplace(Key, F(Value));
  return Out;
}

// A C, T or S table by member number; each number must be there once.
template <class Make>
auto Ordered(const std::vector<AwardContact>& Table, Make F) {
  std::map<std::string, decltype(F(Table.front()))> Out;
  for (const AwardContact& A : Table)
    EXPECT_TRUE(Out.emplace(A.TheirMemberNumber.str(), F(A)).second) << A.TheirMemberNumber.str();
  return Out;
}

TEST_F(RefreshIdentity, QuickTallyMatchesPlainReadingOnARandomLog) {
  // A fixed seed, so that a failure comes back when the same build runs again.
  std::mt19937 Random(20240315);
  // Both years are included, and days stop at 28 so that every month has them.
  auto Date = [&](int From, int To) {
    return fmt::format("{:04}{:02}{:02}000000", From + Random() % (To - From + 1),
                       1 + Random() % 12, 1 + Random() % 28);
  };
  const std::vector<std::string> States = {"MA", "NY", "CA", "TX", "ON", "WA", "ME"};
  std::vector<std::string> Calls;
  for (int I = 0; I < 400; ++I) {
    // Member 7 becomes K7HH7 with number 2007. The trailing index keeps the callsigns distinct.
    cMember M{fmt::format("{}{}{}", I % 3 ? "K" : "VE", I % 10, std::string(1 + I % 3, 'A' + I % 26)) +
                  std::to_string(I),
              std::to_string(2000 + I)};
    M.Spc = States[Random() % States.size()];
    M.Join = Date(2005, 2023);
    if (Random() % 2) M.C = Date(2007, 2025);  // some not yet in force
    // Each further award needs the one before it, but the dates are drawn independently, so a T
    // date may precede the C date.
    if (!M.C.empty() && Random() % 2) M.T = Date(2012, 2024);
    if (!M.T.empty() && Random() % 2) M.Tx8 = Date(2014, 2024);
    if (!M.Tx8.empty() && Random() % 2) M.S = Date(2016, 2024);
    if (I % 5 == 0) M.OtherCalls = {fmt::format("KH6Z{}", I)};
    AddMember(M);
    Calls.push_back(M.CallSign);
    for (const std::string& O : M.OtherCalls) Calls.push_back(O);
  }
  // One record under a second main record with the same number.
  AddMember({"W9TWIN", "2007"});
  // Shares 2007 with K7HH7, so the two can fill only one entry between them in C, T and S: the
  // earlier contact's.
  Calls.push_back("W9TWIN");
  // Without dates of the user's own, Good would turn down every T and S contact.
  Club.Members["K1ME"].c_date = "20100101000000";
  Club.Members["K1ME"].t_date = "20120101000000";
  Club.Members["K1ME"].tx8_date = "20140101000000";
  Calls.push_back("K1ME");
  Ctx.Settings.GOALS = {"C", "T", "S", "WAS", "P", "Q5Z"};

  std::vector<std::string> Records;
  const double Bands[] = {3.53, 7.03, 10.12, 14.05, 18.08, 21.05, 24.91, 28.05, 50.09};
  for (int I = 0; I < 6000; ++I) {
    std::string Call = Calls[Random() % Calls.size()];
    switch (Random() % 20) {
      case 0: Call += "/P"; break;
      case 1: Call = "VE3/" + Call; break;
      case 2: Call = fmt::format("XX{}YY", Random() % 50); break;
      case 3: Call = Random() % 2 ? "Q9VRA" : "Q5Z"; break;
      default: break;
    }
    // About one record in thirty is put in January 2024, to give the special-event table enough
    // contacts, some of them on the excluded first day.
    std::string Day = Random() % 30 ? Date(2004, 2024).substr(0, 8)
                                    : fmt::format("202401{:02}", 1 + Random() % 31);
    // Only six times of day are possible, which makes equal dates likely.
    std::string Time = fmt::format("{:02}{:02}", Random() % 3, Random() % 2 * 30);
    // Half the times carry seconds. Compared as text, 202401020000 comes before 20240102000000,
    // though both mean midnight.
    if (Random() % 2) Time += "00";
    std::string Extra = Field("FREQ", fmt::format("{:.3f}", Bands[Random() % 9]));
    if (Random() % 3) Extra += " " + Field("STATE", States[Random() % States.size()]);
    if (Random() % 4 == 0) Extra += " " + Field("COMMENT", fmt::format("Q5Z/{} tnx", Random() % 10));
    std::string Record = Contact(Call, Day, Time, Extra);
    if (Random() % 25 == 0) Record += Field("MODE", "SSB");
    Records.push_back(Record);
  }
  // Calls[3] is member 2002, as member 0 takes two places in the list with its second callsign.
  Club.Members["Q9VRA"] = Club.Members.at(Calls[3]);

  cReference R = Reference(Records);
  cQSO& Q = Tally(Records);
  for (int Pass = 0; Pass < 2; ++Pass) {  // the first reading, then a refresh of the same log
    SCOPED_TRACE(Pass);
    // The dates are compared as whole lists, so their order and repeats must agree too.
    EXPECT_EQ(Ordered(Q.QSOsByMemberNumber, [](const auto& V) { return V; }), R.Dates);
    auto Award = [](const AwardContact& A) {
      return std::make_tuple(A.QsoDate.str(), A.TheirMemberNumber.str(), A.MainCallSign.str());
    };
    EXPECT_EQ(Ordered(Q.ContactsForC, Award), R.C);
    EXPECT_EQ(Ordered(Q.ContactsForT, Award), R.T);
    EXPECT_EQ(Ordered(Q.ContactsForS, Award), R.S);
    auto State = [](const StateContact& S) {
      return std::make_tuple(S.QsoSPC.str(), S.QsoDate.str(), S.QsoCallSign.str());
    };
    EXPECT_EQ(Ordered(Q.ContactsForWAS, State), R.WAS[0]);
    EXPECT_EQ(Ordered(Q.ContactsForWAS_C, State), R.WAS[1]);
    EXPECT_EQ(Ordered(Q.ContactsForWAS_T, State), R.WAS[2]);
    EXPECT_EQ(Ordered(Q.ContactsForWAS_S, State), R.WAS[3]);
    auto Prefix = [](const PrefixContact& P) {
      return std::make_tuple(P.QsoDate.str(), P.iMemberNumber, P.FirstName.str());
    };
    EXPECT_EQ(Ordered(Q.ContactsForP, Prefix), R.P);
    EXPECT_EQ((std::map<std::string, std::map<int, std::string>>(Q.ContactsForQ5Z.begin(),
                                                                  Q.ContactsForQ5Z.end())),
              R.Q5Z);
    // Two empty tables would also be equal; these checks make sure that the log produced something
    // to compare.
    EXPECT_FALSE(R.C.empty());
    EXPECT_FALSE(R.Q5Z.empty());
    // Reads and tallies the same log again. R stays as it was, so anything left over from the
    // first tally, such as dates listed twice, fails the second pass.
    Q.Refresh();
  }
}

}  // namespace
