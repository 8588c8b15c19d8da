/*
 * Turns five daily counts, and the record of them where there is one, into the words and numbers a
 * chart shows. MakeReport fills one entry per day and takes its title from CountedName and
 * DayRange; CountText then words a day's count from the number and the capped flag stored in its
 * entry. Nothing is kept between calls.
 */
#include "chart/report.h"
#include "chart/day_labels.h"

#include <algorithm>
#include <limits>

namespace {

std::string MonthAndDay(const CivilDate& date)
{
  return std::string(MonthName(date.month)) + ' ' + std::to_string(date.day);
}

} // namespace

ChartReport MakeReport(const DailyCounts& counts,
                       std::optional<Day> firstDay,
                       const CountRecord* record)
{
  ChartReport report;
  // "Hits of blog.example.org": the sites that --site chose, where it did.
  const std::string counted = CountedName(record) + (record != nullptr ? OfSites(*record) : "");
  if (firstDay) {
    report.period = DayRange(*firstDay, *firstDay + static_cast<Day>(kDayCount) - 1, "–", " – ");
    report.title = counted + ", " + report.period;
  } else {
    report.title = counted + " per day, dates not known";
  }
  // The record's coverage belongs to its own dates.
  const bool covered = record != nullptr && firstDay == record->firstDay;
  for (std::size_t i = 0; i < kDayCount; ++i) {
    ReportDay& day = report.days[i];
    if (record != nullptr) {
      constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
      // Compared while still unsigned: a count beyond the signed range becomes its maximum, where
      // a bare cast would turn it negative.
      day.count = static_cast<std::int64_t>(std::min(record->counts[i], kLargest));
    } else {
      day.count = counts[i];
      // The reader saturates, so a count at either limit may stand for one beyond it; a count of
      // exactly 2,147,483,647 is marked too.
      day.capped = counts[i] == kMaxDailyCount ||
                   counts[i] == std::numeric_limits<DailyCounts::value_type>::min();
    }
    if (firstDay) {
      const Day date = *firstDay + static_cast<Day>(i);
      day.date = MonthAndDay(CivilFromDay(date));
      day.id = FormatDay(date);
    } else {
      day.date = "Day " + std::to_string(i + 1);
      day.id = "day " + std::to_string(i + 1);
    }
    if (covered) {
      day.coverage = ZonedDayCoverage(*record, i);
    }
  }
  return report;
}

std::string WithSeparators(std::int64_t count)
{
  // The magnitude of the most negative count is beyond its own type.
  const auto bits = static_cast<std::uint64_t>(count);
  // Unsigned subtraction wraps: -5 converts to 2^64 - 5, and 0 minus that is 5.
  const std::uint64_t magnitude = count < 0 ? std::uint64_t{ 0 } - bits : bits;
  const std::string digits = std::to_string(magnitude);
  std::string text = count < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: in 28619 at i = 2,
    // with 3 left. Without i > 0, 100000 would start with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      text += ',';
    }
    text += digits[i];
  }
  return text;
}

std::string CountText(const ReportDay& day)
{
  return WithSeparators(day.count) + (!day.capped ? "" : day.count < 0 ? " or less" : " or more");
}

std::string DayRange(Day first,
                     Day last,
                     std::string_view to,
                     std::string_view wideTo,
                     std::optional<int> impliedYear)
{
  const CivilDate a = CivilFromDay(first);
  const CivilDate b = CivilFromDay(last);
  if (a.year != b.year) {
    return MonthAndDay(a) + ", " + std::to_string(a.year) + std::string(wideTo) + MonthAndDay(b) +
           ", " + std::to_string(b.year);
  }
  std::string range = MonthAndDay(a);
  if (first != last) {
    range += a.month == b.month ? std::string(to) + std::to_string(b.day)
                                : std::string(wideTo) + MonthAndDay(b);
  }
  // An empty impliedYear equals no year, so the year is written. Ranges across two years have
  // returned above with both, whatever is implied.
  if (impliedYear != a.year) {
    range += ", " + std::to_string(a.year);
  }
  return range;
}

std::string CountedName(const CountRecord* record)
{
  if (record == nullptr) {
    return "Page hits";
  }
  return record->pages ? "Page views" : "Hits";
}
