#pragma once

// A small club, a log file in a temporary working directory and a context
// around them, for the tests of the awards library.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "awards/qso.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/display.h"
#include "base/helpers.h"
#include "base/settings.h"
#include "refdata/qvra.h"
#include "testing/portable.h"

// Seconds since the epoch of a UTC moment.
inline double UtcSeconds(int Year, unsigned Month, unsigned Day, int Hour = 0, int Minute = 0,
                         int Second = 0) {
  using namespace std::chrono;
  auto T = sys_days{year{Year} / month{Month} / day{Day}} + hours{Hour} + minutes{Minute} +
           seconds{Second};
  return static_cast<double>(T.time_since_epoch().count());
}

// One ADIF field: "<NAME:length>value".
inline std::string Field(const std::string& Name, const std::string& Value) {
  return "<" + Name + ":" + std::to_string(Value.size()) + ">" + Value;
}

// A FREQ field of MHz.
inline std::string Freq(const std::string& MHz) { return Field("FREQ", MHz); }

// The keys of a map (a tally's table), sorted.
template <class Map>
std::vector<std::string> Keys(const Map& M) {
  std::vector<std::string> K;
  for (const auto& Entry : M) K.push_back(Entry.first);
  std::sort(K.begin(), K.end());
  return K;
}

// A Morse contact as one record text.
inline std::string Contact(const std::string& Call, const std::string& Date, const std::string& Time,
                           const std::string& Extra = "") {
  return Field("CALL", Call) + " " + Field("QSO_DATE", Date) + " " + Field("TIME_ON", Time) +
         " " + Field("MODE", "CW") + " " + Extra;
}

// A log file: a short header and the records, one per line.
inline std::string AdiFile(const std::vector<std::string>& Records) {
  std::string Text = "Test log\n<ADIF_VER:5>3.1.4 <EOH>\n";
  for (const std::string& R : Records) Text += R + " <EOR>\n";
  return Text;
}

// A fake clock that can do something while the program sleeps (a logging
// program writing the log meanwhile).
class cTestClock : public cFakeClock {
 public:
  using cFakeClock::cFakeClock;
  void Sleep(double Seconds) override {
    cFakeClock::Sleep(Seconds);
    ++Sleeps;
    if (OnSleep) OnSleep();
  }
  std::function<void()> OnSleep;
  int Sleeps = 0;
};

struct cMember {
  std::string CallSign;
  std::string Number;
  std::string Name = "Pat";
  std::string Spc = "MA";
  std::string Join = "20100101000000";
  std::string C{}, T{}, Tx8{}, S{};
  std::vector<std::string> OtherCalls{};
};

// The club, the context and a working directory of the test's own.
class cAwardsTest : public ::testing::Test {
 protected:
  cAwardsTest() : Clock(UtcSeconds(2024, 3, 15, 12)), Ctx(Out, Err, In, Clock) {
    cSettings& S = Ctx.Settings;
    S.MY_CALLSIGN = "K1ME";
    S.ADI_FILE = "log.adi";
    S.BANDS = {40, 20};
    S.US_STATES = Split(BuiltInUsStates);
    S.Levels = {{"C", 100}, {"T", 50}, {"S", 200}, {"P", 500000}};
    S.Q5Z_YEAR = 2024;
    Ctx.QVRA = &Club;
    Ctx.Display = std::make_unique<cDisplay>(Ctx.StateMachines, Clock, S, Out);
    AddMember({"K1ME", "1000"});
  }

  void SetUp() override {
    Dir = testing_support::MakeTempFolder("awards_test_");
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
  }

  void TearDown() override {
    std::filesystem::current_path(Previous);
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
  }

  void AddMember(const cMember& M) {
    MemberEntry E{M.Name, M.Number, M.Spc, M.Join, M.C, M.T, M.Tx8, M.S, M.CallSign};
    Club.Members[M.CallSign] = E;
    for (const std::string& Other : M.OtherCalls) Club.Members[Other] = E;
  }

  void WriteLog(const std::string& Text) {
    std::ofstream(Ctx.Settings.ADI_FILE, std::ios::binary) << Text;
  }

  // Writes the log and reads it into a new cQSO; the output so far is
  // dropped.
  cQSO& Load(const std::vector<std::string>& Records) {
    WriteLog(AdiFile(Records));
    QSO.reset();
    QSO = std::make_unique<cQSO>(Ctx);
    Ctx.QSOs = QSO.get();
    Out.str("");
    return *QSO;
  }

  // Loads the log and tallies it.
  cQSO& Tally(const std::vector<std::string>& Records) {
    Load(Records);
    QSO->GetGoalQSOs();
    return *QSO;
  }

  // One turn of the loop, some seconds later.
  void Turn(double Seconds) {
    Clock.Advance(Seconds);
    Ctx.StateMachines.RunAll();
  }

  // The same; a reading of the log that the turn starts (on a thread of
  // its own) is waited for, and taken in at a turn a tenth of a second on.
  void TurnAfter(double Seconds) {
    Turn(Seconds);
    if (QSO && QSO->ReadUnderWay()) {
      ASSERT_TRUE(QSO->WaitForReading(20)) << "the reading of the log did not end";
      Turn(0.1);
      EXPECT_FALSE(QSO->ReadUnderWay());
    }
  }

  std::vector<std::string> OutputLines() {
    std::vector<std::string> Lines;
    std::istringstream Text(Out.str());
    for (std::string Line; std::getline(Text, Line);) Lines.push_back(Line);
    Out.str("");
    return Lines;
  }

  static std::string ReadFile(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    std::ostringstream Text;
    Text << F.rdbuf();
    return Text.str();
  }

  std::ostringstream Out, Err;
  std::istringstream In;
  cTestClock Clock;
  cContext Ctx;
  cQVRA Club{Clock};
  std::unique_ptr<cQSO> QSO;
  std::filesystem::path Dir, Previous;
};
