// Arbitrary bytes as one access-log line. Whatever the parser makes of them,
// a line it takes as a hit must count on the date its timestamp holds, of
// the years 0001 to 9999, and in UTC on that date or the one before or after,
// as the offset says, where that is of those years too; a line it
// finds no timestamp in must have none; a parser that remembers the lines
// before (their timestamps, and the requests and agents it judged) must read
// it as a fresh one does; the searches must find what a byte loop finds.
#include "extract/access_log.h"
#include "extract/line_scanner.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

int Number(std::string_view text)
{
  return std::atoi(std::string(text).c_str());
}

// Whether text has the pattern's length and, at each place, a digit for '0',
// a sign for 's', any byte for 'A' and the pattern's own byte elsewhere.
bool Matches(std::string_view text, std::string_view pattern)
{
  if (text.size() != pattern.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = pattern[i] == '0'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                    : pattern[i] == 's' ? c == '+' || c == '-'
                    : pattern[i] == 'A' ? true
                                        : c == pattern[i];
    if (!ok) {
      return false;
    }
  }
  return true;
}

void Check(bool condition)
{
  if (!condition) {
    std::abort();
  }
}

// Where the timestamp is: the first text after the client (the first word)
// that matches the pattern and is followed by ' "'; npos when none.
std::size_t FindStamp(std::string_view line)
{
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  const std::size_t client = line.find(' ');
  if (client == std::string_view::npos) {
    return std::string_view::npos;
  }
  for (std::size_t at = client + 1; at + 30 <= line.size(); ++at) {
    if (Matches(line.substr(at, 28), "[00/AAA/0000:00:00:00 s0000]") &&
        line.substr(at + 28, 2) == " \"") {
      return at;
    }
  }
  return std::string_view::npos;
}

// With every rule: the page views of a site, less the user's excludes.
ParseOptions EveryRule()
{
  ParseOptions options;
  options.rules.pages = true;
  options.rules.sites = { "example.com" };
  options.rules.excludedPaths = { "/api/" };
  options.rules.excludedAgents = { "zabbix" };
  options.paths = true;
  return options;
}

ParseOptions InUtc()
{
  ParseOptions options;
  options.utc = true;
  return options;
}

bool Same(const LogLine& a, const LogLine& b)
{
  return a.kind == b.kind && a.day == b.day && a.seconds == b.seconds && a.verdict == b.verdict &&
         a.fault == b.fault && a.at == b.at && a.shown == b.shown;
}

// The line's searches find each space, quote and bracket a byte loop finds,
// from every place.
void CheckSearches(std::string_view line)
{
  const LineFinder find(line);
  for (const char c : { ' ', '"', '[' }) {
    std::size_t next = line.size(); // the first c at or after from
    for (std::size_t from = line.size(); from-- > 0;) {
      next = line[from] == c ? from : next;
      Check(FindByte(line.data(), c, from, line.size()) == next);
      Check(find(c, from) == (next == line.size() ? std::string_view::npos : next));
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  CheckSearches(line);
  // Parsers that keep the last timestamp they read, from input to input.
  static AccessLogParser localSoFar(EveryRule());
  static AccessLogParser utcSoFar(InUtc());
  AccessLogParser fresh(EveryRule());
  const LogLine local = fresh.Parse(line);
  const LogLine utc = AccessLogParser(InUtc()).Parse(line);
  Check(Same(localSoFar.Parse(line), local));
  Check(localSoFar.CountedPath() == fresh.CountedPath());
  Check(local.kind != LogLine::Kind::Hit || localSoFar.UtcOffset() == fresh.UtcOffset());
  Check(Same(utcSoFar.Parse(line), utc));
  // In UTC the same kind, but for a date that UTC moves out of the years
  // 0001 to 9999.
  Check(local.kind == utc.kind ||
        (local.kind == LogLine::Kind::Hit && utc.fault == LineFault::Year));
  // An invalid line has a timestamp exactly when its reason says so.
  const std::size_t at = FindStamp(line);
  if (local.kind == LogLine::Kind::Invalid) {
    // What it shows of the line lies within it.
    Check(local.at <= line.size());
    if (local.fault == LineFault::Request || local.fault == LineFault::Timestamp) {
      Check(at == std::string_view::npos);
    } else if (local.fault != LineFault::Client && local.fault != LineFault::IdentAndUser) {
      Check(at != std::string_view::npos);
    }
  }
  if (local.kind != LogLine::Kind::Hit) {
    return 0;
  }
  // Two words, the ident and a user name that may hold spaces, come between
  // the client and the timestamp.
  Check(at != std::string_view::npos);
  const std::size_t client = line.find(' ');
  const std::string_view between = line.substr(client + 1, at - client - 1);
  Check(between.size() >= 4 && between.back() == ' ' && between.find(' ') > 0 &&
        between.find(' ') + 2 < between.size());
  const std::string_view stamp = line.substr(at, 28);
  std::size_t month = 0;
  while (month < kMonthNames.size() && stamp.substr(4, 3) != kMonthNames[month].substr(0, 3)) {
    ++month;
  }
  Check(month < kMonthNames.size());
  const std::string written = std::string(stamp.substr(8, 4)) + "-" + (month < 9 ? "0" : "") +
                              std::to_string(month + 1) + "-" + std::string(stamp.substr(1, 2));
  Check(FormatDay(local.day) == written);
  Check(local.day >= kFirstNamedDay && local.day <= kLastNamedDay);

  const int minutes = Number(stamp.substr(13, 2)) * 60 + Number(stamp.substr(16, 2));
  const int offset =
    (stamp[22] == '-' ? -1 : 1) * (Number(stamp.substr(23, 2)) * 60 + Number(stamp.substr(25, 2)));
  const int shift = minutes - offset < 0 ? -1 : (minutes - offset >= 24 * 60 ? 1 : 0);
  const Day utcDay = local.day + shift;
  const bool named = utcDay >= kFirstNamedDay && utcDay <= kLastNamedDay;
  Check(named ? utc.kind == LogLine::Kind::Hit && utc.day == utcDay : utc.fault == LineFault::Year);
  return 0;
}
