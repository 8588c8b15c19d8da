// Reading one access-log line: the day of its timestamp in UTC across the
// day's edges, the timestamps a parser remembers, and the searches for the
// bytes that shape a line, against a byte loop.
#include "extract/access_log.h"
#include "extract/line_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string Line(const std::string& stamp)
{
  return "1.2.3.4 - - [" + stamp + R"(] "GET / HTTP/1.1" 200 5)";
}

ParseOptions Utc(bool utc)
{
  ParseOptions options;
  options.utc = utc;
  return options;
}

struct UtcCase
{
  const char* name;
  const char* stamp; // on 10 Oct 2000, as logged
  int shift;         // the days from it to its UTC date
  int offset;        // its UTC offset in minutes
};

void PrintTo(const UtcCase& c, std::ostream* out)
{
  *out << c.stamp;
}

class UtcDay : public testing::TestWithParam<UtcCase>
{};

// The time is dated at the offset the line gives, or at none in UTC.
TEST_P(UtcDay, MovesAcrossMidnightByTheOffset)
{
  const std::string line = Line(GetParam().stamp);
  AccessLogParser localParser(Utc(false));
  AccessLogParser utcParser(Utc(true));
  const LogLine local = localParser.Parse(line);
  const LogLine utc = utcParser.Parse(line);
  ASSERT_EQ(local.kind, LogLine::Kind::Hit);
  ASSERT_EQ(utc.kind, LogLine::Kind::Hit);
  EXPECT_EQ(local.day, DayFromCivil(2000, 10, 10));
  EXPECT_EQ(utc.day, local.day + GetParam().shift);
  EXPECT_EQ(localParser.UtcOffset(), GetParam().offset);
  EXPECT_EQ(utcParser.UtcOffset(), 0);
}

INSTANTIATE_TEST_SUITE_P(
  Edges,
  UtcDay,
  testing::Values(UtcCase{ "MidnightNextDay", "10/Oct/2000:23:00:00 -0100", 1, -60 },
                  UtcCase{ "SecondBeforeMidnight", "10/Oct/2000:22:59:59 -0100", 0, -60 },
                  UtcCase{ "HalfHourZone", "10/Oct/2000:23:30:00 -0030", 1, -30 },
                  UtcCase{ "HalfHourZoneBefore", "10/Oct/2000:23:29:59 -0030", 0, -30 },
                  UtcCase{ "LastSecondOfTheDayBefore", "10/Oct/2000:00:59:59 +0100", -1, 60 },
                  UtcCase{ "MidnightSameDay", "10/Oct/2000:01:00:00 +0100", 0, 60 },
                  UtcCase{ "FarEast", "10/Oct/2000:12:00:00 +1400", -1, 840 },
                  UtcCase{ "FarWest", "10/Oct/2000:12:00:00 -1200", 1, -720 },
                  UtcCase{ "Utc", "10/Oct/2000:23:59:59 +0000", 0, 0 },
                  UtcCase{ "UtcMidnight", "10/Oct/2000:00:00:00 +0000", 0, 0 }),
  [](const testing::TestParamInfo<UtcCase>& info) { return std::string(info.param.name); });

// A parser remembers the last valid timestamp it read; lines read one after
// another come out as each alone would, whatever came before.
TEST(AccessLogParser, ReadsEachLineAsIfAlone)
{
  const std::vector<std::string> lines = {
    Line("10/Oct/2000:13:00:00 +0000"),
    Line("10/Oct/2000:13:00:00 +0000"), // the same timestamp
    Line("11/Oct/2000:24:00:00 +0000"), // a new date with a time out of range
    Line("10/Oct/2000:13:00:01 +0000"), // the first date again
    Line("11/Oct/2000:13:00:01 +0000"),
    Line("31/Sep/2000:13:00:01 +0000"), // a date out of range
    Line("11/Oct/2000:13:00:02 -1200"), Line("11/Oct/2000:13:00:02 +1400"),
  };
  for (const bool utc : { false, true }) {
    AccessLogParser parser(Utc(utc));
    for (const std::string& line : lines) {
      AccessLogParser fresh(Utc(utc));
      const LogLine alone = fresh.Parse(line);
      const LogLine after = parser.Parse(line);
      EXPECT_EQ(after.kind, alone.kind) << line;
      EXPECT_EQ(after.day, alone.day) << line << (utc ? " in UTC" : "");
      EXPECT_EQ(after.seconds, alone.seconds) << line << (utc ? " in UTC" : "");
      EXPECT_EQ(after.fault, alone.fault) << line;
      if (alone.kind == LogLine::Kind::Hit) {
        EXPECT_EQ(parser.UtcOffset(), fresh.UtcOffset()) << line << (utc ? " in UTC" : "");
      }
    }
  }
}

struct SiteCase
{
  const char* front; // up to the timestamp
  const char* site;  // empty: none
};

// The site field in front of a virtual-host log's lines, and no site where
// the first field is a client, a user named or not.
TEST(AccessLogParser, ReadsTheSiteOfAVirtualHostLogsLine)
{
  const std::string rest = R"( [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.1" 200 5)";
  for (const SiteCase& c : {
         SiteCase{ "example.com:443 203.0.113.9 - -", "example.com:443" },
         SiteCase{ "localhost:80 ::1 - -", "localhost:80" },
         SiteCase{ "203.0.113.9 - -", "" },
         SiteCase{ "203.0.113.9 - alice", "" },
         SiteCase{ "2001:db8::1 - alice", "" },
         SiteCase{ "::1 - alice", "" },
         SiteCase{ "fe80::1%eth0 - alice", "" },
         SiteCase{ "host.example.net - alice", "" },
         SiteCase{ "example.com: 203.0.113.9 - -", "" },
         SiteCase{ "example.com:123456 203.0.113.9 - -", "" },
         SiteCase{ "example.com:44x 203.0.113.9 - -", "" },
       }) {
    const std::string line = c.front + rest;
    const LogLine hit = AccessLogParser(ParseOptions()).Parse(line);
    ASSERT_EQ(hit.kind, LogLine::Kind::Hit) << line;
    EXPECT_EQ(line.substr(0, hit.at), c.site) << line;
  }
}

// For --top, a counted hit's path, on the five days asked for alone.
TEST(AccessLogParser, GivesTheCountedHitsPathOnTheFiveDays)
{
  ParseOptions options;
  options.paths = true;
  options.rules.pages = true;
  options.pathsFrom = DayFromCivil(2000, 10, 6);
  AccessLogParser parser(options);
  std::string line;
  auto path = [&](const std::string& day, const std::string& request, int status) {
    line = "1.2.3.4 - - [" + day + "/Oct/2000:13:55:36 -0700] \"" + request + "\" " +
           std::to_string(status) + " 5";
    parser.Parse(line);
    return std::string(parser.CountedPath());
  };
  EXPECT_EQ(path("06", "GET /a?b=c HTTP/1.1", 200), "/a");
  EXPECT_EQ(path("10", "POST https://example.com/form HTTP/1.1", 200), "/form");
  EXPECT_EQ(path("10", "GET /missing HTTP/1.1", 404), "");
  EXPECT_EQ(path("05", "GET /a HTTP/1.1", 200), "");
  EXPECT_EQ(path("11", "GET /a HTTP/1.1", 200), "");
  options.rules.pages = false;
  AccessLogParser everyHit(options);
  everyHit.Parse(R"(1.2.3.4 - - [07/Oct/2000:13:55:36 -0700] "-" 408 5)");
  EXPECT_EQ(everyHit.CountedPath(), "-");
}

// Every search finds what a byte loop finds, the byte anywhere in texts of
// any length and searched for from anywhere: across the 16 and 32 bytes a
// vector search takes at once, and the 32 bytes a line's finder looks at
// first.
TEST(LineScanner, FindsWhatAByteLoopFinds)
{
  for (const char c : { ' ', '"', '[' }) {
    for (std::size_t length = 0; length <= 100; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        // c at at, then every byte searched for.
        std::string text(length, 'a');
        const std::string after = std::string(1, c) + " \"[";
        for (std::size_t i = 0; i < after.size() && at + i < length; ++i) {
          text[at + i] = after[i];
        }
        const LineFinder find(text);
        for (std::size_t from = 0; from < length; ++from) {
          std::size_t expected = from;
          while (expected < length && text[expected] != c) {
            ++expected;
          }
          ASSERT_EQ(FindByte(text.data(), c, from, length), expected)
            << "'" << c << "' at " << at << " of " << length << ", from " << from;
          ASSERT_EQ(find(c, from), expected == length ? std::string::npos : expected)
            << "'" << c << "' at " << at << " of " << length << ", from " << from;
        }
      }
    }
  }
}

} // namespace
