// Arbitrary bytes as one access-log line. Whatever the parser makes of them,
// a line it takes as a hit must count on the date its timestamp holds, and in
// UTC on that date or the one before or after, as the offset says.
#include "extract/access_log.h"

#include <array>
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
  // Fields before the timestamp are single words that do not start with '[',
  // so the timestamp is at the first " [".
  const std::size_t at = line.find(" [");
  Check(at != std::string_view::npos && line.size() >= at + 29);
  const std::string_view stamp = line.substr(at + 1, 28); // [dd/Mon/yyyy:HH:MM:SS +zzzz]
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
