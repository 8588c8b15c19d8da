// The calendar: which dates are real, and day counts that turn back into the
// same dates.
#include "common/civil_date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

struct DateCase
{
  const char* text;
  bool real;
};

void PrintTo(const DateCase& c, std::ostream* out)
{
  *out << c.text;
}

class IsoDate : public testing::TestWithParam<DateCase>
{};

TEST_P(IsoDate, IsReadOnlyWhenTheCalendarHasIt)
{
  Day day = 0;
  ASSERT_EQ(ParseIsoDate(GetParam().text, day), GetParam().real);
  if (GetParam().real) {
    EXPECT_EQ(FormatDay(day), GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(Dates,
                         IsoDate,
                         testing::Values(DateCase{ "2000-02-29", true },  // divisible by 400
                                         DateCase{ "2024-02-29", true },  // by 4
                                         DateCase{ "1900-02-29", false }, // by 100, not by 400
                                         DateCase{ "2100-02-29", false },
                                         DateCase{ "2023-02-29", false },
                                         DateCase{ "2024-04-31", false },
                                         DateCase{ "2024-04-30", true },
                                         DateCase{ "2024-12-31", true },
                                         DateCase{ "2024-13-01", false },
                                         DateCase{ "2024-00-10", false },
                                         DateCase{ "2024-01-00", false },
                                         DateCase{ "2024-1-01", false },
                                         DateCase{ "2024-01-0x", false },
                                         // The years of four digits, 0000 not among them.
                                         DateCase{ "0001-01-01", true },
                                         DateCase{ "9999-12-31", true },
                                         DateCase{ "0000-01-02", false }),
                         [](const testing::TestParamInfo<DateCase>& info) {
                           std::string name = info.param.text;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return "D" + name;
                         });

// Every day of four centuries, leap days and both sides of 1970 among them,
// comes back as the date it was made from, one day after the one before.
TEST(CivilDate, DayCountsAndDatesTurnIntoEachOther)
{
  const Day first = DayFromCivil(1899, 12, 31);
  EXPECT_EQ(first, -25568);
  EXPECT_EQ(DayFromCivil(1970, 1, 1), 0);
  Day expected = first;
  for (int year = 1900; year < 2300; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(year, month); ++day) {
        const Day made = DayFromCivil(year, month, day);
        ASSERT_EQ(made, ++expected) << year << '-' << month << '-' << day;
        const CivilDate date = CivilFromDay(made);
        ASSERT_EQ(date.year * 10000 + date.month * 100 + date.day,
                  year * 10000 + month * 100 + day);
      }
    }
  }
  // 400 years hold 146097 days.
  EXPECT_EQ(expected - first, 146097);
}

} // namespace
