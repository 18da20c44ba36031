#pragma once

#include <array>
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

class cClock;

// A UTC moment held as the text YYYYMMDDhhmmss. Moments compare as text, so
// award dates, 12-digit log times and sprint windows compare without any
// calendar arithmetic. A timestamp built from text keeps that text unchanged.
class cFastDateTime {
 public:
  static const std::array<const char*, 12> MonthNames;

  cFastDateTime() = default;
  explicit cFastDateTime(std::string Text) : FastDateTime(std::move(Text)) {}
  explicit cFastDateTime(std::chrono::sys_seconds Moment);
  explicit cFastDateTime(const std::tm& Utc);
  // A day as three numbers; no check that the day exists.
  cFastDateTime(int Year, int Month, int Day);
  // A full calendar date-time; no check that it exists.
  cFastDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second);

  static cFastDateTime NowGMT(const cClock& Clock);

  const std::string& Text() const { return FastDateTime; }

  // Six numbers read by position: year, month, day, hour, minute, second.
  std::array<int, 6> SplitDateTime() const;
  cFastDateTime StartOfMonth() const;
  cFastDateTime EndOfMonth() const;
  int Year() const;
  int Month() const;
  std::chrono::sys_seconds ToDateTime() const;
  // The first day strictly after this one that falls on Weekday ("Sat",
  // "wed", ...), at the same time of day.
  cFastDateTime FirstWeekdayAfterDate(std::string_view Weekday) const;
  cFastDateTime Plus(int Days, int Hours, int Minutes, int Seconds) const;

  friend bool operator<(const cFastDateTime& A, const cFastDateTime& B) {
    return A.FastDateTime < B.FastDateTime;
  }
  friend bool operator<=(const cFastDateTime& A, const cFastDateTime& B) {
    return A.FastDateTime <= B.FastDateTime;
  }
  friend bool operator>(const cFastDateTime& A, const cFastDateTime& B) {
    return A.FastDateTime > B.FastDateTime;
  }
  friend bool operator>=(const cFastDateTime& A, const cFastDateTime& B) {
    return A.FastDateTime >= B.FastDateTime;
  }
  friend bool operator==(const cFastDateTime& A, const cFastDateTime& B) {
    return A.FastDateTime == B.FastDateTime;
  }

  std::string FastDateTime;
};

// The start of the current UTC day as YYYYMMDD000000.
std::string StartOfTodayGMT(const cClock& Clock);

// StartOfTodayGMT for callers that ask very often (every spot): the text is
// built again only when the UTC day has changed.
class cStartOfToday {
 public:
  const std::string& Get(const cClock& Clock) const;

 private:
  mutable long long Day = -1;
  mutable std::string Text;
};

// Date if it is in force by the start of today (StartOfToday), else "".
// Callers that check many dates compute StartOfToday once.
std::string Effective(std::string_view Date, std::string_view StartOfToday);
std::string Effective(std::string_view Date, const cClock& Clock);

// Days in the month by the Gregorian calendar.
int DaysInMonth(int Year, int Month);
