// The days' labels beside the bars: the viewer's fixed text, or real dates
// written the same way.
#ifndef PAGEHIT_CHART_DAY_LABELS_H
#define PAGEHIT_CHART_DAY_LABELS_H

#include "chart/page_hit_file.h"
#include "common/civil_date.h"

#include <array>
#include <string>
#include <string_view>

using DayLabels = std::array<std::string, kDayCount>;

// "January 1, 2003" to "January 5, 2003".
DayLabels FixedDayLabels();

// The English name of month (1 to 12): "March".
std::string_view MonthName(int month);

// One day as "March 10, 2024": the English month, the day of the month
// without a leading zero, a comma and the year.
std::string DayLabel(Day day);

// The five days from first on, each written as DayLabel writes it.
DayLabels DatedDayLabels(Day first);

#endif
