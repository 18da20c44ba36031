/*
 * Converts dates to day counts and back by integer arithmetic on years that begin on 1 March, so
 * that a leap day comes last. The two text writers start from DateFromDay, while ParseIsoDate runs
 * both conversions to reject days that do not exist. Nothing is kept between calls.
 */
#include "sim/calendar.h"

#include <fmt/format.h>

#include <chrono>

tSimDay DayFromDate(const cSimDate& Date) {
  // Days from civil, proleptic Gregorian calendar.
  int Y = Date.Year - (Date.Month <= 2 ? 1 : 0);
  // Division truncates towards zero, so 399 is taken off first to round negative years down: -1
  // gives era -1, year 399.
  int Era = (Y >= 0 ? Y : Y - 399) / 400;
  int YearOfEra = Y - Era * 400;
  int MonthIndex = Date.Month > 2 ? Date.Month - 3 : Date.Month + 9;
  // The fraction gives the days before each month, counted from March: 0, 31, 61, 92.
  int DayOfYear = (153 * MonthIndex + 2) / 5 + Date.Day - 1;
  int DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

cSimDate DateFromDay(tSimDay Day) {
  int Z = Day + 719468;
  int Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  int DayOfEra = Z - Era * 146097;
  // Takes out the leap days before dividing; on the era's last day, 146096, this gives 145999 /
  // 365 = 399, not 400.
  int YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  int DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  int MonthIndex = (5 * DayOfYear + 2) / 153;
  cSimDate Date;
  Date.Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  Date.Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  Date.Year = YearOfEra + Era * 400 + (Date.Month <= 2 ? 1 : 0);
  return Date;
}

namespace {
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

std::string ClubDate(tSimDay Day) {
  cSimDate D = DateFromDay(Day);
  return fmt::format("{} {} {}", D.Day, MonthNames[D.Month - 1], D.Year);
}

std::string AdifDate(tSimDay Day) {
  cSimDate D = DateFromDay(Day);
  return fmt::format("{:04}{:02}{:02}", D.Year, D.Month, D.Day);
}

std::optional<tSimDay> ParseIsoDate(std::string_view Text) {
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return std::nullopt;
  int Parts[3] = {0, 0, 0};
  int Index = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (I == 4 || I == 7) {
      ++Index;
      continue;
    }
    if (Text[I] < '0' || Text[I] > '9') return std::nullopt;
    Parts[Index] = Parts[Index] * 10 + (Text[I] - '0');
  }
  cSimDate Date{Parts[0], Parts[1], Parts[2]};
  if (Date.Month < 1 || Date.Month > 12 || Date.Day < 1 || Date.Day > 31) return std::nullopt;
  tSimDay Day = DayFromDate(Date);
  // The range check lets 2023-02-29 through; it comes back as 1 March and is refused.
  cSimDate Back = DateFromDay(Day);
  if (Back.Year != Date.Year || Back.Month != Date.Month || Back.Day != Date.Day)
    return std::nullopt;
  return Day;
}

tSimDay TodayUtc() {
  auto Now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<tSimDay>(Now.time_since_epoch().count());
}
