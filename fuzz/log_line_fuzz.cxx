// Arbitrary bytes as one access-log line. Whatever the parser makes of them,
// a line it takes as a hit must count on the date its timestamp holds, and in
// UTC on that date or the one before or after, as the offset says; a line it
// finds no timestamp in must have none; the vector searches must agree with
// the plain ones.
#include "extract/access_log.h"
#include "extract/line_scanner.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

bool Same(const LogLine& a, const LogLine& b)
{
  return a.kind == b.kind && a.day == b.day && a.asset == b.asset &&
         (a.reason == nullptr) == (b.reason == nullptr) &&
         (a.reason == nullptr || std::string_view(a.reason) == b.reason);
}

// Every way of finding line feeds finds each one, in order.
void CheckLineFeeds(std::string_view text)
{
  std::vector<std::uint32_t> expected;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      expected.push_back(static_cast<std::uint32_t>(i));
    }
  }
  const std::size_t chunks = (text.size() + 63) / 64;
  std::vector<std::uint32_t> feeds(64 * chunks + 4);
  for (const ScanWith how : { ScanWith::Bytes, ScanWith::Sse2, ScanWith::Avx2 }) {
    if (how == ScanWith::Avx2 && BestScan() != ScanWith::Avx2) {
      continue;
    }
    feeds.resize(FindLineFeeds(text, 0, chunks, how, feeds.data()));
    Check(feeds == expected);
    feeds.resize(64 * chunks + 4);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  CheckLineFeeds(line);
  const LogLine local = ParseLogLine(line, false, true);
  const LogLine utc = ParseLogLine(line, true, false);
  // The vector search for bytes finds what memchr finds.
  Check(Same(ParseLogLine(line, LineFinder(line), false, true), local));
  Check(Same(ParseLogLine(line, LineFinder(line), true, false), utc));
  Check(local.kind == utc.kind);
  // An invalid line has a timestamp exactly when its reason says so.
  const std::size_t at = FindStamp(line);
  if (local.kind == LogLine::Kind::Invalid) {
    const std::string_view reason = local.reason;
    if (reason == "request missing" || reason == "timestamp is not [dd/Mon/yyyy:HH:MM:SS +zzzz]") {
      Check(at == std::string_view::npos);
    } else if (reason != "fields missing before the timestamp") {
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
