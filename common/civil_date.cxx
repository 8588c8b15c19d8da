/*
 * Converts between days and dates by integer arithmetic alone. Dates are derived in years that
 * begin in March, so the leap day comes last; parsed text becomes a day only after its form and
 * ranges pass.
 */
#include "common/civil_date.h"

#include <array>
#include <cstdio>

namespace {

bool IsLeap(int year)
{
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The fixed-width decimal field text[at, at + count), digits only.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  return true;
}

} // namespace

int DaysInMonth(int year, int month)
{
  constexpr std::array<int, 12> kDays = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
  return month == 2 && IsLeap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Howard Hinnant's civil_from_days.
CivilDate CivilFromDay(Day z)
{
  z += 719468;
  // Division truncates toward zero, so a negative z is lowered first: -1 gives era -1, not 0, and
  // doe stays within 0 to 146096.
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March: day 0 has doy 306, so mp is 10, which gives month 1, day 1 and a
  // year one higher.
  const int mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::string FormatDay(Day day)
{
  const CivilDate date = CivilFromDay(day);
  // Room for any int year, so that no date is cut short.
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", date.year, date.month, date.day);
  return text.data();
}

bool ParseIsoDate(std::string_view text, Day& day)
{
  int year = 0;
  int month = 0;
  int dayOfMonth = 0;
  // The length is checked before text is indexed, and the month before DaysInMonth uses it as a
  // table index; a failure leaves day unchanged.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, year) ||
      year < 1 || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, dayOfMonth) || month < 1 ||
      month > 12 || dayOfMonth < 1 || dayOfMonth > DaysInMonth(year, month)) {
    return false;
  }
  day = DayFromCivil(year, month, dayOfMonth);
  return true;
}
