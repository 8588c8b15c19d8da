// Arbitrary bytes as one access-log line. Whatever the parser makes of them,
// a line it takes as a hit must count on the date its timestamp holds, and in
// UTC on that date or the one before or after, as the offset says.
#include "extract/access_log.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 12> kMonths = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const LogLine local = ParseLogLine(line, false, true);
  const LogLine utc = ParseLogLine(line, true, false);
  Check(local.kind == utc.kind);
  if (local.kind != LogLine::Kind::Hit) {
    return 0;
  }
  // The timestamp is the first text after the client (the first word) that
  // matches the pattern below and is followed by ' "'; two words, the ident
  // and a user name that may hold spaces, come between.
  const std::size_t client = line.find(' ');
  Check(client != std::string_view::npos);
  std::size_t at = client + 1;
  while (at + 30 <= line.size() && !(Matches(line.substr(at, 28), "[00/AAA/0000:00:00:00 s0000]") &&
                                     line.substr(at + 28, 2) == " \"")) {
    ++at;
  }
  Check(at + 30 <= line.size());
  const std::string_view between = line.substr(client + 1, at - client - 1);
  Check(between.size() >= 4 && between.back() == ' ' && between.find(' ') > 0 &&
        between.find(' ') + 2 < between.size());
  const std::string_view stamp = line.substr(at, 28);
  std::size_t month = 0;
  while (month < kMonths.size() && stamp.substr(4, 3) != kMonths[month]) {
    ++month;
  }
  Check(month < kMonths.size());
  const std::string written = std::string(stamp.substr(8, 4)) + "-" + (month < 9 ? "0" : "") +
                              std::to_string(month + 1) + "-" + std::string(stamp.substr(1, 2));
  Check(FormatDay(local.day) == written);

  const int minutes = Number(stamp.substr(13, 2)) * 60 + Number(stamp.substr(16, 2));
  const int offset =
    (stamp[22] == '-' ? -1 : 1) * (Number(stamp.substr(23, 2)) * 60 + Number(stamp.substr(25, 2)));
  const int shift = minutes - offset < 0 ? -1 : (minutes - offset >= 24 * 60 ? 1 : 0);
  Check(utc.day == local.day + shift);
  return 0;
}
