#include "chart/day_labels.h"

#include <string_view>

namespace {

std::string DayLabel(Day day)
{
  const CivilDate date = CivilFromDay(day);
  return std::string(kMonthNames[static_cast<std::size_t>(date.month - 1)]) + ' ' +
         std::to_string(date.day) + ", " + std::to_string(date.year);
}

} // namespace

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
    labels[i] = DayLabel(first + static_cast<Day>(i));
  }
  return labels;
}
