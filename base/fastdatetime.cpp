/*
 * Keeps a UTC moment as 14 digits, year first, such as 20240229235959, so that for four-digit
 * years comparing texts compares moments. The constructors write this text and Digits reads parts
 * of it back. Calendar arithmetic goes through ToDateTime into chrono and back into a new text.
 * The functions about today start from the clock's seconds and set the last six digits to zero.
 */
#include "base/fastdatetime.h"

#include <cctype>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "base/clock.h"

using namespace std::chrono;

const std::array<const char*, 12> cFastDateTime::MonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

namespace {

// Stops at the end of the text, so a short one gives the number formed by the digits present: from
// "20241", two digits at position 4 give 1. SplitDateTime therefore checks the length first.
int Digits(const std::string& Text, size_t Pos, size_t Len) {
  int Value = 0;
  for (size_t I = Pos; I < Pos + Len && I < Text.size(); ++I) {
    char C = Text[I];
    if (C < '0' || C > '9') throw std::invalid_argument("timestamp is not all digits: " + Text);
    Value = Value * 10 + (C - '0');
  }
  return Value;
}

}  // namespace

cFastDateTime::cFastDateTime(sys_seconds Moment) {
  auto Day = floor<days>(Moment);
  year_month_day Ymd{Day};
  hh_mm_ss Time{Moment - Day};
  FastDateTime = fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", static_cast<int>(Ymd.year()),
                             static_cast<unsigned>(Ymd.month()), static_cast<unsigned>(Ymd.day()),
                             Time.hours().count(), Time.minutes().count(), Time.seconds().count());
}

cFastDateTime::cFastDateTime(const std::tm& Utc)
    : cFastDateTime(Utc.tm_year + 1900, Utc.tm_mon + 1, Utc.tm_mday, Utc.tm_hour, Utc.tm_min,
                    Utc.tm_sec) {}

cFastDateTime::cFastDateTime(int Year, int Month, int Day)
    : FastDateTime(fmt::format("{:04}{:02}{:02}000000", Year, Month, Day)) {}

cFastDateTime::cFastDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second)
    : FastDateTime(
          fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", Year, Month, Day, Hour, Minute, Second)) {}

cFastDateTime cFastDateTime::NowGMT(const cClock& Clock) {
  // Rounded down before the cast, which alone would round towards zero: -0.5 must become -1, the
  // second before 1970.
  return cFastDateTime(sys_seconds(seconds(static_cast<long long>(std::floor(Clock.Now())))));
}

std::array<int, 6> cFastDateTime::SplitDateTime() const {
  if (FastDateTime.size() < 14) throw std::invalid_argument("timestamp too short: " + FastDateTime);
  return {Digits(FastDateTime, 0, 4),  Digits(FastDateTime, 4, 2),  Digits(FastDateTime, 6, 2),
          Digits(FastDateTime, 8, 2),  Digits(FastDateTime, 10, 2), Digits(FastDateTime, 12, 2)};
}

int cFastDateTime::Year() const { return Digits(FastDateTime, 0, 4); }
int cFastDateTime::Month() const { return Digits(FastDateTime, 4, 2); }

cFastDateTime cFastDateTime::StartOfMonth() const {
  return cFastDateTime(Year(), Month(), 1);
}

int DaysInMonth(int Year, int Month) {
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) throw std::invalid_argument("month out of range");
  // By this rule 2024 and 2000 are leap years and 1900 is not.
  bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Month == 2 && Leap ? 29 : Days[Month - 1];
}

cFastDateTime cFastDateTime::EndOfMonth() const {
  int Y = Year(), M = Month();
  return cFastDateTime(Y, M, DaysInMonth(Y, M), 23, 59, 59);
}

sys_seconds cFastDateTime::ToDateTime() const {
  auto P = SplitDateTime();
  year_month_day Ymd{year{P[0]}, month{static_cast<unsigned>(P[1])},
                     day{static_cast<unsigned>(P[2])}};
  // Checks the date alone. The time is added as durations, so hour 24 would give midnight of the
  // following day.
  if (!Ymd.ok()) throw std::invalid_argument("not a real date: " + FastDateTime);
  return sys_days{Ymd} + hours{P[3]} + minutes{P[4]} + seconds{P[5]};
}

cFastDateTime cFastDateTime::FirstWeekdayAfterDate(std::string_view Weekday) const {
  static const char* Names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  std::string Lower;
  for (char C : Weekday) Lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(C))));
  int Target = -1;
  for (int I = 0; I < 7; ++I)
    if (Lower == Names[I]) Target = I;
  if (Target < 0) throw std::invalid_argument("unknown weekday: " + std::string(Weekday));
  // chrono counts Sunday as 0; the table above counts Monday as 0.
  unsigned ChronoTarget = static_cast<unsigned>((Target + 1) % 7);
  sys_seconds Moment = ToDateTime();
  // Moves on a day before testing, so the starting day never counts: asked for "mon" on a Monday,
  // the result is seven days later. The time of day is kept.
  do {
    Moment += days{1};
  } while (weekday{floor<days>(Moment)}.c_encoding() != ChronoTarget);
  return cFastDateTime(Moment);
}

cFastDateTime cFastDateTime::Plus(int Days, int Hours, int Minutes, int Seconds) const {
  return cFastDateTime(ToDateTime() + days{Days} + hours{Hours} + minutes{Minutes} +
                       seconds{Seconds});
}

std::string StartOfTodayGMT(const cClock& Clock) {
  std::string Now = cFastDateTime::NowGMT(Clock).FastDateTime;
  return Now.substr(0, 8) + "000000";
}

const std::string& cStartOfToday::Get(const cClock& Clock) const {
  long long Now = static_cast<long long>(std::floor(Clock.Now()));
  // Rounds down for negative seconds as well: -1 gives (-1 - 86399) / 86400 = -1, the day before
  // 1970 began, where plain division would give 0.
  long long Today = Now >= 0 ? Now / 86400 : (Now - 86399) / 86400;
  // The text is rebuilt only when the day number changes. The empty test makes the first call
  // build it whatever Day starts as.
  if (Today != Day || Text.empty()) {
    Text = StartOfTodayGMT(Clock);
    Day = Today;
  }
  return Text;
}

std::string Effective(std::string_view Date, std::string_view StartOfToday) {
  // A date counts from its own day on: equal texts return the date, a later date returns an empty
  // text. Both must have the same digit layout, since they are compared as text. With today at
  // 20240229000000, the date 20240301000000 gives an empty text.
  return StartOfToday >= Date ? std::string(Date) : std::string();
}

std::string Effective(std::string_view Date, const cClock& Clock) {
  return Effective(Date, StartOfTodayGMT(Clock));
}
