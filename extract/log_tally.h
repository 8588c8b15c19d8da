// What the lines of a log come to: its valid lines per day, counted or left
// out and why, the span of their timestamps, the other kinds of line, and
// where the first invalid ones are and what they hold.
#ifndef PAGEHIT_EXTRACT_LOG_TALLY_H
#define PAGEHIT_EXTRACT_LOG_TALLY_H

#include "chart/count_record.h"
#include "extract/access_log.h"

#include <array>
#include <cstdint>
#include <limits>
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
struct DayTally
{
  Day day = 0;
  std::array<std::uint64_t, kVerdicts> lines{};
};

struct LogTally
{
  static constexpr std::size_t kInvalidKept = 10;

  std::vector<DayTally> days; // few: lines of one day come together
  bool anyValid = false;
  LogSpan span; // of the valid lines, when there is one
  std::uint64_t lines = 0;
  std::uint64_t blanks = 0;
  std::uint64_t invalid = 0;
  std::vector<InvalidLine> firstInvalid; // the first of them in the log, in order

  // Counts one parsed line, text, that starts at offset (in unit, of a
  // regular file).
  void Add(const LogLine& parsed,
           std::string_view text,
           std::uint64_t offset,
           std::uint64_t unit)
  {
    if (parsed.kind == LogLine::Kind::Hit) {
      AddTime({ parsed.day, parsed.seconds });
      if (days.empty() || days.back().day != parsed.day) {
        FindDay(parsed.day);
      }
      ++days.back().lines[static_cast<std::size_t>(parsed.verdict)];
    } else if (parsed.kind == LogLine::Kind::Blank) {
      ++blanks;
    } else {
      AddInvalid(parsed, text, offset, unit);
    }
    ++lines;
  }
  void Merge(const LogTally& other);
  std::uint64_t Valid() const;

private:
  void AddTime(const LogTime& time)
  {
    if (!anyValid || time.day < span.first.day ||
        (time.day == span.first.day && time.seconds < span.first.seconds)) {
      span.first = time;
    }
    if (!anyValid || time.day > span.last.day ||
        (time.day == span.last.day && time.seconds > span.last.seconds)) {
      span.last = time;
    }
    anyValid = true;
  }
  // Makes day's tally the last.
  void FindDay(Day day);
  void AddInvalid(const LogLine& parsed,
                  std::string_view text,
                  std::uint64_t offset,
                  std::uint64_t unit);
};

#endif
