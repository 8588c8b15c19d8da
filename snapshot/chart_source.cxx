/*
 * Reads the data file's counts, then the record beside them, and keeps that record only if its
 * counts match. The day labels come last, since they depend on whether the record was kept.
 * Problems with either file go back as text, and a chart source is returned regardless.
 */
#include "snapshot/chart_source.h"
#include "common/quoted.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

bool HoldsTheCounts(const CountRecord& record, const DailyCounts& counts)
{
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < kDayCount; ++i) {
    // Capped before the cast, which would otherwise turn a count past the signed 64-bit maximum
    // negative: 2^63 becomes 2^63 - 1.
    const auto held = static_cast<std::int64_t>(std::min(record.counts[i], kLargest));
    if (SaturatedCount(held) != counts[i]) {
      return false;
    }
  }
  return true;
}

} // namespace

ChartSource ReadChartSource(std::optional<Day> firstDay,
                            ChartLook look,
                            std::string& unreadable,
                            std::string& ignored)
{
  ignored.clear();
  ChartSource source;
  // Read as one pair: pagehit-extract replaces neither while this is held.
  const CountPairLock lock(kPageHitFileName, CountPairLock::Use::kRead);
  unreadable.clear();
  source.days.counts = ReadPageHitFile(&unreadable);
  const std::filesystem::path path = CountRecordPath(kPageHitFileName);
  std::string problem;
  std::optional<CountRecord> record = ReadCountRecord(path, problem);
  if (record && !HoldsTheCounts(*record, source.days.counts)) {
    record.reset();
    problem = "has counts that are not those of " + Quoted(kPageHitFileName);
    source.unused = UnusedRecord::kOtherCounts;
  } else if (!problem.empty()) {
    source.unused = UnusedRecord::kUnreadable;
  }
  // With neither a record nor a problem, unused stays kNone and ignored stays empty.
  if (!problem.empty()) {
    const char* undated = look == ChartLook::Viewer ? "; the days keep the fixed labels"
                                                    : "; the days' dates are not known";
    ignored =
      "ignoring " + Quoted(path.string()) + ", which " + problem + (firstDay ? "" : undated);
  }
  source.record = record;
  // A given date wins over the record's, yet a matching record is still passed on.
  source.firstDay =
    firstDay ? firstDay : (record ? std::optional<Day>(record->firstDay) : std::nullopt);
  source.days.labels = source.firstDay ? DatedDayLabels(*source.firstDay) : FixedDayLabels();
  return source;
}
