// One line of a web server's access log, in Common or Combined Log Format:
//   host ident authuser [10/Oct/2000:13:55:36 -0700] "request" status size ["referer" "agent"]
#ifndef PAGEHIT_EXTRACT_ACCESS_LOG_H
#define PAGEHIT_EXTRACT_ACCESS_LOG_H

#include "common/civil_date.h"

#include <cstdint>
#include <string_view>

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

class LineFinder;

// The line without its line feed; a carriage return before it is allowed.
// With utc, a hit's day is its UTC date; with assets, its asset flag is set.
LogLine ParseLogLine(std::string_view line, bool utc, bool assets);
// The same, finding the line's spaces, quotes and brackets with vector
// instructions (line_scanner.h).
LogLine ParseLogLine(std::string_view line, const LineFinder& find, bool utc, bool assets);

#endif
