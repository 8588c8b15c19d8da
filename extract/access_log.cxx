#include "extract/access_log.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::array<const char*, 12> kMonths = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
constexpr std::array<std::string_view, 18> kAssetExtensions = {
  "css",  "js",   "gif",   "jpg", "jpeg", "png", "bmp", "ico", "svg",
  "webp", "woff", "woff2", "ttf", "eot",  "map", "xml", "rss", "swf",
};
// "[dd/Mon/yyyy:HH:MM:SS +zzzz]"
constexpr std::size_t kTimestampSize = 28;

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  return true;
}

bool SameMonth(const char* text, const char* month)
{
  return text[0] == month[0] && text[1] == month[1] && text[2] == month[2];
}

// The date part "dd/Mon/yyyy" of the last valid timestamp a thread parsed:
// lines of one day come together, so most lines need no date arithmetic.
struct DateCache
{
  std::array<char, 11> text{};
  Day day = 0;
  bool filled = false;
};
thread_local DateCache lastDate;

// "dd/Mon/yyyy" at text[1], known to have digits where they belong.
const char* ParseDate(std::string_view text, Day& result)
{
  if (lastDate.filled && std::memcmp(lastDate.text.data(), text.data() + 1, 11) == 0) {
    result = lastDate.day;
    return nullptr;
  }
  int day = 0;
  int year = 0;
  if (!Digits(text, 1, 2, day) || !Digits(text, 8, 4, year)) {
    return "timestamp is not [dd/Mon/yyyy:HH:MM:SS +zzzz]";
  }
  int month = 1;
  while (month <= 12 && !SameMonth(text.data() + 4, kMonths[static_cast<std::size_t>(month - 1)])) {
    ++month;
  }
  if (month > 12) {
    return "timestamp has no English month name";
  }
  if (day < 1 || day > DaysInMonth(year, month)) {
    return "timestamp day out of range";
  }
  result = DayFromCivil(year, month, day);
  std::memcpy(lastDate.text.data(), text.data() + 1, 11);
  lastDate.day = result;
  lastDate.filled = true;
  return nullptr;
}

// Whether text starts with the shape "[dd/Mon/yyyy:HH:MM:SS +zzzz]": the
// brackets, separators, digits and sign where they belong; the month and the
// ranges are judged by ParseTimestamp.
bool IsTimestampShaped(std::string_view text)
{
  if (text.size() < kTimestampSize || text[0] != '[' || text[3] != '/' || text[7] != '/' ||
      text[12] != ':' || text[15] != ':' || text[18] != ':' || text[21] != ' ' ||
      (text[22] != '+' && text[22] != '-') || text[27] != ']') {
    return false;
  }
  int ignored = 0;
  return Digits(text, 1, 2, ignored) && Digits(text, 8, 4, ignored) &&
         Digits(text, 13, 2, ignored) && Digits(text, 16, 2, ignored) &&
         Digits(text, 19, 2, ignored) && Digits(text, 23, 4, ignored);
}

// Parses a timestamp known to be shaped "[dd/Mon/yyyy:HH:MM:SS +zzzz]".
const char* ParseTimestamp(std::string_view text, bool utc, Day& result)
{
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offsetHours = 0;
  int offsetMinutes = 0;
  Digits(text, 13, 2, hour);
  Digits(text, 16, 2, minute);
  Digits(text, 19, 2, second);
  Digits(text, 23, 2, offsetHours);
  Digits(text, 25, 2, offsetMinutes);
  if (const char* reason = ParseDate(text, result)) {
    return reason;
  }
  // 60 is a leap second.
  if (hour > 23 || minute > 59 || second > 60 || offsetHours > 23 || offsetMinutes > 59) {
    return "timestamp time out of range";
  }
  if (utc) {
    const int offset = (text[22] == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes);
    const int minutes = hour * 60 + minute - offset;
    result += minutes < 0 ? -1 : (minutes >= 24 * 60 ? 1 : 0);
  }
  return nullptr;
}

// Where the timestamp starts: the first shaped one at or after from that a
// request follows (' "'); npos when none. A user name may hold spaces and a
// client may start with '[' (a bracketed IPv6 address), so the timestamp is
// found by its shape, not by counting fields.
std::size_t FindTimestamp(std::string_view line, std::size_t from, bool& shapedWithoutRequest)
{
  shapedWithoutRequest = false;
  for (std::size_t at = line.find('[', from); at != std::string_view::npos;
       at = line.find('[', at + 1)) {
    if (IsTimestampShaped(line.substr(at))) {
      if (line.substr(at + kTimestampSize, 2) == " \"") {
        return at;
      }
      shapedWithoutRequest = true;
    }
  }
  return std::string_view::npos;
}

// "ident user " between the client and the timestamp: a word, a space, a user
// name (which may hold spaces) and a space.
bool IdentAndUser(std::string_view between)
{
  const std::size_t space = between.find(' ');
  return space != 0 && space != std::string_view::npos && between.size() >= space + 3 &&
         between.back() == ' ';
}

// The end of a quoted field that starts at text[at] == '"': the first quote
// after it that an odd run of backslashes does not escape; npos when none.
std::size_t EndOfQuoted(std::string_view text, std::size_t at)
{
  for (std::size_t from = at + 1; from < text.size();) {
    const auto* quote =
      static_cast<const char*>(std::memchr(text.data() + from, '"', text.size() - from));
    if (quote == nullptr) {
      return std::string_view::npos;
    }
    const auto end = static_cast<std::size_t>(quote - text.data());
    std::size_t backslashes = 0;
    while (end - backslashes > at + 1 && text[end - backslashes - 1] == '\\') {
      ++backslashes;
    }
    if (backslashes % 2 == 0) {
      return end;
    }
    from = end + 1;
  }
  return std::string_view::npos;
}

// " status size" and then the end or a space: the tail of every valid line.
bool StatusAndSize(std::string_view rest)
{
  if (rest.size() < 6 || rest[0] != ' ' || rest[4] != ' ') {
    return false;
  }
  int status = 0;
  if (!Digits(rest, 1, 3, status)) {
    return false;
  }
  std::size_t end = 5;
  if (rest[end] == '-') {
    ++end;
  } else {
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') {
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
    if (asset.size() == extension.size()) {
      bool same = true;
      for (std::size_t i = 0; i < asset.size() && same; ++i) {
        const char c = extension[i];
        same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == asset[i];
      }
      if (same) {
        return true;
      }
    }
  }
  return false;
}

LogLine Invalid(const char* reason)
{
  LogLine line;
  line.kind = LogLine::Kind::Invalid;
  line.reason = reason;
  return line;
}

} // namespace

LogLine ParseLogLine(std::string_view line, bool utc, bool assets)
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

  // The client: the first word, whatever it starts with.
  const std::size_t clientEnd = line.find(' ');
  if (clientEnd == 0 || clientEnd == std::string_view::npos) {
    return Invalid("fields missing before the timestamp");
  }
  bool shapedWithoutRequest = false;
  const std::size_t stamp = FindTimestamp(line, clientEnd + 1, shapedWithoutRequest);
  if (stamp == std::string_view::npos) {
    return Invalid(shapedWithoutRequest ? "request missing"
                                        : "timestamp is not [dd/Mon/yyyy:HH:MM:SS +zzzz]");
  }
  if (!IdentAndUser(line.substr(clientEnd + 1, stamp - clientEnd - 1))) {
    return Invalid("fields missing before the timestamp");
  }
  LogLine hit;
  if (const char* reason = ParseTimestamp(line.substr(stamp), utc, hit.day)) {
    return Invalid(reason);
  }
  const std::size_t at = stamp + kTimestampSize;
  // The request ends at the first closing quote followed by a status and a
  // size; an unescaped quote inside it (older servers) does not end it.
  const std::size_t open = at + 1;
  for (std::size_t close = EndOfQuoted(line, open); close != std::string_view::npos;
       close = EndOfQuoted(line, close)) {
    if (StatusAndSize(line.substr(close + 1))) {
      hit.kind = LogLine::Kind::Hit;
      hit.asset = assets && IsAsset(line.substr(open + 1, close - open - 1));
      return hit;
    }
  }
  return Invalid("status and size missing after the request");
}
