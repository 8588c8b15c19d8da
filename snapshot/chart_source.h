// What pagehit-snapshot charts: the data file's five counts, with their dates
// and what was counted where the count record beside the data file holds
// those counts, or with the dates that --first-day gives.
#ifndef PAGEHIT_SNAPSHOT_CHART_SOURCE_H
#define PAGEHIT_SNAPSHOT_CHART_SOURCE_H

#include "chart/count_record.h"
#include "chart/report.h"
#include "chart/scene.h"
#include "common/civil_date.h"

#include <optional>
#include <string>

// What the snapshot draws: the report chart, to share, or the viewer's
// scene as its first frame shows it.
enum class ChartLook
{
  Report,
  Viewer,
};

// Why a record beside the data file is not used.
enum class UnusedRecord
{
  kNone,        // there is none, or it is used
  kOtherCounts, // it holds counts other than the data file's
  kUnreadable,  // it cannot be read, or is not a count record
};

struct ChartSource
{
  ChartDays days;                    // the counts and the labels the chart shows
  std::optional<Day> firstDay;       // the first day's date, where the labels are dates
  std::optional<CountRecord> record; // what the counts are, where the record holds them
  UnusedRecord unused = UnusedRecord::kNone;
};

// The data file's counts and the record beside it. A data file that is
// missing or cannot be read (a folder, a loop of links, a file of another
// user's, a pipe that no program writes to) gives zeros, as the viewer reads
// it, and leaves unreadable saying why as one line: a chart of zeros would
// pass for counts. The record is used where its five counts are those the
// data file gives, held to 32 bits as the data file's reader holds them;
// firstDay, where given, dates the days in place of the record. A record that
// is there but not used leaves ignored saying why, and what look does with
// days of no date, as one line. Each is empty where there is nothing to say.
ChartSource ReadChartSource(std::optional<Day> firstDay,
                            ChartLook look,
                            std::string& unreadable,
                            std::string& ignored);

// What the report chart says of source.
inline ChartReport ReportOf(const ChartSource& source)
{
  return MakeReport(source.days.counts, source.firstDay, source.record ? &*source.record : nullptr);
}

#endif
