// Writes a deterministic, realistic access log in Combined Log Format to
// standard output: IPv4 and IPv6 clients, quoted and escaped fields, pages and
// static assets, mixed statuses, spread evenly over several days.
// Usage: make_access_log BYTES [DAYS [SEED]]
#include "common/civil_date.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// These entries reach the log as they stand. Queries, a numeric last segment and a path without an
// extension give a reader of the log varied pages to tell from the assets below.
constexpr std::array<const char*, 8> kPaths = {
  "/",       "/index.html",      "/blog/2025/03/a-post.html", "/search?q=bar+chart&page=2",
  "/about/", "/api/v1/items/42", "/products/list.php?id=7",   "/docs/getting-started",
};
constexpr std::array<const char*, 8> kAssets = {
  "/static/site.css", "/static/app.js?v=3", "/img/logo.png", "/img/photo.JPG",
  "/favicon.ico",     "/fonts/body.woff2",  "/feed.xml",     "/img/chart.svg",
};
// The raw string keeps its backslashes, so that agent is logged with \" inside a quoted field, and
// a parser that stops at the first quote would cut it short.
constexpr std::array<const char*, 6> kAgents = {
  "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
  "Chrome/126.0.0.0 Safari/537.36",
  "curl/8.5.0",
  "Googlebot/2.1 (+http://www.google.com/bot.html)",
  R"(Mozilla/5.0 (compatible; \"quoted\" agent))",
  "python-requests/2.31.0",
};
constexpr std::array<const char*, 4> kReferers = { "-",
                                                   "https://www.example.com/",
                                                   "https://search.example.org/?q=hits",
                                                   "http://intranet.local/page?a=\\x22b\\x22" };

// A xorshift generator: the same starting state gives the same sequence. The state must not be
// zero, because shifts and xors of zero stay zero for good.
struct Random
{
  std::uint64_t state;
  std::uint64_t Next()
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Gives 0 to n - 1; n must not be zero.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
};

// Appends a client address to out: IPv4 in seven draws of ten, otherwise IPv6 under the
// documentation prefix 2001:db8. The IPv4 ranges keep the first number within 10 to 209 and the
// last within 1 to 254.
void Host(Random& random, std::string& out)
{
  std::array<char, 64> text{};
  if (random.Below(10) < 7) {
    std::snprintf(text.data(),
                  text.size(),
                  "%u.%u.%u.%u",
                  10 + unsigned(random.Below(200)),
                  unsigned(random.Below(256)),
                  unsigned(random.Below(256)),
                  1 + unsigned(random.Below(254)));
  } else {
    std::snprintf(text.data(),
                  text.size(),
                  "2001:db8:%x:%x::%x",
                  unsigned(random.Below(65536)),
                  unsigned(random.Below(65536)),
                  1 + unsigned(random.Below(65535)));
  }
  out += text.data();
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fputs("usage: make_access_log BYTES [DAYS [SEED]]\n", stderr);
    return 2;
  }
  const std::uint64_t bytes = std::strtoull(argv[1], nullptr, 10);
  // A DAYS argument that is zero, negative or not a number becomes 1.
  const int days = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  // Setting the lowest bit keeps a seed of 0 from stalling the generator. It also makes neighbours
  // share a sequence: seeds 4 and 5 both start from 5.
  Random random{ argc > 3 ? std::strtoull(argv[3], nullptr, 10) | 1 : 88172645463325252ULL };

  // Time moves on with the bytes written, so the days fill evenly.
  const double secondsPerByte =
    days * 86400.0 / static_cast<double>(std::max<std::uint64_t>(bytes, 1));
  std::string line;
  std::string buffer;
  buffer.reserve(1 << 20);
  std::uint64_t written = 0;
  // Lines are written whole, so the output may run past BYTES by part of the last line; BYTES of 0
  // writes no line.
  while (written < bytes) {
    // With 20000 bytes over 5 days a byte is worth 21.6 seconds, so a line begun at byte 10000 has
    // t = 216000: day 3, and 43200 seconds into it, which is 12:00:00.
    auto t = static_cast<std::int64_t>(static_cast<double>(written) * secondsPerByte);
    int year = 2025;
    int month = 3;
    int day = 1 + static_cast<int>(t / 86400);
    // Carries days past the month's end into later months: day 40 of March becomes 9 April. After
    // December, month % 12 + 1 gives 1, and that is what moves the year on.
    while (day > DaysInMonth(year, month)) {
      day -= DaysInMonth(year, month);
      month = month % 12 + 1;
      year += month == 1 ? 1 : 0;
    }
    t %= 86400;
    line.clear();
    Host(random, line);
    line += random.Below(20) == 0 ? " - alice [" : " - - [";
    std::array<char, 64> stamp{};
    std::snprintf(stamp.data(),
                  stamp.size(),
                  "%02d/%.3s/%04d:%02d:%02d:%02d +0000] \"",
                  day,
                  kMonthNames[static_cast<std::size_t>(month - 1)].data(),
                  year,
                  int(t / 3600),
                  int(t / 60 % 60),
                  int(t % 60));
    line += stamp.data();

    // Of 100 values, 0 is a connection that sent no request (status 408), 1 to 44 ask for an asset
    // and 45 to 99 for a page.
    const auto kind = random.Below(100);
    int status = 200;
    if (kind < 1) {
      line += "-";
      status = 408;
    } else {
      line += random.Below(10) == 0 ? "POST " : "GET ";
      line +=
        kind < 45 ? kAssets[random.Below(kAssets.size())] : kPaths[random.Below(kPaths.size())];
      line += random.Below(4) == 0 ? " HTTP/1.1" : " HTTP/2.0";
      // Twentieths: 14 of 200, 3 of 304, 2 of 404 and 1 of 500.
      const auto s = random.Below(20);
      status = s < 14 ? 200 : s < 17 ? 304 : s < 19 ? 404 : 500;
    }
    line += "\" ";
    line += std::to_string(status);
    line += ' ';
    // Responses logged without a body have "-" for their size, so a reader cannot count on a
    // number here.
    line += status == 304 || status == 408 ? std::string("-") : std::to_string(random.Below(90000));
    line += " \"";
    line += kReferers[random.Below(kReferers.size())];
    line += "\" \"";
    line += kAgents[random.Below(kAgents.size())];
    line += "\"\n";
    buffer += line;
    written += line.size();
    // Flushing 512 bytes short of the reserved size leaves room for the next line, so the buffer
    // does not have to grow.
    if (buffer.size() >= (1 << 20) - 512) {
      std::fwrite(buffer.data(), 1, buffer.size(), stdout);
      buffer.clear();
    }
  }
  // Writes what the loop left below the flush threshold.
  std::fwrite(buffer.data(), 1, buffer.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
