#include "extract/access_log.h"

#include "chart/page_hit_file.h"
#include "extract/line_scanner.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsDigit(char c)
{
  return static_cast<unsigned char>(c - '0') < 10;
}

// The value of the two digits at text[at].
int TwoDigits(const char* text, std::size_t at)
{
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Whether text starts with the shape "[dd/Mon/yyyy:HH:MM:SS +zzzz]": the
// brackets, separators, digits and sign where they belong; the month and the
// ranges are judged when it is parsed.
bool IsTimestampShaped(std::string_view text)
{
  constexpr std::string_view kShape = "[00/Mon/0000:00:00:00 +0000]";
  if (text.size() < kTimestampSize || (text[22] != '+' && text[22] != '-')) {
    return false;
  }
  for (std::size_t i = 0; i < kTimestampSize; ++i) {
    // The month (4 to 6) and the sign (22) are judged elsewhere.
    const bool ok =
      kShape[i] == '0' ? IsDigit(text[i]) : (i >= 4 && i <= 6) || i == 22 || text[i] == kShape[i];
    if (!ok) {
      return false;
    }
  }
  return true;
}

// Where the timestamp starts: the first shaped one at or after from that a
// request follows (' "'); npos when none, with shapedAt where the first
// shaped one without it is, if any. A user name may hold spaces and a
// client may start with '[' (a bracketed IPv6 address), so the timestamp is
// found by its shape, not by counting fields.
std::size_t FindTimestamp(std::string_view line,
                          const LineFinder& find,
                          std::size_t from,
                          const char* last,
                          std::size_t& shapedAt)
{
  for (std::size_t at = find('[', from); at != std::string_view::npos; at = find('[', at + 1)) {
    const std::string_view rest = line.substr(at);
    if (rest.size() >= kTimestampSize &&
        (std::memcmp(rest.data(), last, kTimestampSize) == 0 || IsTimestampShaped(rest))) {
      if (line.substr(at + kTimestampSize, 2) == " \"") {
        return at;
      }
      shapedAt = std::min(shapedAt, at);
    }
  }
  return std::string_view::npos;
}

// The end of a quoted field that starts at text[at] == '"': the first quote
// after it that an odd run of backslashes does not escape; npos when none.
std::size_t EndOfQuoted(std::string_view text, const LineFinder& find, std::size_t at)
{
  for (std::size_t end = find('"', at + 1); end != std::string_view::npos;
       end = find('"', end + 1)) {
    if (!IsEscaped(text, at + 1, end)) {
      return end;
    }
  }
  return std::string_view::npos;
}

// Where " status size" ends when rest starts with it and then the end or a
// space follows, as on every valid line; 0 otherwise.
std::size_t StatusAndSize(std::string_view rest)
{
  if (rest.size() < 6 || rest[0] != ' ' || rest[4] != ' ' || !IsDigit(rest[1]) ||
      !IsDigit(rest[2]) || !IsDigit(rest[3])) {
    return 0;
  }
  std::size_t end = 5;
  if (rest[end] == '-') {
    ++end;
  } else {
    while (end < rest.size() && IsDigit(rest[end])) {
      ++end;
    }
    if (end == 5) {
      return 0;
    }
  }
  return end == rest.size() || rest[end] == ' ' ? end : 0;
}

// The site that a virtual-host log's line starts with where client, its
// first field, is one: "host:port", a name without a colon, a colon and a
// port. An IPv6 client has more colons; empty for any other client. Most
// clients are told by their last bytes.
std::string_view SiteOf(std::string_view client)
{
  constexpr std::size_t kLongestPort = 5;
  std::size_t colon = client.size();
  while (colon > 0 && client.size() - colon < kLongestPort && IsDigit(client[colon - 1])) {
    --colon;
  }
  if (colon < 2 || colon == client.size() || client[colon - 1] != ':' ||
      client.substr(0, colon - 1).find(':') != std::string_view::npos) {
    return {};
  }
  return client;
}

// Bytes of a line shown after "found", where what was found has no fixed size.
constexpr std::uint8_t kShown = 16;

LogLine Invalid(LineFault fault, std::size_t at, std::uint8_t shown = kShown)
{
  LogLine line;
  line.fault = fault;
  line.at = static_cast<std::uint32_t>(at);
  line.shown = shown;
  return line;
}

} // namespace

std::string Expected(LineFault fault)
{
  switch (fault) {
    case LineFault::None:
      break;
    case LineFault::Client:
      return "expected a client and a space at the start";
    case LineFault::Timestamp:
      return "expected a timestamp [dd/Mon/yyyy:HH:MM:SS +zzzz] after the client";
    case LineFault::IdentAndUser:
      return "expected an ident and a user between the client and the timestamp";
    case LineFault::MonthName:
      return "expected an English month in the timestamp";
    case LineFault::DayOfMonth:
      return "expected a day of the month in the timestamp";
    case LineFault::TimeOfDay:
      return "expected a time of day and a zone in the timestamp";
    case LineFault::Year:
      return "expected a date of the years 0001 to 9999 in the timestamp";
    case LineFault::Request:
      return "expected a quoted request after the timestamp";
    case LineFault::StatusAndSize:
      return "expected a status and a size after the quoted request";
    case LineFault::TooLong:
      return "expected a line of at most " + std::to_string(kMaxLineMiB) + " MiB";
  }
  return "";
}

// The timestamp is shaped "[dd/Mon/yyyy:HH:MM:SS +zzzz]". Lines of one day
// come together, so its date is mostly the last one's.
LineFault AccessLogParser::ParseTimestamp(const char* stamp, LogLine& hit)
{
  Day date = localDay_;
  if (std::memcmp(stamp, stamp_.data(), 12) != 0 || stamp_[0] != '[') {
    const int dayOfMonth = TwoDigits(stamp, 1);
    const int year = TwoDigits(stamp, 8) * 100 + TwoDigits(stamp, 10);
    int month = 1;
    while (month <= 12 && std::string_view(stamp + 4, 3) !=
                            kMonthNames[static_cast<std::size_t>(month - 1)].substr(0, 3)) {
      ++month;
    }
    if (month > 12) {
      return LineFault::MonthName;
    }
    if (dayOfMonth < 1 || dayOfMonth > DaysInMonth(year, month)) {
      return LineFault::DayOfMonth;
    }
    date = DayFromCivil(year, month, dayOfMonth);
  }
  const int hour = TwoDigits(stamp, 13);
  const int minute = TwoDigits(stamp, 16);
  const int second = TwoDigits(stamp, 19);
  const int offsetHours = TwoDigits(stamp, 23);
  const int offsetMinutes = TwoDigits(stamp, 25);
  // 60 is a leap second.
  if (hour > 23 || minute > 59 || second > 60 || offsetHours > 23 || offsetMinutes > 59) {
    return LineFault::TimeOfDay;
  }
  int minutes = hour * 60 + minute;
  const int offset = (stamp[22] == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes);
  hit.day = date;
  if (utc_) {
    minutes -= offset;
    const int shift = minutes < 0 ? -1 : (minutes >= 24 * 60 ? 1 : 0);
    hit.day += shift;
    minutes -= shift * 24 * 60;
  }
  // Dates beyond four digits' years (0000, or 0001 or 9999 shifted to UTC):
  // the five days could not be named.
  if (hit.day < kFirstNamedDay || hit.day > kLastNamedDay) {
    return LineFault::Year;
  }
  hit.seconds = minutes * 60 + second;
  std::memcpy(stamp_.data(), stamp, kTimestampSize);
  day_ = hit.day;
  seconds_ = hit.seconds;
  utcOffset_ = utc_ ? 0 : offset;
  localDay_ = date;
  return LineFault::None;
}

LogLine AccessLogParser::Parse(std::string_view line)
{
  if (paths_) {
    path_ = {};
  }
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if ((line.empty() || line[0] == ' ' || line[0] == '\t') &&
      line.find_first_not_of(" \t") == std::string_view::npos) {
    LogLine blank;
    blank.kind = LogLine::Kind::Blank;
    return blank;
  }
  const LineFinder find(line);
  // The client: the first word, whatever it starts with.
  const std::size_t clientEnd = find(' ', 0);
  if (clientEnd == 0 || clientEnd == std::string_view::npos) {
    return Invalid(LineFault::Client, 0);
  }
  std::size_t shapedAt = std::string_view::npos;
  const std::size_t stamp = FindTimestamp(line, find, clientEnd + 1, stamp_.data(), shapedAt);
  if (stamp == std::string_view::npos) {
    // What follows the first timestamp, which another field may come before.
    if (shapedAt != std::string_view::npos) {
      const std::size_t after = shapedAt + kTimestampSize;
      return Invalid(LineFault::Request, after + (after < line.size() && line[after] == ' '));
    }
    return Invalid(LineFault::Timestamp, clientEnd + 1);
  }
  // "ident user " between the client and the timestamp: a word, a space, a
  // user name (which may hold spaces) and a space.
  const std::size_t space = find(' ', clientEnd + 1);
  if (space == clientEnd + 1 || space >= stamp || stamp < space + 3 || line[stamp - 1] != ' ') {
    return Invalid(LineFault::IdentAndUser, clientEnd + 1);
  }
  LogLine hit;
  if (std::memcmp(line.data() + stamp, stamp_.data(), kTimestampSize) == 0) {
    hit.day = day_;
    hit.seconds = seconds_;
  } else if (const LineFault fault = ParseTimestamp(line.data() + stamp, hit);
             fault != LineFault::None) {
    // The month, the date, the time and zone or (for its year) all of it, as
    // the timestamp holds them.
    return fault == LineFault::MonthName    ? Invalid(fault, stamp + 4, 3)
           : fault == LineFault::DayOfMonth ? Invalid(fault, stamp + 1, 11)
           : fault == LineFault::Year       ? Invalid(fault, stamp + 1, kTimestampSize - 2)
                                            : Invalid(fault, stamp + 13, 14);
  }
  // The request ends at the first closing quote followed by a status and a
  // size; an unescaped quote inside it (older servers) does not end it.
  const std::size_t open = stamp + kTimestampSize + 1;
  for (std::size_t close = EndOfQuoted(line, find, open); close != std::string_view::npos;
       close = EndOfQuoted(line, find, close)) {
    const std::string_view rest = line.substr(close + 1);
    if (const std::size_t end = StatusAndSize(rest); end != 0) {
      const std::string_view request = line.substr(open + 1, close - open - 1);
      // A virtual-host log's lines hold the client between the site and the
      // ident: more than the " - - " of most other lines.
      const std::string_view site =
        stamp > clientEnd + 5 ? SiteOf(line.substr(0, clientEnd)) : std::string_view();
      hit.kind = LogLine::Kind::Hit;
      hit.at = static_cast<std::uint32_t>(site.size());
      if (judged_) {
        hit.verdict =
          judge_(site, request, TwoDigits(rest.data(), 1) * 10 + (rest[3] - '0'), rest.substr(end));
      }
      if (paths_ && hit.verdict == LineVerdict::Counted &&
          (!pathsFrom_ ||
           (hit.day >= *pathsFrom_ && hit.day < *pathsFrom_ + static_cast<Day>(kDayCount)))) {
        const std::string_view path = RequestPath(request);
        path_ = path.empty() ? request : path;
      }
      return hit;
    }
  }
  // What follows the request's first closing quote, or the request.
  const std::size_t close = EndOfQuoted(line, find, open);
  return Invalid(LineFault::StatusAndSize, close == std::string_view::npos ? open : close + 1);
}
