#pragma once

#include <optional>
#include <string>
#include <string_view>

// Calendar days of the simulated world, and the club's and the log's ways
// of writing them.

// A calendar day as the number of days since 1 Jan 1970.
using tSimDay = int;

struct cSimDate {
  int Year = 1970, Month = 1, Day = 1;
};

tSimDay DayFromDate(const cSimDate& Date);
cSimDate DateFromDay(tSimDay Day);
// "1 Mar 2007", the club's form.
std::string ClubDate(tSimDay Day);
// "20070301", the log's form.
std::string AdifDate(tSimDay Day);
// Reads "YYYY-MM-DD" (a real calendar day).
std::optional<tSimDay> ParseIsoDate(std::string_view Text);
// Today's UTC date.
tSimDay TodayUtc();
