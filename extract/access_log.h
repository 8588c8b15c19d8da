// One line of a web server's access log, in Common or Combined Log Format:
//   host ident authuser [10/Oct/2000:13:55:36 -0700] "request" status size ["referer" "agent"]
#ifndef PAGEHIT_EXTRACT_ACCESS_LOG_H
#define PAGEHIT_EXTRACT_ACCESS_LOG_H

#include "common/civil_date.h"
#include "extract/page_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "[dd/Mon/yyyy:HH:MM:SS +zzzz]"
constexpr std::size_t kTimestampSize = 28;

// A longer line is one invalid line (LineFault::TooLong). Real lines, even
// with long query strings, stay far below it; it bounds what one line may
// hold in memory.
constexpr std::size_t kMaxLineMiB = 4;
constexpr std::size_t kMaxLineLength = kMaxLineMiB << 20;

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
  Year,
  Request,
  StatusAndSize,
  TooLong,
};

// "expected a quoted request after the timestamp": what a message says
// before what was found instead.
std::string Expected(LineFault fault);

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
  // starts, and how many bytes of it to show. For a hit: where its site ends,
  // the "host:port" field that starts the lines of a virtual-host log
  // (Apache's vhost_combined); 0 in other logs.
  std::uint32_t at = 0;
  Kind kind = Kind::Invalid;
  LineFault fault = LineFault::None;
  std::uint8_t shown = 0;
  // For a hit: whether it counts, or why not.
  LineVerdict verdict = LineVerdict::Counted;
};

// How lines are read.
struct ParseOptions
{
  bool utc = false; // a hit's time in UTC
  CountRules rules; // which hits count
  // Whether a counted hit's path is given; where the five days are known,
  // only on the five from pathsFrom.
  bool paths = false;
  std::optional<Day> pathsFrom;
};

// Parses lines one after another. It keeps the last timestamp it read, as a
// busy log has many lines a second, and the requests and agents it judged:
// one parser per thread.
class AccessLogParser
{
public:
  explicit AccessLogParser(const ParseOptions& options)
    : utc_(options.utc), judged_(options.rules.Any()), paths_(options.paths),
      pathsFrom_(options.pathsFrom), judge_(options.rules)
  {
  }

  // The line without its line feed; a carriage return before it is allowed.
  LogLine Parse(std::string_view line);
  // The path of the last line parsed, when it is a hit that counts and paths
  // are asked for, or its request where that has none (RequestPath); empty
  // otherwise.
  std::string_view CountedPath() const { return path_; }
  // The UTC offset in minutes of the last hit's time as it is dated: its
  // timestamp's, or 0 in UTC.
  int UtcOffset() const { return utcOffset_; }

private:
  // Parses a timestamp that differs from the last one into hit, or returns
  // why it is invalid.
  LineFault ParseTimestamp(const char* stamp, LogLine& hit);

  bool utc_;
  bool judged_;
  bool paths_;
  std::optional<Day> pathsFrom_;
  LineJudge judge_;
  std::string_view path_;
  // The last valid timestamp (all zeros, never a timestamp, at first), its
  // day, time and UTC offset as dated, and its date as logged.
  std::array<char, kTimestampSize> stamp_{};
  Day day_ = 0;
  std::int32_t seconds_ = 0;
  int utcOffset_ = 0;
  Day localDay_ = 0;
};

#endif
