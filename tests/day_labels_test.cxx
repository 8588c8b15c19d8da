// The days' labels: real dates written like the viewer's fixed labels, across
// month, leap-day and year ends.
#include "chart/day_labels.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One row of the table below: the civil date to start from and the labels it must give. Rows are
// filled by position, and year, month and day are all int, so two of them swapped would still
// compile and just test another date.
struct Case
{
  // Becomes the end of the test's name through the lambda that closes the table, so it must be
  // unique among the rows and hold no spaces or punctuation.
  const char* name;
  int year;
  // Counted from 1: the row with 3 expects "March 10, 2024" first.
  int month;
  int day;
  DayLabels expected;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside Case; without it a
// failure would show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

class DatedLabels : public testing::TestWithParam<Case>
{};

TEST_P(DatedLabels, NameFiveConsecutiveDays)
{
  const Case& c = GetParam();
  // Only the first day is handed over, so the four after it, and any change of month or year among
  // them, are the function's own work.
  EXPECT_EQ(DatedDayLabels(DayFromCivil(c.year, c.month, c.day)), c.expected);
}

// From February 27 the third label is February 29 in 2024 but March 1 in 2023; from December 30,
// 2023 the third changes the year as well.
INSTANTIATE_TEST_SUITE_P(Cases,
                         DatedLabels,
                         testing::Values(Case{ "WithinAMonth",
                                               2024,
                                               3,
                                               10,
                                               { "March 10, 2024",
                                                 "March 11, 2024",
                                                 "March 12, 2024",
                                                 "March 13, 2024",
                                                 "March 14, 2024" } },
                                         Case{ "OverALeapDay",
                                               2024,
                                               2,
                                               27,
                                               { "February 27, 2024",
                                                 "February 28, 2024",
                                                 "February 29, 2024",
                                                 "March 1, 2024",
                                                 "March 2, 2024" } },
                                         Case{ "OverAFebruaryEndWithoutLeapDay",
                                               2023,
                                               2,
                                               27,
                                               { "February 27, 2023",
                                                 "February 28, 2023",
                                                 "March 1, 2023",
                                                 "March 2, 2023",
                                                 "March 3, 2023" } },
                                         Case{ "OverAYearEnd",
                                               2023,
                                               12,
                                               30,
                                               { "December 30, 2023",
                                                 "December 31, 2023",
                                                 "January 1, 2024",
                                                 "January 2, 2024",
                                                 "January 3, 2024" } },
                                         Case{ "TheFixedLabelsDays",
                                               2003,
                                               1,
                                               1,
                                               { "January 1, 2003",
                                                 "January 2, 2003",
                                                 "January 3, 2003",
                                                 "January 4, 2003",
                                                 "January 5, 2003" } }),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Compares two functions with each other, so an error they shared would pass here; the row
// TheFixedLabelsDays spells out the texts for the same start and would catch it.
TEST(FixedLabels, AreTheFirstFiveDaysOf2003)
{
  EXPECT_EQ(FixedDayLabels(), DatedDayLabels(DayFromCivil(2003, 1, 1)));
}

} // namespace
