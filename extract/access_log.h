// One line of a web server's access log, in Common or Combined Log Format:
//   host ident authuser [10/Oct/2000:13:55:36 -0700] "request" status size ["referer" "agent"]
#ifndef PAGEHIT_EXTRACT_ACCESS_LOG_H
#define PAGEHIT_EXTRACT_ACCESS_LOG_H

#include "common/civil_date.h"

#include <array>
#include <cstdint>
#include <string_view>

// "[dd/Mon/yyyy:HH:MM:SS +zzzz]"
constexpr std::size_t kTimestampSize = 28;

// Sixteen bytes, so that it is returned in registers.
struct LogLine
{
  enum class Kind : std::uint8_t
  {
    Hit,
    Blank,
    Invalid,
  };
  // For a hit: the date of its timestamp, as logged or, with utc, in UTC.
  Day day = 0;
  Kind kind = Kind::Invalid;
  // For a hit, when asked for: whether the requested path is a static asset
  // (css, js, images, ...).
  bool asset = false;
  // For an invalid line: why.
  const char* reason = nullptr;
};

// Parses lines one after another. It keeps the last timestamp it read, as a
// busy log has many lines a second: one parser per thread.
class AccessLogParser
{
public:
  // With utc, a hit's day is its UTC date; with assets, its asset flag is set.
  AccessLogParser(bool utc, bool assets) : utc_(utc), assets_(assets) {}

  // The line without its line feed; a carriage return before it is allowed.
  LogLine Parse(std::string_view line);

private:
  // Parses a timestamp that differs from the last one; sets day or returns
  // why it is invalid.
  const char* ParseTimestamp(const char* stamp, Day& day);

  bool utc_;
  bool assets_;
  // The last valid timestamp (all zeros, never a timestamp, at first), its
  // day and its date as logged.
  std::array<char, kTimestampSize> stamp_{};
  Day day_ = 0;
  Day localDay_ = 0;
};

#endif
