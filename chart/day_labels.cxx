/*
 * Turns day numbers into labels such as "March 10, 2024", or returns a fixed set of five.
 */
#include "chart/day_labels.h"

#include <string_view>

std::string_view MonthName(int month)
{
  return kMonthNames[static_cast<std::size_t>(month - 1)];
}

std::string DayLabel(Day day)
{
  const CivilDate date = CivilFromDay(day);
  return std::string(MonthName(date.month)) + ' ' + std::to_string(date.day) + ", " +
         std::to_string(date.year);
}

DayLabels FixedDayLabels()
{
  return {
    "January 1, 2003", "January 2, 2003", "January 3, 2003", "January 4, 2003", "January 5, 2003"
  };
}

DayLabels DatedDayLabels(Day first)
{
  DayLabels labels;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The day number advances before conversion, so labels cross month ends: January 31 is
    // followed by February 1.
    labels[i] = DayLabel(first + static_cast<Day>(i));
  }
  return labels;
}
