// What the lines of a log come to: its valid lines per day, counted or left
// out and why, the span of their timestamps, the other kinds of line, and
// where the first invalid ones are and what they hold.
#ifndef PAGEHIT_EXTRACT_LOG_TALLY_H
#define PAGEHIT_EXTRACT_LOG_TALLY_H

#include "chart/count_record.h"
#include "extract/access_log.h"
#include "extract/path_counts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <numeric>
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

// The valid lines of one day by their verdict, and the first and last time
// of day they were logged at, with its UTC offset.
struct DayTally
{
  Day day = 0;
  // [Counted] those counted; the others by the built-in rule that left them
  // out.
  std::array<std::uint64_t, kBuiltInVerdicts> lines{};
  // Those that each of the user's rules left out, in their order: as many as
  // up to the last rule that left one out.
  std::vector<std::uint64_t> excluded;
  std::int32_t first = std::numeric_limits<std::int32_t>::max();
  std::int32_t last = -1;
  std::int16_t firstOffset = 0;
  std::int16_t lastOffset = 0;

  // Takes a valid line's time of day and its UTC offset into first and last.
  // Of lines logged at the same time at other offsets, first keeps the
  // earliest moment and last the latest, whichever comes first: the threads
  // add them in any order.
  void Extend(std::int32_t seconds, int offset)
  {
    if (seconds < first || (seconds == first && offset > firstOffset)) {
      first = seconds;
      firstOffset = static_cast<std::int16_t>(offset);
    }
    if (seconds > last || (seconds == last && offset < lastOffset)) {
      last = seconds;
      lastOffset = static_cast<std::int16_t>(offset);
    }
  }

  void Count(LineVerdict verdict)
  {
    const auto slot = static_cast<std::size_t>(verdict);
    if (slot < kBuiltInVerdicts) {
      ++lines[slot];
    } else {
      CountExcluded(slot - kBuiltInVerdicts);
    }
  }
  void CountExcluded(std::size_t rule);
  // The valid lines, counted or left out.
  std::uint64_t Valid() const
  {
    return std::accumulate(lines.begin(), lines.end(), std::uint64_t{ 0 }) +
           std::accumulate(excluded.begin(), excluded.end(), std::uint64_t{ 0 });
  }
};

// The valid lines of one site of a virtual-host log.
struct SiteLines
{
  std::string site;
  std::uint64_t lines = 0;
};

struct LogTally
{
  static constexpr std::size_t kInvalidKept = 10;
  static constexpr std::size_t kSitesKept = 64;

  std::vector<DayTally> days; // each day once, in the order first seen
  std::uint64_t lines = 0;
  std::uint64_t blanks = 0;
  std::uint64_t invalid = 0;
  std::vector<InvalidLine> firstInvalid; // the first of them in the log, in order
  // The valid lines by the site they name, of the first kSitesKept sites;
  // those of the sites after them.
  std::vector<SiteLines> sites;
  std::uint64_t otherSites = 0;
  PathCounts paths; // with --top

  // Counts one parsed line, text, that starts at offset (in unit, of a
  // regular file); of a hit, the UTC offset of its time and, for --top, the
  // path where it counts.
  void Add(const LogLine& parsed,
           std::string_view text,
           std::uint64_t offset,
           std::uint64_t unit,
           int utcOffset,
           std::string_view path)
  {
    if (parsed.kind == LogLine::Kind::Hit) {
      // Lines of one day mostly come together.
      if (days.empty() || days[current_].day != parsed.day) {
        current_ = FindOrAddDay(parsed.day);
      }
      DayTally& day = days[current_];
      day.Count(parsed.verdict);
      day.Extend(parsed.seconds, utcOffset);
      if (parsed.at > 0 || !path.empty()) {
        AddSiteAndPath(text.substr(0, parsed.at), parsed.day, path);
      }
    } else if (parsed.kind == LogLine::Kind::Blank) {
      ++blanks;
    } else {
      AddInvalid(parsed, text, offset, unit);
    }
    ++lines;
  }
  void Merge(const LogTally& other);
  // The same, taking other whole where this tally is fresh.
  void Merge(LogTally&& other);
  bool AnyValid() const { return !days.empty(); }
  // The tally of day; nothing without a valid line on it.
  const DayTally* Find(Day day) const;
  // The first and last timestamp of the valid lines; nothing without one.
  std::optional<LogSpan> Span() const;

private:
  // Where the tally of day is in days, added there if new.
  std::size_t FindOrAddDay(Day day);
  void AddSite(std::string_view site, std::uint64_t count);
  void AddSiteAndPath(std::string_view site, Day day, std::string_view path);
  void AddInvalid(LogLine parsed, std::string_view text, std::uint64_t offset, std::uint64_t unit);

  // Where each day's tally is in days, found by a hash of the day: a power
  // of two slots, at most half of them taken, a day that finds its slot taken
  // in the next free one. A log may hold lines of many days, in any order.
  struct DaySlot
  {
    static constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    Day day = 0;
    std::uint32_t index = kFree;
  };
  std::size_t SlotOf(Day day) const;
  std::vector<DaySlot> daySlots_;
  std::size_t current_ = 0;     // the day of the last valid line
  std::size_t currentSite_ = 0; // the site of the last line that named one
};

#endif
