// The days' labels beside the bars: the viewer's fixed text, or real dates
// written the same way.
#ifndef PAGEHIT_CHART_DAY_LABELS_H
#define PAGEHIT_CHART_DAY_LABELS_H

#include "chart/page_hit_file.h"
#include "common/civil_date.h"

#include <array>
#include <string>

using DayLabels = std::array<std::string, kDayCount>;

// "January 1, 2003" to "January 5, 2003".
DayLabels FixedDayLabels();

// The five days from first on, each as "March 10, 2024": the English month,
// the day of the month without a leading zero, a comma and the year.
DayLabels DatedDayLabels(Day first);

#endif
