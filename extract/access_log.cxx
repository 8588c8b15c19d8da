#include "extract/access_log.h"

#include "extract/line_scanner.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<std::string_view, 18> kAssetExtensions = {
  "css",  "js",   "gif",   "jpg", "jpeg", "png", "bmp", "ico", "svg",
  "webp", "woff", "woff2", "ttf", "eot",  "map", "xml", "rss", "swf",
};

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
// request follows (' "'); npos when none. A user name may hold spaces and a
// client may start with '[' (a bracketed IPv6 address), so the timestamp is
// found by its shape, not by counting fields.
std::size_t FindTimestamp(std::string_view line,
                          const LineFinder& find,
                          std::size_t from,
                          const char* last,
                          bool& shapedWithoutRequest)
{
  shapedWithoutRequest = false;
  for (std::size_t at = find('[', from); at != std::string_view::npos; at = find('[', at + 1)) {
    const std::string_view rest = line.substr(at);
    if (rest.size() >= kTimestampSize &&
        (std::memcmp(rest.data(), last, kTimestampSize) == 0 || IsTimestampShaped(rest))) {
      if (line.substr(at + kTimestampSize, 2) == " \"") {
        return at;
      }
      shapedWithoutRequest = true;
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
    std::size_t backslashes = 0;
    while (end - backslashes > at + 1 && text[end - backslashes - 1] == '\\') {
      ++backslashes;
    }
    if (backslashes % 2 == 0) {
      return end;
    }
  }
  return std::string_view::npos;
}

// " status size" and then the end or a space: the tail of every valid line.
bool StatusAndSize(std::string_view rest)
{
  if (rest.size() < 6 || rest[0] != ' ' || rest[4] != ' ' || !IsDigit(rest[1]) ||
      !IsDigit(rest[2]) || !IsDigit(rest[3])) {
    return false;
  }
  std::size_t end = 5;
  if (rest[end] == '-') {
    ++end;
  } else {
    while (end < rest.size() && IsDigit(rest[end])) {
      ++end;
    }
    if (end == 5) {
      return false;
    }
  }
  return end == rest.size() || rest[end] == ' ';
}

bool IsAsset(std::string_view request)
{
  // "METHOD path PROTOCOL": the path is the second word, its query left out.
  const std::size_t start = request.find(' ');
  if (start == std::string_view::npos) {
    return false;
  }
  std::string_view path = request.substr(start + 1);
  path = path.substr(0, path.find(' '));
  path = path.substr(0, path.find('?'));
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return false;
  }
  const std::string_view extension = path.substr(dot + 1);
  for (const std::string_view asset : kAssetExtensions) {
    if (asset.size() == extension.size() &&
        std::equal(asset.begin(), asset.end(), extension.begin(), [](char a, char c) {
          return a == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        })) {
      return true;
    }
  }
  return false;
}

LogLine Invalid(const char* reason)
{
  LogLine line;
  line.reason = reason;
  return line;
}

} // namespace

// The timestamp is shaped "[dd/Mon/yyyy:HH:MM:SS +zzzz]". Lines of one day
// come together, so its date is mostly the last one's.
const char* AccessLogParser::ParseTimestamp(const char* stamp, Day& day)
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
      return "timestamp has no English month name";
    }
    if (dayOfMonth < 1 || dayOfMonth > DaysInMonth(year, month)) {
      return "timestamp day out of range";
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
    return "timestamp time out of range";
  }
  day = date;
  if (utc_) {
    const int offset = (stamp[22] == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes);
    const int minutes = hour * 60 + minute - offset;
    day += minutes < 0 ? -1 : (minutes >= 24 * 60 ? 1 : 0);
  }
  std::memcpy(stamp_.data(), stamp, kTimestampSize);
  day_ = day;
  localDay_ = date;
  return nullptr;
}

LogLine AccessLogParser::Parse(std::string_view line)
{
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
    return Invalid("fields missing before the timestamp");
  }
  bool shapedWithoutRequest = false;
  const std::size_t stamp =
    FindTimestamp(line, find, clientEnd + 1, stamp_.data(), shapedWithoutRequest);
  if (stamp == std::string_view::npos) {
    return Invalid(shapedWithoutRequest ? "request missing"
                                        : "timestamp is not [dd/Mon/yyyy:HH:MM:SS +zzzz]");
  }
  // "ident user " between the client and the timestamp: a word, a space, a
  // user name (which may hold spaces) and a space.
  const std::size_t space = find(' ', clientEnd + 1);
  if (space == clientEnd + 1 || space >= stamp || stamp < space + 3 || line[stamp - 1] != ' ') {
    return Invalid("fields missing before the timestamp");
  }
  LogLine hit;
  if (std::memcmp(line.data() + stamp, stamp_.data(), kTimestampSize) == 0) {
    hit.day = day_;
  } else if (const char* reason = ParseTimestamp(line.data() + stamp, hit.day)) {
    return Invalid(reason);
  }
  // The request ends at the first closing quote followed by a status and a
  // size; an unescaped quote inside it (older servers) does not end it.
  const std::size_t open = stamp + kTimestampSize + 1;
  for (std::size_t close = EndOfQuoted(line, find, open); close != std::string_view::npos;
       close = EndOfQuoted(line, find, close)) {
    if (StatusAndSize(line.substr(close + 1))) {
      hit.kind = LogLine::Kind::Hit;
      hit.asset = assets_ && IsAsset(line.substr(open + 1, close - open - 1));
      return hit;
    }
  }
  return Invalid("status and size missing after the request");
}
