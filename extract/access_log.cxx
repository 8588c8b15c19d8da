#include "extract/access_log.h"

#include "extract/line_scanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::array<const char*, 12> kMonths = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
constexpr std::array<std::string_view, 18> kAssetExtensions = {
  "css",  "js",   "gif",   "jpg", "jpeg", "png", "bmp", "ico", "svg",
  "webp", "woff", "woff2", "ttf", "eot",  "map", "xml", "rss", "swf",
};
// "[dd/Mon/yyyy:HH:MM:SS +zzzz]"
constexpr std::size_t kTimestampSize = 28;

// The value of the two digits at text[at].
int TwoDigits(std::string_view text, std::size_t at)
{
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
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

// Whether the 11 bytes "dd/Mon/yyyy" at a and b are the same: two loads of
// eight bytes each, overlapping.
bool SameDate(const char* a, const char* b)
{
  std::uint64_t a0 = 0;
  std::uint64_t a1 = 0;
  std::uint64_t b0 = 0;
  std::uint64_t b1 = 0;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 3, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 3, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// "dd/Mon/yyyy" at text[1], known to have digits where they belong.
const char* ParseDate(std::string_view text, Day& result)
{
  if (lastDate.filled && SameDate(lastDate.text.data(), text.data() + 1)) {
    result = lastDate.day;
    return nullptr;
  }
  const int day = TwoDigits(text, 1);
  const int year = TwoDigits(text, 8) * 100 + TwoDigits(text, 10);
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

// The last valid timestamp a thread parsed, whole, and its day: a busy log
// has many lines a second, which then need neither shape nor date checked.
struct StampCache
{
  std::array<char, kTimestampSize> text{};
  bool utc = false;
  Day day = 0;
  bool filled = false;
};
thread_local StampCache lastStamp;

// Whether text starts with the last valid timestamp.
[[gnu::always_inline]] inline bool IsLastStamp(std::string_view text)
{
  if (!lastStamp.filled || text.size() < kTimestampSize) {
    return false;
  }
#if defined(__x86_64__)
  auto same16 = [&](std::size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastStamp.text.data() + at));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
  };
  return same16(0) && same16(kTimestampSize - 16);
#else
  return std::memcmp(text.data(), lastStamp.text.data(), kTimestampSize) == 0;
#endif
}

// Whether text starts with the shape "[dd/Mon/yyyy:HH:MM:SS +zzzz]": the
// brackets, separators, digits and sign where they belong; the month and the
// ranges are judged by ParseTimestamp.
bool IsTimestampShaped(std::string_view text)
{
  if (text.size() < kTimestampSize || (text[22] != '+' && text[22] != '-')) {
    return false;
  }
#if defined(__x86_64__)
  // Bytes 0 to 15 and 12 to 27, sixteen at a time: the marked ones must be
  // the pattern's own bytes, or digits.
  auto matches = [](const char* bytes, const char* pattern, unsigned literals, unsigned digits) {
    const __m128i text16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i same =
      _mm_cmpeq_epi8(text16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern)));
    const __m128i value = _mm_sub_epi8(text16, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
    return (static_cast<unsigned>(_mm_movemask_epi8(same)) & literals) == literals &&
           (static_cast<unsigned>(_mm_movemask_epi8(digit)) & digits) == digits;
  };
  return matches(text.data(), "[00/Mon/0000:00:", 0x9089, 0x6F06) &&
         matches(text.data() + 12, ":00:00:00 +0000]", 0x8249, 0x79B6);
#else
  int ignored = 0;
  return text[0] == '[' && text[3] == '/' && text[7] == '/' && text[12] == ':' && text[15] == ':' &&
         text[18] == ':' && text[21] == ' ' && text[27] == ']' && Digits(text, 1, 2, ignored) &&
         Digits(text, 8, 4, ignored) && Digits(text, 13, 2, ignored) &&
         Digits(text, 16, 2, ignored) && Digits(text, 19, 2, ignored) &&
         Digits(text, 23, 4, ignored);
#endif
}

// Parses a timestamp known to be shaped "[dd/Mon/yyyy:HH:MM:SS +zzzz]".
const char* ParseTimestamp(std::string_view text, bool utc, Day& result)
{
  const int hour = TwoDigits(text, 13);
  const int minute = TwoDigits(text, 16);
  const int second = TwoDigits(text, 19);
  const int offsetHours = TwoDigits(text, 23);
  const int offsetMinutes = TwoDigits(text, 25);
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
template<typename Find>
std::size_t FindTimestamp(std::string_view line,
                          const Find& find,
                          std::size_t from,
                          bool& shapedWithoutRequest,
                          bool& last)
{
  shapedWithoutRequest = false;
  for (std::size_t at = find('[', from); at != std::string_view::npos; at = find('[', at + 1)) {
    last = IsLastStamp(line.substr(at));
    if (last || IsTimestampShaped(line.substr(at))) {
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
bool IdentAndUser(std::string_view line, std::size_t begin, std::size_t end, std::size_t space)
{
  return space != begin && space < end && end >= space + 3 && line[end - 1] == ' ';
}

// The end of a quoted field that starts at text[at] == '"': the first quote
// after it that an odd run of backslashes does not escape; npos when none.
template<typename Find>
std::size_t EndOfQuoted(std::string_view text, const Find& find, std::size_t at)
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
bool IsDigit(char c)
{
  return static_cast<unsigned char>(c - '0') < 10;
}

// How many digits text starts with: sixteen looked at at once where there
// are that many bytes, as sizes have any number of digits.
[[gnu::always_inline]] inline std::size_t SizeDigits(std::string_view text)
{
#if defined(__x86_64__)
  if (text.size() >= 16) {
    const __m128i value = _mm_sub_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data())), _mm_set1_epi8('0'));
    const auto digits = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value)));
    if (digits != 0xFFFF) {
      return static_cast<std::size_t>(__builtin_ctz(~digits));
    }
  }
#endif
  std::size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) {
    ++count;
  }
  return count;
}

[[gnu::always_inline]] inline bool StatusAndSize(std::string_view rest)
{
  if (rest.size() < 6 || rest[0] != ' ' || rest[4] != ' ' || !IsDigit(rest[1]) ||
      !IsDigit(rest[2]) || !IsDigit(rest[3])) {
    return false;
  }
  std::size_t end = 5;
  if (rest[end] == '-') {
    ++end;
  } else {
    end += SizeDigits(rest.substr(end));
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

namespace {

template<typename Find>
LogLine Parse(std::string_view line, const Find& find, bool utc, bool assets)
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
  const std::size_t clientEnd = find(' ', 0);
  if (clientEnd == 0 || clientEnd == std::string_view::npos) {
    return Invalid("fields missing before the timestamp");
  }
  bool shapedWithoutRequest = false;
  bool last = false;
  const std::size_t stamp = FindTimestamp(line, find, clientEnd + 1, shapedWithoutRequest, last);
  if (stamp == std::string_view::npos) {
    return Invalid(shapedWithoutRequest ? "request missing"
                                        : "timestamp is not [dd/Mon/yyyy:HH:MM:SS +zzzz]");
  }
  if (!IdentAndUser(line, clientEnd + 1, stamp, find(' ', clientEnd + 1))) {
    return Invalid("fields missing before the timestamp");
  }
  LogLine hit;
  if (last && lastStamp.utc == utc) {
    hit.day = lastStamp.day;
  } else if (const char* reason = ParseTimestamp(line.substr(stamp), utc, hit.day)) {
    return Invalid(reason);
  } else {
    std::memcpy(lastStamp.text.data(), line.data() + stamp, kTimestampSize);
    lastStamp.utc = utc;
    lastStamp.day = hit.day;
    lastStamp.filled = true;
  }
  const std::size_t at = stamp + kTimestampSize;
  // The request ends at the first closing quote followed by a status and a
  // size; an unescaped quote inside it (older servers) does not end it.
  const std::size_t open = at + 1;
  for (std::size_t close = EndOfQuoted(line, find, open); close != std::string_view::npos;
       close = EndOfQuoted(line, find, close)) {
    if (StatusAndSize(line.substr(close + 1))) {
      hit.kind = LogLine::Kind::Hit;
      hit.asset = assets && IsAsset(line.substr(open + 1, close - open - 1));
      return hit;
    }
  }
  return Invalid("status and size missing after the request");
}

// Finds bytes with memchr.
class MemchrFinder
{
public:
  explicit MemchrFinder(std::string_view line) : line_(line) {}
  std::size_t operator()(char c, std::size_t from) const
  {
    if (from >= line_.size()) {
      return std::string_view::npos;
    }
    const auto* found =
      static_cast<const char*>(std::memchr(line_.data() + from, c, line_.size() - from));
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(found - line_.data());
  }

private:
  std::string_view line_;
};

} // namespace

LogLine ParseLogLine(std::string_view line, bool utc, bool assets)
{
  return Parse(line, MemchrFinder(line), utc, assets);
}

LogLine ParseLogLine(std::string_view line, const LineFinder& find, bool utc, bool assets)
{
  return Parse(line, find, utc, assets);
}
