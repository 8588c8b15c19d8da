// Calendar dates as whole days: the one place where the tools turn dates into
// day counts and back.
#ifndef PAGEHIT_COMMON_CIVIL_DATE_H
#define PAGEHIT_COMMON_CIVIL_DATE_H

#include <array>
#include <string>
#include <string_view>

// A calendar date as a count of days from 1970-01-01.
using Day = int;

struct CivilDate
{
  int year = 1970;
  int month = 1; // 1 to 12
  int day = 1;   // 1 to 31
};

// The English month names; their first three letters are the abbreviations
// of access-log timestamps ("Jan" to "Dec").
inline constexpr std::array<std::string_view, 12> kMonthNames = {
  "January", "February", "March",     "April",   "May",      "June",
  "July",    "August",   "September", "October", "November", "December",
};

int DaysInMonth(int year, int month);
Day DayFromCivil(int year, int month, int day);
CivilDate CivilFromDay(Day day);
// "YYYY-MM-DD".
std::string FormatDay(Day day);
// Parses "YYYY-MM-DD" into a day; false when it is not a real date.
bool ParseIsoDate(std::string_view text, Day& day);

#endif
