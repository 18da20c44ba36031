#include "bandmap/map_state.h"

#include <algorithm>
#include <map>
#include <optional>

#include <gtest/gtest.h>

namespace {

cSpotFacts Spot(const std::string& Call, double Khz, std::vector<std::string> Goals = {}) {
  cSpotFacts F;
  F.CallSign = Call;
  F.Frequency = Khz;
  F.Spotter = "W1NT";
  F.Goals = std::move(Goals);
  return F;
}

struct MapState : testing::Test {
  // Bands 40 and 20, with spots kept for 900 seconds.
  cMapState Map{"K1ABC", {40, 20}, 900, "mi"};
  std::vector<long long> Gone;
};

TEST_F(MapState, AStationSpottedAgainMovesKeepingItsPlaceOnThePage) {
  const long long Id = Map.Add(Spot("KL7EEE", 7055), 40, 100, Gone).Id;
  const cMapState::cSpot& Again = Map.Add(Spot("KL7EEE", 14050), 20, 160, Gone);
  EXPECT_EQ(Again.Id, Id);
  EXPECT_EQ(Again.Band, 20);
  EXPECT_EQ(Again.Times, 2);
  EXPECT_TRUE(Gone.empty());
  // Last spotted at 160, so at 170 its age is 10.
  nlohmann::json Snap = Map.Snapshot(170, 0);
  ASSERT_EQ(Snap["spots"].size(), 1u);
  EXPECT_EQ(Snap["spots"][0]["khz"], 14050.0);
  EXPECT_EQ(Snap["spots"][0]["age"], 10.0);
}

TEST_F(MapState, AFullColumnLetsItsOldestSpotGo) {
  std::vector<long long> Ids;
  // Fills the column to exactly 40 at seconds 0 to 39, which makes the first one the oldest.
  for (size_t I = 0; I < cMapState::MostPerBand; ++I)
    Ids.push_back(Map.Add(Spot("K" + std::to_string(I), 14000 + static_cast<double>(I)), 20,
                          static_cast<double>(I), Gone).Id);
  EXPECT_TRUE(Gone.empty());
  Map.Add(Spot("N0NEW", 14060), 20, 100, Gone);
  EXPECT_EQ(Gone, std::vector<long long>{Ids.front()});
  // The other band's column is not touched.
  Map.Add(Spot("N0OTHER", 7030), 40, 100, Gone);
  EXPECT_EQ(Gone.size(), 1u);
  // 40 still on band 20 and one on band 40.
  EXPECT_EQ(Map.Spots().size(), cMapState::MostPerBand + 1);
}

// Spots move between and within full columns: the column they come to
// makes room only when they come from another, and a station that was let
// go is a new spot when spotted again.
TEST_F(MapState, FullColumnsMakeRoomOnlyForSpotsFromElsewhere) {
  for (size_t I = 0; I < cMapState::MostPerBand; ++I)
    Map.Add(Spot("K" + std::to_string(I), 14000 + static_cast<double>(I)), 20,
            static_cast<double>(I), Gone);
  const long long Other = Map.Add(Spot("KL7EEE", 7055), 40, 50, Gone).Id;
  // Spotted again in its own full column: it goes to the end, nobody leaves.
  const long long K0 = Map.Add(Spot("K0", 14001), 20, 60, Gone).Id;
  EXPECT_TRUE(Gone.empty());
  // From 40 m into the full column: its oldest (now K1) leaves.
  EXPECT_EQ(Map.Add(Spot("KL7EEE", 14070), 20, 70, Gone).Id, Other);
  ASSERT_EQ(Gone.size(), 1u);
  // K1, let go, comes back as a new spot and pushes out K2.
  const long long K1 = Map.Add(Spot("K1", 14002), 20, 80, Gone).Id;
  EXPECT_NE(K1, Gone[0]);
  EXPECT_EQ(Gone.size(), 2u);
  std::vector<std::string> Calls;
  const nlohmann::json Snap = Map.Snapshot(90, 0);
  for (const nlohmann::json& S : Snap["spots"]) Calls.push_back(S["call"]);
  ASSERT_EQ(Calls.size(), cMapState::MostPerBand);
  EXPECT_EQ(Calls[Calls.size() - 3], "K0");
  EXPECT_EQ(Calls[Calls.size() - 2], "KL7EEE");
  EXPECT_EQ(Calls.back(), "K1");
  EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "K2"), 0);
  // The ids, in order, are those the spots carry.
  std::vector<long long> Ids;
  for (const cMapState::cSpot* S : Map.InOrder()) Ids.push_back(S->Id);
  EXPECT_EQ(Ids, Map.Ids());
  EXPECT_TRUE(std::is_sorted(Ids.begin(), Ids.end()));
  EXPECT_EQ(Map.Add(Spot("K0", 14003), 20, 95, Gone).Id, K0);
}

TEST_F(MapState, SpotsLeaveOncePastThePersistence) {
  const long long Old = Map.Add(Spot("KL7EEE", 7055), 40, 0, Gone).Id;
  Map.Add(Spot("VE3FFF", 14050), 20, 500, Gone);
  EXPECT_TRUE(Map.Expire(900).empty());  // exactly the persistence: still shown
  // The first is now 900.5 seconds old, the second only 400.5.
  EXPECT_EQ(Map.Expire(900.5), std::vector<long long>{Old});
  EXPECT_EQ(Map.Spots().size(), 1u);
}

TEST_F(MapState, SkedMembersCarryWhereTheyWereLastSpotted) {
  Map.Add(Spot("KL7EEE", 7055.5), 40, 10, Gone);
  cSkedMember M;
  M.CallSign = "KL7EEE";
  M.Status = "<b>QRV</b> 40m";
  cSkedMember Quiet;
  Quiet.CallSign = "N4CCC";
  Map.SetSked({M, Quiet}, "13:31:00Z");
  // 70 less the spot's 10 gives the age of 60; N4CCC was not spotted and gets no "last".
  nlohmann::json Sked = Map.SkedJson(70);
  EXPECT_EQ(Sked["polled"], "13:31:00Z");
  EXPECT_EQ(Sked["members"][0]["status"], "<b>QRV</b> 40m");
  EXPECT_EQ(Sked["members"][0]["last"]["khz"], 7055.5);
  EXPECT_EQ(Sked["members"][0]["last"]["age"], 60.0);
  EXPECT_FALSE(Sked["members"][1].contains("last"));
}

// Off the map, a member's last spot is the feed's record, shown while no
// older than a spot on the map may be; with no record it has none.
TEST_F(MapState, SkedMembersOffTheMapCarryTheFeedsLastSpot) {
  std::map<std::string, cMapState::cLastSeen> Feed = {{"KL7EEE", {7055.5, 10}}};
  Map.LastSpotted = [&Feed](const std::string& Call) -> std::optional<cMapState::cLastSeen> {
    auto It = Feed.find(Call);
    if (It == Feed.end()) return std::nullopt;
    return It->second;
  };
  cSkedMember M;
  M.CallSign = "KL7EEE";
  cSkedMember Unknown;
  Unknown.CallSign = "N4CCC";
  Map.SetSked({M, Unknown}, "13:31:00Z");
  nlohmann::json Sked = Map.SkedJson(70);
  EXPECT_EQ(Sked["members"][0]["last"]["khz"], 7055.5);
  EXPECT_EQ(Sked["members"][0]["last"]["age"], 60.0);
  EXPECT_FALSE(Sked["members"][1].contains("last"));
  EXPECT_TRUE(Map.SkedJson(910)["members"][0].contains("last"));
  EXPECT_FALSE(Map.SkedJson(910.5)["members"][0].contains("last"));
  // On the map, its spot there is newer than the record.
  Map.Add(Spot("KL7EEE", 14050), 20, 100, Gone);
  EXPECT_EQ(Map.SkedJson(110)["members"][0]["last"]["khz"], 14050.0);
}

cSpotFacts HeardBy(const std::string& Call, const std::string& Spotter, int dB,
                   std::optional<long long> Distance = std::nullopt) {
  cSpotFacts F = Spot(Call, 14052.1);
  F.Spotter = Spotter;
  F.dB = dB;
  F.Distance = Distance;
  F.Nearby = Distance.has_value();
  return F;
}

// Every spotter that heard a station within the persistence, newest
// first and once each, with the best signal among them.
TEST_F(MapState, ASpotCarriesEverySpotterThatHeardTheStation) {
  Map.Add(HeardBy("KL7EEE", "N2HR", 17, 123), 20, 0, Gone);
  Map.Add(HeardBy("KL7EEE", "W3OA", 25), 20, 100, Gone);
  Map.Add(HeardBy("KL7EEE", "N2HR", 9, 120), 20, 200, Gone);
  // Moved to another band, it keeps who heard it.
  Map.Add(HeardBy("KL7EEE", "VE3EJ", 12), 40, 950, Gone);
  nlohmann::json S = Map.Snapshot(960, 0)["spots"][0];
  EXPECT_EQ(S["skimmers"], 3);
  EXPECT_EQ(S["best_db"], 25);
  ASSERT_EQ(S["heard"].size(), 3u);
  EXPECT_EQ(S["heard"][0]["spotter"], "VE3EJ");
  EXPECT_FALSE(S["heard"][0]["nearby"]);
  EXPECT_FALSE(S["heard"][0].contains("distance"));
  EXPECT_EQ(S["heard"][1]["spotter"], "N2HR");
  EXPECT_EQ(S["heard"][1]["db"], 9);
  EXPECT_EQ(S["heard"][1]["distance"], 120);
  EXPECT_TRUE(S["heard"][1]["nearby"]);
  EXPECT_EQ(S["heard"][1]["age"], 760.0);
  EXPECT_EQ(S["heard"][2]["spotter"], "W3OA");
  // Past the persistence a spotter's spot no longer counts.
  S = Map.Snapshot(1050, 0)["spots"][0];
  EXPECT_EQ(S["skimmers"], 2);
  EXPECT_EQ(S["best_db"], 12);
  // Nor when the station is spotted again.
  Map.Add(HeardBy("KL7EEE", "VE3EJ", 1), 40, 1150, Gone);
  EXPECT_EQ(Map.Spots()[0]->Heard.size(), 1u);
  EXPECT_EQ(Map.Snapshot(1150, 0)["spots"][0]["best_db"], 1);
}

// A station new to the map, even in a column's place let go, hears only
// its own spot and is asked for its member once, when first shown.
TEST_F(MapState, ANewStationStartsItsOwnListAndMember) {
  int Asked = 0;
  Map.MemberOf = [&](const std::string& Call) {
    ++Asked;
    if (Call.rfind("Q5Z/", 0) == 0) return cMapState::cMember();
    return cMapState::cMember{"77", "Tx5", "Bartholomew " + Call, "TX"};
  };
  for (size_t I = 0; I < cMapState::MostPerBand; ++I)
    Map.Add(HeardBy("K" + std::to_string(I), "N2HR", 10), 20, static_cast<double>(I), Gone);
  EXPECT_EQ(Asked, 0);
  Map.Snapshot(40, 0);
  Map.Add(HeardBy("K1", "W3OA", 10), 20, 50, Gone);
  EXPECT_EQ(Asked, static_cast<int>(cMapState::MostPerBand));
  Map.Add(HeardBy("Q5Z/3", "W3OA", 10), 20, 60, Gone);  // takes K0's place
  const nlohmann::json Spots = Map.Snapshot(60, 0)["spots"];
  const nlohmann::json& K1 = Spots[Spots.size() - 2];
  EXPECT_EQ(K1["skimmers"], 2);
  EXPECT_EQ(K1["member"], (nlohmann::json{{"number", "77"},
                                         {"level", "Tx5"},
                                         {"name", "Bartholomew K1"},
                                         {"state", "TX"}}));
  EXPECT_EQ(Spots.back()["call"], "Q5Z/3");
  EXPECT_EQ(Spots.back()["skimmers"], 1);
  EXPECT_EQ(Spots.back()["member"], nlohmann::json::object());
  EXPECT_EQ(Asked, static_cast<int>(cMapState::MostPerBand) + 1);
}

// What a contact would give follows the verdicts and the progress.
TEST_F(MapState, ASpotIsRankedByWhatItGives) {
  cGoalProgress C;
  C.Code = "C";
  C.Remaining = 1;
  C.Next = "Cx6";
  Map.SetProgress({C});
  Map.Add(Spot("N0BRAG", 14051, {"BRAG"}), 20, 0, Gone);
  Map.Add(Spot("N0LEVEL", 14052, {"BRAG", "Cx6"}), 20, 0, Gone);
  const nlohmann::json Spots = Map.Snapshot(0, 0)["spots"];
  EXPECT_EQ(Spots[0]["rank"], 1);
  EXPECT_EQ(Spots[1]["rank"], 3);
  EXPECT_EQ(Spots[1]["gives"], (nlohmann::json{"counts for Brag", "completes Cx6"}));
}

TEST_F(MapState, TheSnapshotCarriesADialPerBand) {
  const nlohmann::json Dials = Map.Snapshot(0, 0)["dials"];
  ASSERT_EQ(Dials.size(), 2u);
  EXPECT_EQ(Dials[0], (nlohmann::json{{"band", 40}, {"from", 7000.0}, {"to", 7130.0},
                                      {"club", {7055.0, 7120.0}}}));
  EXPECT_EQ(Dials[1]["band"], 20);
}

TEST_F(MapState, SkedMembersCarryTheFrequencyTheirStatusGives) {
  cSkedMember M;
  M.CallSign = "KL7EEE";
  M.Status = "CQ on 14.051";
  cSkedMember Off = M;
  Off.Status = "CQ on 18.080";  // 17 m, not among the bands
  Map.SetSked({M, Off}, "13:31:00Z");
  const nlohmann::json Sked = Map.SkedJson(0);
  EXPECT_EQ(Sked["members"][0]["tune_khz"], 14051.0);
  EXPECT_FALSE(Sked["members"][1].contains("tune_khz"));
}

// The radio's frequency as read, and its band (any the program knows).
TEST_F(MapState, TheStatusCarriesTheRadiosFrequency) {
  nlohmann::json Radio = Map.StatusJson(0)["radio"];
  EXPECT_TRUE(Radio["khz"].is_null());
  EXPECT_TRUE(Radio["band"].is_null());
  Map.RadioReadHz = 14052100;
  Radio = Map.StatusJson(0)["radio"];
  EXPECT_EQ(Radio["khz"], 14052.1);
  EXPECT_EQ(Radio["band"], 20);
  Map.RadioReadHz = 18080000;
  EXPECT_EQ(Map.StatusJson(0)["radio"]["band"], 17);
  Map.RadioReadHz = 145000000;
  Radio = Map.StatusJson(0)["radio"];
  EXPECT_EQ(Radio["khz"], 145000.0);
  EXPECT_TRUE(Radio["band"].is_null());
}

// A page open across a restart tells the new run from the old by the id
// its snapshot carries.
TEST_F(MapState, TheSnapshotCarriesAnIdOfItsOwnForEachRun) {
  const std::string Run = Map.Snapshot(0, 0).value("run", "");
  ASSERT_EQ(Run.size(), 16u) << Run;
  EXPECT_EQ(Run.find_first_not_of("0123456789abcdef"), std::string::npos) << Run;
  EXPECT_EQ(Map.Snapshot(10, 10)["run"], Run);
  cMapState NextRun{"K1ABC", {40, 20}, 900, "mi"};
  EXPECT_NE(NextRun.Snapshot(0, 0)["run"], Run);
}

// What a turn sends of a spot is the text of its JSON object, byte for
// byte, whatever its facts.
TEST_F(MapState, ASpotsTextIsItsJsonsText) {
  cSpotFacts Plain = Spot("KL7EEE", 7055);
  cSpotFacts Full = Spot("Q5Z/ABC", 14050.123456, {"WAS (20m)", "Q5Z/ABC (20m)"});
  Full.Suffix = "ABC";
  Full.MemberInfo = "Jos\xc3\xa9 \"Joe\" \x01 \xff\\ </b>";
  Full.Zulu = "1423Z";
  Full.Spotter = "W1NT-#";
  Full.Distance = 1234567890123LL;
  Full.Nearby = Full.You = Full.Friend = Full.OffFrequency = Full.Fast = true;
  Full.dB = -3;
  Full.WPM = 45;
  Full.Targets = {"C"};
  cSpotFacts NoDistance = Full;
  NoDistance.CallSign = "VE3/W1ABCD/P";
  NoDistance.Distance.reset();
  NoDistance.Frequency = 10368100.5;
  Map.MemberOf = [](const std::string& Call) {
    if (Call != "KL7EEE") return cMapState::cMember();
    return cMapState::cMember{"77", "Tx5", "Jos\xc3\xa9 \"Joe\" \x01 \xff", "AK"};
  };
  cGoalProgress C5;
  C5.Code = "C";
  C5.Remaining = 1;
  C5.Next = "Cx6";
  Map.SetProgress({C5});
  Plain.Goals = {"BRAG", "Cx6", "P(new +77)"};
  const cMapState::cSpot& A = Map.Add(Plain, 40, 1.0 / 3, Gone);
  cSpotFacts Again = Plain;
  Again.Spotter = "N2HR-\xff";
  Again.Distance = 12;
  Map.Add(Again, 40, 2, Gone);
  const cMapState::cSpot& B = Map.Add(Full, 20, 100, Gone);
  const cMapState::cSpot& C = Map.Add(NoDistance, 20, 100.25, Gone);
  const cMapState::cSpot& D = Map.Add(Spot("N0AGE", 14001), 20, 1e9, Gone);
  ASSERT_EQ(A.Heard.size(), 2u);
  for (const cMapState::cSpot* S : {&A, &B, &C, &D})
    for (double Now : {0.0, 100.5, 1234.56789, 1e-7, 3e9})
      EXPECT_EQ(Map.SpotText(*S, Now), JsonText(Map.SpotJson(*S, Now))) << S->Facts.CallSign;
}

TEST(JsonTextTest, KeepsUtf8AndReplacesBytesThatAreNone) {
  EXPECT_EQ(JsonText(nlohmann::json("Jos\xc3\xa9")), "\"Jos\xc3\xa9\"");
  // The literals are split because \xffb would be read as one hex escape. The byte FF becomes EF
  // BF BD, the UTF-8 of U+FFFD.
  EXPECT_EQ(JsonText(nlohmann::json("a\xff" "b")), "\"a\xef\xbf\xbd" "b\"");
  EXPECT_EQ(JsonText(nlohmann::json("</script>\"")), "\"</script>\\\"\"");
}

}  // namespace
