#include "awards/call_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "refdata/qvra.h"

namespace {

// The index answers every look-up as the club's own FindMember does, for
// keys of every length (packed or not) and the portable forms.
TEST(CallIndex, FindsWhatTheClubFinds) {
  cFakeClock Clock(1.7e9);
  cQVRA Club(Clock);
  auto Add = [&](const std::string& Call, const std::string& Number, const std::string& Main) {
    MemberEntry E;
    E.plain_number = Number;
    E.main_call = Main;
    E.join_date = "20100101000000";
    Club.Members[Call] = E;
  };
  const std::string Fifteen = "K1ABCDEFGHIJKLM", Sixteen = "K1ABCDEFGHIJKLMN",
                    Long = "VERYLONGCALLSIGN/FOR/THE/HASH/PATH", LongToo = Long + "X";
  Add("W1AW", "1", "W1AW");
  Add("K1ZZ", "1", "W1AW");  // another call of member 1
  Add("VE3XYZ", "2", "VE3XYZ");
  Add("Q5Z", "3", "Q5Z");
  Add(Fifteen, "4", Fifteen);
  Add(Sixteen, "5", Fifteen);
  Add(Long, "6", Long);
  Add(LongToo, "7", "NOSUCHMAIN");
  Add("K1A", "8", "K1A");
  const cCallIndex Index(Club);

  const std::vector<std::string> Asked = {
      "W1AW", "K1ZZ", "w1aw", "W1AW/P", "VE3/W1AW", "W1AW/QRP/X", "W1AW/1/2/3", "VE3XYZ/MM",
      "XX/VE3XYZ", "Q5Z", "Q5Z/W1AW", "K1ZZ.", "(K1ZZ)", "", "/", "//", Fifteen, Sixteen,
      Sixteen + "/P", Long, LongToo, Long + "Y", Fifteen.substr(0, 14), "K1A", "K1A/K1ZZ",
      "K1AB", "K1",
  };
  for (const std::string& Call : Asked) {
    SCOPED_TRACE(Call);
    const cQVRA::cMember* Expected = Club.FindMember(Call);
    const cCallIndex::cEntry* Found = Index.Find(Call);
    ASSERT_EQ(Found != nullptr, Expected != nullptr);
    if (!Found) continue;
    EXPECT_EQ(Found->CallSign, &Expected->first);
    EXPECT_EQ(Found->Entry, &Expected->second);
    EXPECT_EQ(Index.FindKey(Expected->first), Found);
    // The main record is the main callsign's when that is a key.
    auto Main = Club.Members.find(Expected->second.main_call.view());
    EXPECT_EQ(Found->Main, Main == Club.Members.end() ? Found->Entry : &Main->second);
    EXPECT_EQ(&Index.MainEntry(Found->MainNumber).Entry->plain_number,
              &Found->Main->plain_number);
    EXPECT_EQ(Index.NumberText(Found->NumberId), Found->Entry->plain_number);
    EXPECT_EQ(Index.NumberIdOf(Found->Entry->plain_number), Found->NumberId);
    EXPECT_EQ(Index.NumberText(Found->MainNumberId), Found->Main->plain_number);
  }
  EXPECT_EQ(Index.NumberCount(), 8u);  // "1" is held by two keys
  EXPECT_EQ(Index.NumberIdOf("99"), UINT32_MAX);
  EXPECT_EQ(Index.FindKey("W1AW/P"), nullptr);
}

// Keys of every length up to and past the packed form, differing in a
// single byte anywhere, are each found as themselves, and a key that
// differs from all of them in one byte is not found.
TEST(CallIndex, TellsApartKeysThatDifferInOneByte) {
  cFakeClock Clock(1.7e9);
  cQVRA Club(Clock);
  std::vector<std::string> Keys;
  for (size_t Length = 1; Length <= 17; ++Length) {
    Keys.push_back(std::string(Length, 'A'));
    for (size_t At = 0; At < Length; ++At) {
      std::string Key(Length, 'A');
      Key[At] = 'B';
      Keys.push_back(Key);
    }
  }
  for (size_t I = 0; I < Keys.size(); ++I) {
    MemberEntry E;
    E.plain_number = std::to_string(I);
    E.main_call = Keys[I];
    Club.Members[Keys[I]] = E;
  }
  const cCallIndex Index(Club);
  for (const std::string& Key : Keys) {
    SCOPED_TRACE(Key);
    const cCallIndex::cEntry* Found = Index.FindKey(Key);
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(*Found->CallSign, Key);
    std::string Other = Key;
    Other[Key.size() - 1] = 'C';
    EXPECT_EQ(Index.FindKey(Other), nullptr);
  }
}

}  // namespace
