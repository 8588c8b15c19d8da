// pagehit-extract's choices of what counts, as a user makes them: the user's
// own excludes, one site of a virtual-host log, the paths counted most; and
// logs of many days counted as fast as logs of few.
#include "child_process.h"
#include "common/civil_date.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kExtract = PAGEHIT_EXTRACT;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

using Result = ChildProcess::Outcome;

const std::string kFirefox =
  "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";

// A Combined line of day d of March 2024, from client, with site in front
// where given (Apache's vhost_combined).
std::string Line(int day,
                 const std::string& request,
                 int status = 200,
                 const std::string& agent = kFirefox,
                 const std::string& site = "")
{
  const std::string date = (day < 10 ? "0" : "") + std::to_string(day);
  return (site.empty() ? "" : site + " ") + "203.0.113.9 - - [" + date +
         R"(/Mar/2024:10:00:00 +0000] ")" + request + "\" " + std::to_string(status) +
         R"( 512 "-" ")" + agent + "\"\n";
}

std::string Lines(int count, const std::string& line)
{
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += line;
  }
  return lines;
}

Result Extract(const ScratchDir& dir, const std::vector<std::string>& args)
{
  dir.Write("no-input", "");
  return ChildProcess(kExtract, args, dir.Path(), dir.Path() / "no-input").Finish(120s);
}

// The summary's line that starts with start, without its line feed.
std::string SummaryLine(const std::string& summary, const std::string& start)
{
  const std::size_t at = summary.find("\n" + start);
  if (at == std::string::npos) {
    return "";
  }
  return summary.substr(at + 1, summary.find('\n', at + 1) - at - 1);
}

struct Case
{
  const char* name;
  std::vector<std::string> args;
  const char* counts;
  const char* leftOut; // the summary's line, or empty where it has none
};

void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

// A web application's calls and a monitor beside people's page views, on
// 1 to 5 March 2024: the user's excludes leave them out, with and without
// --pages, and the summary says how many each left out.
std::string AppLog()
{
  std::string log;
  for (int day = 1; day <= 5; ++day) {
    log += Lines(day, Line(day, "GET /about HTTP/1.1")) +
           Lines(10, Line(day, "GET /api/api/v1/items?page=2 HTTP/1.1")) +
           Line(day, "POST /wp-admin/post.php HTTP/1.1") +
           Lines(3, Line(day, "GET /health HTTP/1.1", 200, "Zabbix 6.0")) +
           Line(day, "GET /about HTTP/1.1", 200, "check_http/v2.3.3 (nagios-plugins 2.3.3)") +
           Line(day, "GET /api/status HTTP/1.1", 200, "curl/8.5.0");
  }
  return log;
}

class ExtractExcludes : public testing::TestWithParam<Case>
{};

TEST_P(ExtractExcludes, LeaveOutWhatTheyNameAndSaySo)
{
  ScratchDir dir;
  dir.Write("access.log", AppLog());
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), { "-o", "-", "access.log" });
  const Result result = Extract(dir, args);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, GetParam().counts);
  EXPECT_EQ(SummaryLine(result.err, "left out in the five days:"), GetParam().leftOut)
    << result.err;
}

INSTANTIATE_TEST_SUITE_P(
  Rules,
  ExtractExcludes,
  testing::Values(
    Case{ "None", {}, "17\n18\n19\n20\n21\n", "" },
    Case{ "Path",
          { "--exclude-path", "/api/" },
          "6\n7\n8\n9\n10\n",
          "left out in the five days: --exclude-path /api/ 55" },
    Case{ "AgentInAnyCase",
          { "--exclude-agent=zabbix" },
          "14\n15\n16\n17\n18\n",
          "left out in the five days: --exclude-agent zabbix 15" },
    Case{ "EachRepeated",
          { "--exclude-path=/api/",
            "--exclude-agent",
            "Zabbix",
            "--exclude-path",
            "/wp-admin/",
            "--exclude-agent=nagios" },
          "1\n2\n3\n4\n5\n",
          "left out in the five days: --exclude-path /api/ 55, --exclude-path /wp-admin/ 5, "
          "--exclude-agent Zabbix 15, --exclude-agent nagios 5" },
    Case{ "NothingToLeaveOut",
          { "--exclude-path", "/api/v2/" },
          "17\n18\n19\n20\n21\n",
          "left out in the five days: --exclude-path /api/v2/ 0" },
    Case{ "AfterThePageRules",
          { "--pages", "--exclude-path", "/api/", "--exclude-agent", "nagios" },
          "5\n6\n7\n8\n9\n",
          "left out in the five days: not a page request 0, not a success 0, paths for "
          "programs 0, static assets 0, downloads 0, crawlers and tools 5, --exclude-path /api/ "
          "50, --exclude-agent nagios 5" }),
  [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ExtractExcludes, RefuseWhatNoLineHolds)
{
  ScratchDir dir;
  dir.Write("access.log", AppLog());
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
         { { "--exclude-path", "api/" },
           "bad --exclude-path 'api/': expected a path that starts with /" },
         { { "--exclude-agent=" },
           "bad --exclude-agent '': expected a word without spaces or quotes" },
         { { "--site", "a example" },
           "bad --site 'a example': expected a word without spaces or quotes" },
         { { "--top", "0" }, "bad --top '0': expected 1 to 1000" },
       }) {
    std::vector<std::string> line = args;
    line.emplace_back("access.log");
    const Result result = Extract(dir, line);
    EXPECT_EQ(result.status, std::optional<int>(1)) << args.front();
    EXPECT_EQ(result.err, "pagehit-extract: " + message + "\n");
  }
}

// A virtual-host log of three sites, each with its own count a day, and the
// record and the page of one of them.
std::string VirtualHostLog()
{
  std::string log;
  for (int day = 1; day <= 5; ++day) {
    log += Lines(6, Line(day, "GET / HTTP/1.1", 200, kFirefox, "www.example.com:443")) +
           Lines(3, Line(day, "GET / HTTP/1.1", 200, kFirefox, "blog.example.org:80")) +
           Line(day, "GET / HTTP/1.1", 200, kFirefox, "shop.example.net:443");
  }
  return log;
}

class ExtractSites : public testing::TestWithParam<Case>
{};

TEST_P(ExtractSites, CountTheSitesNamed)
{
  ScratchDir dir;
  dir.Write("other_vhosts_access.log", VirtualHostLog());
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), { "-o", "-", "other_vhosts_access.log" });
  const Result result = Extract(dir, args);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, GetParam().counts);
  EXPECT_EQ(SummaryLine(result.err, "left out in the five days:"), GetParam().leftOut)
    << result.err;
  // Named with their share of the valid lines, the most first.
  EXPECT_EQ(SummaryLine(result.err, "sites of the valid lines:"),
            "sites of the valid lines: www.example.com:443 60 %, blog.example.org:80 30 %, "
            "shop.example.net:443 10 %" +
              std::string(args.size() == 3 ? "; --site NAME counts one alone" : ""))
    << result.err;
}

INSTANTIATE_TEST_SUITE_P(
  Names,
  ExtractSites,
  testing::Values(Case{ "All", {}, "10\n10\n10\n10\n10\n", "" },
                  Case{ "OneOnEveryPort",
                        { "--site", "www.example.com" },
                        "6\n6\n6\n6\n6\n",
                        "left out in the five days: other sites 20" },
                  Case{ "OneWithItsPortInAnyCase",
                        { "--site=Blog.Example.org:80" },
                        "3\n3\n3\n3\n3\n",
                        "left out in the five days: other sites 35" },
                  Case{ "OnAnotherPort",
                        { "--site", "blog.example.org:443" },
                        "0\n0\n0\n0\n0\n",
                        "left out in the five days: other sites 50" },
                  Case{ "Two",
                        { "--site", "blog.example.org", "--site", "shop.example.net" },
                        "4\n4\n4\n4\n4\n",
                        "left out in the five days: other sites 30" }),
  [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ExtractSites, TheRecordAndThePageNameTheSite)
{
  ScratchDir dir;
  dir.Write("other_vhosts_access.log", VirtualHostLog());
  const Result result = Extract(dir, { "--site", "blog.example.org", "other_vhosts_access.log" });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
            "hits of blog.example.org per day, written to Daily_pagehit_extracted.txt:");
  const std::string record = Contents(dir.Path() / "Daily_pagehit_extracted.json");
  EXPECT_NE(record.find("\"sites\" : \n  [\n    \"blog.example.org\"\n  ]"), std::string::npos)
    << record;
  const Result page = ChildProcess(kSnapshot, { "chart.html" }, dir.Path()).Finish(120s);
  ASSERT_EQ(page.status, std::optional<int>(0)) << page.err;
  EXPECT_NE(Contents(dir.Path() / "chart.html").find("<title>Hits of blog.example.org, March 1"),
            std::string::npos);

  // A log without sites: nothing of the site named, and no line of sites.
  dir.Write("access.log", Line(5, "GET / HTTP/1.1"));
  const Result plain = Extract(dir, { "--site", "blog.example.org", "-o", "-", "access.log" });
  EXPECT_EQ(plain.out, "0\n0\n0\n0\n0\n");
  EXPECT_EQ(SummaryLine(plain.err, "left out"), "left out in the five days: other sites 1");
  EXPECT_EQ(SummaryLine(plain.err, "sites"), "");
}

// A scan on one day of five: the paths counted most show it, each path
// without its query, with exact counts; with --pages, the page views' paths,
// of the five days that end with the last day of the logs (which here holds
// no page view) or of those asked for.
TEST(ExtractTop, ListsThePathsCountedMostInTheFiveDays)
{
  ScratchDir dir;
  std::string log = Lines(50, Line(1, "GET /old HTTP/1.1"));
  for (int day = 2; day <= 6; ++day) {
    log += Lines(4, Line(day, "GET / HTTP/1.1")) +
           Lines(day, Line(day, "GET /search?q=" + std::to_string(day) + " HTTP/1.1")) +
           Line(day, "GET /about HTTP/1.1") +
           Lines(3, Line(day, "GET /missing HTTP/1.1", 404, "curl/8.5.0"));
  }
  log += Lines(189, Line(4, "GET /.env HTTP/1.1", 200, "python-requests/2.31.0")) +
         Line(7, "GET /missing HTTP/1.1", 404);
  dir.Write("access.log", log);
  const Result hits = Extract(dir, { "--top", "4", "-o", "-", "access.log" });
  ASSERT_EQ(hits.status, std::optional<int>(0)) << hits.err;
  EXPECT_NE(hits.err.find("paths counted most in the five days:\n"
                          "  189  /.env\n"
                          "  18  /search\n"
                          "  16  /\n"
                          "  13  /missing\n"
                          "valid lines outside the five days: 60\n"),
            std::string::npos)
    << hits.err;

  const Result pages = Extract(dir, { "--pages", "--top=10", "access.log" });
  ASSERT_EQ(pages.status, std::optional<int>(0)) << pages.err;
  EXPECT_NE(pages.err.find("paths counted most in the five days:\n"
                           "  18  /search\n"
                           "  16  /\n"
                           "  4  /about\n"
                           "valid lines outside"),
            std::string::npos)
    << pages.err;

  const Result asked =
    Extract(dir, { "--pages", "--top", "10", "--to", "2024-03-05", "access.log" });
  ASSERT_EQ(asked.status, std::optional<int>(0)) << asked.err;
  EXPECT_NE(asked.err.find("paths counted most in the five days:\n"
                           "  50  /old\n"
                           "  16  /\n"
                           "  14  /search\n"
                           "  4  /about\n"
                           "valid lines outside"),
            std::string::npos)
    << asked.err;
}

// Rotated logs named oldest first: their paths add up over the five days,
// each log's own latest days among them.
TEST(ExtractTop, AddsThePathsOfRotatedLogs)
{
  ScratchDir dir;
  std::string older;
  std::string newer;
  for (int day = 1; day <= 8; ++day) {
    (day <= 4 ? older : newer) +=
      Lines(day, Line(day, "GET /day" + std::to_string(day % 2) + " HTTP/1.1"));
  }
  dir.Write("access.log.1", older);
  dir.Write("access.log", newer);
  const Result result = Extract(dir, { "--top", "2", "access.log.1", "access.log" });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_NE(result.err.find("paths counted most in the five days:\n"
                            "  18  /day0\n"
                            "  12  /day1\n"),
            std::string::npos)
    << result.err;
}

// More distinct paths than are kept: memory stays small, the most counted
// path keeps its exact count, and the summary says that counts may lack.
TEST(ExtractTop, StaysSmallWithEveryPathDistinct)
{
  ScratchDir dir;
  {
    // Gone before pagehit-extract starts: a child shares its parent's pages
    // until it runs a program, and its peak memory with them.
    std::string log;
    for (int i = 0; i < 600000; ++i) {
      log +=
        Line(1 + i % 5,
             "GET " + (i % 10 == 0 ? std::string("/") : "/p/" + std::to_string(i)) + " HTTP/1.1");
    }
    dir.Write("access.log", log);
  }
  const Result result = Extract(dir, { "-j", "2", "--top", "1", "-o", "-", "access.log" });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  // The sanitizers' own memory would hide the program's.
  if (!kSanitized) {
    EXPECT_LT(result.peakMemoryKb, 64 * 1024);
  }
  const std::size_t at = result.err.find("paths counted most in the five days (more paths than "
                                         "could be kept: each count may lack up to ");
  ASSERT_NE(at, std::string::npos) << result.err;
  EXPECT_NE(result.err.find(":\n  60000  /\n", at), std::string::npos) << result.err;
}

// A log of a line a day over many days counts in about the time of a log of
// as many lines over five days, in any order and on any number of threads.
TEST(ExtractDays, ManyDaysCountAboutAsFastAsFive)
{
  constexpr int kDays = 100000;
  const Day first = DayFromCivil(1700, 1, 1);
  std::vector<Day> days(kDays);
  for (int i = 0; i < kDays; ++i) {
    days[static_cast<std::size_t>(i)] = first + i;
  }
  auto logOf = [](const std::vector<Day>& dates) {
    std::string log;
    for (const Day day : dates) {
      const CivilDate date = CivilFromDay(day);
      const std::string stamp =
        (date.day < 10 ? "0" : "") + std::to_string(date.day) + "/" +
        std::string(kMonthNames[static_cast<std::size_t>(date.month - 1)].substr(0, 3)) + "/" +
        std::to_string(date.year);
      log += "203.0.113.9 - - [" + stamp + ":12:00:00 +0000] \"GET / HTTP/1.1\" 200 5120\n";
    }
    return log;
  };
  ScratchDir dir;
  dir.Write("days.log", logOf(days));
  std::vector<Day> fiveDays(kDays);
  for (int i = 0; i < kDays; ++i) {
    fiveDays[static_cast<std::size_t>(i)] = days[static_cast<std::size_t>(i % 5)];
  }
  dir.Write("five.log", logOf(fiveDays));
  std::shuffle(days.begin(), days.end(), std::mt19937(7));
  dir.Write("shuffled.log", logOf(days));
  auto seconds = [&](const std::vector<std::string>& args, const std::string& counts) {
    const auto start = std::chrono::steady_clock::now();
    const Result result = Extract(dir, args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
    EXPECT_EQ(result.out, counts) << args.back();
    return took.count();
  };
  const double five =
    seconds({ "-j", "1", "-o", "-", "five.log" }, "20000\n20000\n20000\n20000\n20000\n");
  const double sorted = seconds({ "-j", "1", "-o", "-", "days.log" }, "1\n1\n1\n1\n1\n");
  const double shuffled = seconds({ "-j", "1", "-o", "-", "shuffled.log" }, "1\n1\n1\n1\n1\n");
  const double threads = seconds({ "-j", "4", "-o", "-", "shuffled.log" }, "1\n1\n1\n1\n1\n");
  // Each with room for a busy machine: a search through the days, as a
  // tally once did, takes some hundred times as long.
  EXPECT_LT(sorted, 10 * five + 0.5);
  EXPECT_LT(shuffled, 2 * sorted + 0.5);
  EXPECT_LT(threads, shuffled + 0.5);
}

TEST(ExtractHelp, GivesTheShortFormOfQuiet)
{
  ScratchDir dir;
  const Result help = Extract(dir, { "--help" });
  EXPECT_NE(help.out.find("\n  -q, --quiet "), std::string::npos) << help.out;
}

} // namespace
