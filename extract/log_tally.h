// What the lines of a log come to: hits per day, the other kinds of line,
// and where the first invalid ones are.
#ifndef PAGEHIT_EXTRACT_LOG_TALLY_H
#define PAGEHIT_EXTRACT_LOG_TALLY_H

#include "extract/access_log.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

struct InvalidLine
{
  static constexpr std::uint64_t kNoUnit = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t offset = 0;     // where it starts in its log: the order of lines
  std::uint64_t line = 0;       // its number from 1 in its log, or in its unit
  std::uint64_t unit = kNoUnit; // the unit of a regular file it was counted in, until numbered
  const char* reason = nullptr;
};

struct LogTally
{
  static constexpr std::size_t kInvalidKept = 10;

  std::vector<std::pair<Day, std::uint64_t>> hits; // counted hits; few distinct days
  bool anyValid = false;
  Day earliestValid = 0; // the earliest date of any valid line, asset or not
  std::uint64_t lines = 0;
  std::uint64_t blanks = 0;
  std::uint64_t assets = 0; // valid lines left out as static assets
  std::uint64_t invalid = 0;
  std::vector<InvalidLine> firstInvalid; // the first of them in the log, in order

  // Counts one parsed line that starts at offset (in unit, of a regular file).
  void Add(const LogLine& parsed, bool pagesOnly, std::uint64_t offset, std::uint64_t unit)
  {
    if (parsed.kind == LogLine::Kind::Hit) {
      if (!anyValid || parsed.day < earliestValid) {
        AddValid(parsed.day);
      }
      if (pagesOnly && parsed.asset) {
        ++assets;
      } else if (!hits.empty() && hits.back().first == parsed.day) {
        ++hits.back().second; // lines of one day come together
      } else {
        AddHits(parsed.day, 1);
      }
    } else if (parsed.kind == LogLine::Kind::Blank) {
      ++blanks;
    } else {
      AddInvalid({ offset, lines + 1, unit, parsed.reason });
    }
    ++lines;
  }
  void Merge(const LogTally& other);

private:
  void AddValid(Day day);
  void AddHits(Day day, std::uint64_t count);
  void AddInvalid(const InvalidLine& line);
};

#endif
