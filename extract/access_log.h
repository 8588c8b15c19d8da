// One line of a web server's access log, in Common or Combined Log Format:
//   host ident authuser [10/Oct/2000:13:55:36 -0700] "request" status size ["referer" "agent"]
#ifndef PAGEHIT_EXTRACT_ACCESS_LOG_H
#define PAGEHIT_EXTRACT_ACCESS_LOG_H

#include "common/civil_date.h"
#include "extract/page_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// "[dd/Mon/yyyy:HH:MM:SS +zzzz]"
constexpr std::size_t kTimestampSize = 28;

// Why a line is not valid: what was expected where the line holds something
// else.
enum class LineFault : std::uint8_t
{
  None,
  Client,
  Timestamp,
  IdentAndUser,
  MonthName,
  DayOfMonth,
  TimeOfDay,
  Request,
  StatusAndSize,
  TooLong,
};

// "expected a quoted request after the timestamp": what a message says
// before what was found instead.
const char* Expected(LineFault fault);

// Sixteen bytes, so that it is returned in registers.
struct LogLine
{
  enum class Kind : std::uint8_t
  {
    Hit,
    Blank,
    Invalid,
  };
  // For a hit: the date and time of its timestamp, as logged or, with utc,
  // in UTC; seconds from midnight, 86400 for a leap second at 23:59:60.
  Day day = 0;
  std::int32_t seconds = 0;
  // For an invalid line: where what it holds instead of what was expected
  // starts, and how many bytes of it to show.
  std::uint32_t at = 0;
  Kind kind = Kind::Invalid;
  LineFault fault = LineFault::None;
  std::uint8_t shown = 0;
  // For a hit, when asked for: whether it is a page view, or why not.
  PageVerdict verdict = PageVerdict::PageView;
};

// Parses lines one after another. It keeps the last timestamp it read, as a
// busy log has many lines a second: one parser per thread.
class AccessLogParser
{
public:
  // With utc, a hit's time is in UTC; with pages, its verdict is set.
  AccessLogParser(bool utc, bool pages) : utc_(utc), pages_(pages) {}

  // The line without its line feed; a carriage return before it is allowed.
  LogLine Parse(std::string_view line);

private:
  // Parses a timestamp that differs from the last one into hit, or returns
  // why it is invalid.
  LineFault ParseTimestamp(const char* stamp, LogLine& hit);

  bool utc_;
  bool pages_;
  PageViewJudge judge_;
  // The last valid timestamp (all zeros, never a timestamp, at first), its
  // day and time, and its date as logged.
  std::array<char, kTimestampSize> stamp_{};
  Day day_ = 0;
  std::int32_t seconds_ = 0;
  Day localDay_ = 0;
};

#endif
