// What the report chart says: its title, and of each day its date, its count
// as exactly as it is known, and what the logs lack of it. The words are
// those of the web page too, so that the picture, the model and the page say
// the same.
#ifndef PAGEHIT_CHART_REPORT_H
#define PAGEHIT_CHART_REPORT_H

#include "chart/count_record.h"
#include "chart/page_hit_file.h"
#include "common/civil_date.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ReportDay
{
  std::int64_t count = 0; // as the record gives it, else as the data file's reader holds it
  bool capped = false;    // the data file's count is this or more (or less, below zero)
  std::string date;       // "December 18", or "Day 1" where the dates are not known
  std::string id;         // the day in the model's names: "2026-12-18", or "day 1"
  std::string coverage;   // what the logs lack of the day ("until 08:03 UTC"); empty if nothing
};

struct ChartReport
{
  std::string title;  // "Page views, December 18–22, 2026"
  std::string period; // the end of the title that names the days; empty where they are not known
  std::array<ReportDay, kDayCount> days;
};

// The report of the data file's counts. firstDay dates the days where given;
// record, where given, holds the same counts and tells what they count, their
// exact values and, where firstDay is its own first day, each day's coverage.
ChartReport MakeReport(const DailyCounts& counts,
                       std::optional<Day> firstDay,
                       const CountRecord* record);

// "28,619": every count is written the same way, in the English of the
// labels, whatever the reader's locale, so that a comma is never read as a
// decimal point beside an English date.
std::string WithSeparators(std::int64_t count);

// A day's count as the chart and the table write it: "28,619", or
// "2,147,483,647 or more" ("-2,147,483,648 or less") where the data file's
// count was beyond its reader.
std::string CountText(const ReportDay& day);

// first to last, each part said once: "December 17–21, 2026", "February 27 –
// March 2, 2024", "December 30, 2026 – January 3, 2027" with to "–" and
// wideTo " – "; "December 8 to 22" with " to ". The year is left out where
// it is impliedYear.
std::string DayRange(Day first,
                     Day last,
                     std::string_view to,
                     std::string_view wideTo,
                     std::optional<int> impliedYear = std::nullopt);

// What a count counts: "Page views" or "Hits" as the record says, "Page hits"
// without one.
std::string CountedName(const CountRecord* record);

#endif
