// What the lines of a log come to: its valid lines per day, counted or left
// out and why, the span of their timestamps, the other kinds of line, and
// where the first invalid ones are and what they hold.
#ifndef PAGEHIT_EXTRACT_LOG_TALLY_H
#define PAGEHIT_EXTRACT_LOG_TALLY_H

#include "chart/count_record.h"
#include "extract/access_log.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct InvalidLine
{
  static constexpr std::uint64_t kNoUnit = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t offset = 0;     // where it starts in its log: the order of lines
  std::uint64_t line = 0;       // its number from 1 among the lines counted with it
  std::uint64_t unit = kNoUnit; // the unit of a regular file it was counted in, until numbered
  LineFault fault = LineFault::None;
  std::string found; // what it holds instead, quoted
};

// The valid lines of one day by their verdict: [PageView] those counted;
// with --pages, the others by why they are left out.
inline constexpr std::size_t kVerdicts = static_cast<std::size_t>(PageVerdict::CrawlerOrTool) + 1;
// And the first and last time of day they were logged at.
struct DayTally
{
  Day day = 0;
  std::array<std::uint64_t, kVerdicts> lines{};
  std::int32_t first = std::numeric_limits<std::int32_t>::max();
  std::int32_t last = -1;
};

struct LogTally
{
  static constexpr std::size_t kInvalidKept = 10;

  std::vector<DayTally> days; // few, as lines of one day come together; one a valid line
  std::uint64_t lines = 0;
  std::uint64_t blanks = 0;
  std::uint64_t invalid = 0;
  std::vector<InvalidLine> firstInvalid; // the first of them in the log, in order

  // Counts one parsed line, text, that starts at offset (in unit, of a
  // regular file).
  void Add(const LogLine& parsed, std::string_view text, std::uint64_t offset, std::uint64_t unit)
  {
    if (parsed.kind == LogLine::Kind::Hit) {
      if (days.empty() || days.back().day != parsed.day) {
        FindDay(parsed.day);
      }
      DayTally& day = days.back();
      ++day.lines[static_cast<std::size_t>(parsed.verdict)];
      day.first = std::min(day.first, parsed.seconds);
      day.last = std::max(day.last, parsed.seconds);
    } else if (parsed.kind == LogLine::Kind::Blank) {
      ++blanks;
    } else {
      AddInvalid(parsed, text, offset, unit);
    }
    ++lines;
  }
  void Merge(const LogTally& other);
  bool AnyValid() const { return !days.empty(); }
  // The first and last timestamp of the valid lines; nothing without one.
  std::optional<LogSpan> Span() const;

private:
  // Makes day's tally the last.
  void FindDay(Day day);
  void AddInvalid(const LogLine& parsed,
                  std::string_view text,
                  std::uint64_t offset,
                  std::uint64_t unit);
};

#endif
