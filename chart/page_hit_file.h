// The data file: the five daily counts, one per line, in the working directory;
// read by the viewer and the snapshot, written by pagehit-extract.
#ifndef PAGEHIT_CHART_PAGE_HIT_FILE_H
#define PAGEHIT_CHART_PAGE_HIT_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <limits>
#include <string>

inline constexpr const char* kPageHitFileName = "Daily_pagehit_extracted.txt";

// The file holds one count per day, for five days, day 1 first.
inline constexpr std::size_t kDayCount = 5;
using DailyCounts = std::array<std::int32_t, kDayCount>;
// The largest count a line reads as; larger ones read as it.
inline constexpr std::int64_t kMaxDailyCount = std::numeric_limits<DailyCounts::value_type>::max();
// Counts as they are written: exact, also beyond what is read.
using WrittenCounts = std::array<std::uint64_t, kDayCount>;

// The chart draws each count in whole thousands: one unit of bar length
// stands for this many hits.
inline constexpr int kHitsPerUnit = 1000;

// At most kLineBufferSize - 1 characters of one line make up one day's text.
inline constexpr int kLineBufferSize = 256;

// A count as the reader holds it: values beyond its range saturate at the
// nearest limit.
inline DailyCounts::value_type SaturatedCount(std::int64_t value)
{
  constexpr std::int64_t kMin = std::numeric_limits<DailyCounts::value_type>::min();
  return static_cast<DailyCounts::value_type>(
    value < kMin ? kMin : (value > kMaxDailyCount ? kMaxDailyCount : value));
}

// How long the data file's reader waits for what a writer gives a pipe under
// its name, such as one that no program writes to: long enough for a writer
// that is already running, short enough that a window still opens at once.
inline constexpr int kPipeWaitMs = 250;

// Reads the next line (at most kLineBufferSize - 1 characters) and returns the
// decimal count at its start, clamped to the 32-bit range; 0 when there is none.
std::int32_t ReadDailyCount(std::istream& stream);

// The five counts: opens the data file, reads one count per day and closes it.
// The file is opened without waiting, and a pipe is read for at most
// kPipeWaitMs. Never creates the file; a file that cannot be opened or read
// gives counts of 0, and problem, where given, says why in a line: missing,
// a folder, not to be opened, or a pipe that no program wrote to in time.
DailyCounts ReadPageHitFile(std::string* problem = nullptr);

// The file's text for counts: each in decimal on a line of its own, day 1 first.
std::string PageHitFileText(const WrittenCounts& counts);

// A file that pagehit-extract may overwrite holds at most this many lines:
// its five, and a few that another program may have added.
inline constexpr std::size_t kMaxDataFileLines = 10;

// Why the regular file at path is not a data file, as a phrase such as "holds
// more than 10 lines" or "cannot be read"; empty when it is one: at most
// kMaxDataFileLines lines, each blank or a count (blanks, a sign, digits and
// blanks), of fewer than kLineBufferSize characters.
std::string DataFileProblem(const std::filesystem::path& path);

#endif
