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

// Howard Hinnant's days_from_civil.
constexpr Day DayFromCivil(int year, int month, int day)
{
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - era * 400;
  const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The days that "YYYY-MM-DD" names: 0001-01-01 to 9999-12-31.
inline constexpr Day kFirstNamedDay = DayFromCivil(1, 1, 1);
inline constexpr Day kLastNamedDay = DayFromCivil(9999, 12, 31);

CivilDate CivilFromDay(Day day);
// "YYYY-MM-DD".
std::string FormatDay(Day day);
// Parses "YYYY-MM-DD" into a day; false when it is not a real date (year
// 0000 is none).
bool ParseIsoDate(std::string_view text, Day& day);

#endif
