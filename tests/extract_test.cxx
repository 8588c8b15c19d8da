// pagehit-extract: daily counts from access logs, from the tricky shapes of a
// log line to whole generated logs checked against GoAccess.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "common/quoted.h"
#include "extract/log_counter.h"
#include "extract/log_input.h"
#include "log_cut_shim.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ctime>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <sched.h>
#include <sys/stat.h>

namespace {

const std::filesystem::path kExtract = PAGEHIT_EXTRACT;
const std::filesystem::path kMakeLog = PAGEHIT_MAKE_ACCESS_LOG;

using Result = ChildProcess::Outcome;

Result Extract(const ScratchDir& dir,
               const std::vector<std::string>& args,
               const std::filesystem::path& input = "/dev/null")
{
  return ChildProcess(kExtract, args, dir.Path(), input).Finish(120s);
}

std::string Quoted(const std::string& text)
{
  return "'" + text + "'";
}

// pagehit-extract with args, as the last command of a shell command line:
// before it (a pipe, a limit, variables) and after it.
Result ExtractInShell(const ScratchDir& dir,
                      const std::string& before,
                      const std::vector<std::string>& args,
                      const std::filesystem::path& input = "/dev/null",
                      const std::string& after = "")
{
  std::string command = before + " " + Quoted(kExtract.string());
  for (const auto& arg : args) {
    command += " " + Quoted(arg);
  }
  return ChildProcess("/bin/sh", { "-c", command + after }, dir.Path(), input).Finish(120s);
}

// The same, with the input file coming through a pipe, as from another program.
Result ExtractFromPipe(const ScratchDir& dir,
                       const std::vector<std::string>& args,
                       const std::filesystem::path& input)
{
  return ExtractInShell(dir, "cat " + Quoted(input.string()) + " | exec", args);
}

// The summary's "name: number" line.
long long SummaryValue(const std::string& summary, const std::string& name)
{
  const auto at = summary.find(name + ": ");
  if (at == std::string::npos) {
    return -1;
  }
  return std::stoll(summary.substr(at + name.size() + 2));
}

// One line of each shape a log may hold, over 10 to 14 Oct 2000, some with
// offsets that move them to another day in UTC.
std::string TrickyLog()
{
  const std::string longPath(1 << 20, 'a');
  return std::string() +
         // 10 Oct, a static asset; 20:55 UTC the same day.
         "127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] \"GET /apache_pb.gif HTTP/1.0\" 200 2326\n"
         // 10 Oct, IPv6, escaped quotes in the user agent; 06:30 UTC on the 11th.
         "::1 - - [10/Oct/2000:23:30:00 -0700] \"GET /index.html HTTP/1.1\" 200 512 "
         "\"http://example.com/\" \"Mozilla \\\"quoted\\\" agent\"\n"
         // 11 Oct, host name, the request "-" of a 408, size "-"; 22:10 UTC on the 10th.
         "host.example.com - - [11/Oct/2000:00:10:00 +0200] \"-\" 408 -\n"
         // 11 Oct, a TLS handshake sent to the HTTP port.
         "10.0.0.1 - - [11/Oct/2000:12:00:00 +0000] \"\\x16\\x03\\x01\\x00\\xa5\\x01\" 400 226 "
         "\"-\" "
         "\"-\"\n"
         // 12 Oct, nginx's \x22 escapes.
         "10.0.0.2 - - [12/Oct/2000:08:00:00 +0000] \"GET /q?x=\\x22a\\x22 HTTP/1.1\" 200 10 \"-\" "
         "\"curl/8 \\x22x\\x22\"\n"
         // 12 Oct, CRLF, an asset in capitals with a query.
         "10.0.0.3 - - [12/Oct/2000:09:00:00 +0000] \"GET /STYLE.CSS?v=1 HTTP/1.1\" 304 -\r\n"
         // 13 Oct, NUL bytes inside quoted fields.
         "10.0.0.4 - - [13/Oct/2000:10:00:00 +0000] \"GET /a" +
         std::string(1, '\0') + R"(b HTTP/1.1" 200 5 "-" "agent)" + std::string(1, '\0') +
         "\"\n"
         // 13 Oct, a line of more than 1 MB.
         "10.0.0.5 - - [13/Oct/2000:11:00:00 +0000] \"GET /" +
         longPath +
         " HTTP/1.1\" 200 5\n"
         // Blank lines are skipped.
         "\n"
         "   \n"
         // Invalid: a non-English month, a day and a time out of range, a
         // missing bracket, lines cut short, a field missing.
         "10.0.0.6 - - [14/Okt/2000:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n"
         "10.0.0.6 - - [31/Sep/2000:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n"
         "10.0.0.6 - - [14/Oct/2000:24:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n"
         "10.0.0.6 - - 14/Oct/2000:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n"
         "10.0.0.6 - - [14/Oct/2000:10:00:00 +0000] \"GET / HTTP/1.1\"\n"
         "10.0.0.6 - - [14/Oct/2000:10:00:00 +0000] \"GET / HTT\n"
         "10.0.0.6 [14/Oct/2000:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n"
         // 14 Oct, the last line without a line feed; 00:59 UTC on the 15th.
         "10.0.0.7 - - [14/Oct/2000:23:59:59 -0100] \"GET /last HTTP/1.1\" 200 1";
}

constexpr int kTrickyLines = 18;
constexpr int kTrickyBlanks = 2;
constexpr int kTrickyInvalid = 7;

struct Case
{
  const char* name;
  std::vector<std::string> options;
  const char* counts;
  long long outside;
};

void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

class ExtractTricky : public testing::TestWithParam<Case>
{
protected:
  void SetUp() override { dir_.Write("access.log", TrickyLog()); }
  ScratchDir dir_;
};

TEST_P(ExtractTricky, CountsEachHitOnItsDate)
{
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), { "-o", "-", "access.log" });
  const Result result = Extract(dir_, args);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, GetParam().counts);
  EXPECT_EQ(SummaryValue(result.err, "lines read"), kTrickyLines);
  EXPECT_EQ(SummaryValue(result.err, "blank lines skipped"), kTrickyBlanks);
  EXPECT_EQ(SummaryValue(result.err, "invalid lines"), kTrickyInvalid);
  EXPECT_EQ(SummaryValue(result.err, "valid lines outside the five days"), GetParam().outside);
  // Every count is below 1000, so the viewer's bars would show nothing.
  EXPECT_NE(result.err.find("note: all five counts are below 1000 and pagehit-viewer draws whole "
                            "thousands: its bars will show nothing (pagehit-snapshot draws every "
                            "count)\n"),
            std::string::npos)
    << result.err;
}

INSTANTIATE_TEST_SUITE_P(
  Options,
  ExtractTricky,
  testing::Values(Case{ "LocalDates", {}, "2\n2\n2\n2\n1\n", 0 },
                  // Page views: not the asset, the 408 and 400 without a request,
                  // curl's request or the asset with a query.
                  Case{ "PagesOnly", { "--pages" }, "1\n0\n0\n2\n1\n", 0 },
                  // The last line is on 15 Oct in UTC: the five days end there.
                  Case{ "UtcDates", { "--utc" }, "2\n2\n2\n0\n1\n", 2 },
                  Case{ "UtcPagesOnly", { "--utc", "--pages" }, "1\n0\n2\n0\n1\n", 2 },
                  Case{ "FromADate", { "--from", "2000-10-12" }, "2\n2\n1\n0\n0\n", 4 },
                  Case{ "FromBeforeTheLog", { "--from", "2000-10-07" }, "0\n0\n0\n2\n2\n", 5 }),
  [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Extract, TrickyLinesCountTheSameFromAPipeAndFromGzip)
{
  ScratchDir dir;
  dir.Write("access.log", TrickyLog());
  ASSERT_TRUE(RunCommand("gzip -c " + (dir.Path() / "access.log").string() + " > " +
                         (dir.Path() / "access.gz").string()));
  for (const char* threads : { "1", "8" }) {
    for (const Result& result :
         { ExtractFromPipe(dir, { "-j", threads, "-o", "-" }, dir.Path() / "access.log"),
           Extract(dir, { "-j", threads, "-o", "-", "access.gz" }) }) {
      ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
      EXPECT_EQ(result.out, "2\n2\n2\n2\n1\n");
      EXPECT_EQ(SummaryValue(result.err, "lines read"), kTrickyLines);
      EXPECT_EQ(SummaryValue(result.err, "invalid lines"), kTrickyInvalid);
    }
  }
}

TEST(Extract, ListsTheFirstInvalidLinesWithFileLineAndReason)
{
  ScratchDir dir;
  dir.Write("access.log", TrickyLog());
  std::string again = TrickyLog();
  again[0] = '2'; // not the same log
  dir.Write("again.log", again);
  const Result result = Extract(dir, { "-o", "-", "access.log", "again.log" });
  // Lines are numbered from 1 in each file; ten are listed.
  EXPECT_NE(result.err.find(
              "  access.log:11: expected an English month in the timestamp, found 'Okt'\n"
              "  access.log:12: expected a day of the month in the timestamp, found '31/Sep/2000'\n"
              "  access.log:13: expected a time of day and a zone in the timestamp, found "
              "'24:00:00 +0000'\n"
              "  access.log:14: expected a timestamp [dd/Mon/yyyy:HH:MM:SS +zzzz] after the "
              "client, found '- - 14/Oct/2000:...'\n"
              "  access.log:15: expected a status and a size after the quoted request, found ''\n"
              "  access.log:16: expected a status and a size after the quoted request, found "
              "'\"GET / HTT'\n"
              "  access.log:17: expected an ident and a user between the client and the "
              "timestamp, found '[14/Oct/2000:10:...'\n"
              "  again.log:11: expected an English month in the timestamp, found 'Okt'\n"
              "  again.log:12: expected a day of the month in the timestamp, found '31/Sep/2000'\n"
              "  again.log:13: expected a time of day and a zone in the timestamp, found "
              "'24:00:00 +0000'\n"
              "  ... and 4 more\n"),
            std::string::npos)
    << result.err;
}

// Lines that Apache and nginx write and GoAccess counts, and near misses.
struct ShapeCase
{
  const char* name;
  const char* line;
  const char* invalidReason; // nothing for a hit on 10 Oct 2000
  bool utc = false;
};

void PrintTo(const ShapeCase& c, std::ostream* out)
{
  *out << c.name;
}

class ExtractShape : public testing::TestWithParam<ShapeCase>
{};

TEST_P(ExtractShape, FindsTheTimestampByItsShape)
{
  ScratchDir dir;
  // The line, then a hit on 11 Oct.
  dir.Write("access.log",
            std::string(GetParam().line) + "\n" +
              R"(1.2.3.4 - - [11/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)" + "\n");
  std::vector<std::string> args = { "-o", "-", "--from", "2000-10-10", "access.log" };
  if (GetParam().utc) {
    args.emplace_back("--utc");
  }
  const Result result = Extract(dir, args);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  if (GetParam().invalidReason == nullptr) {
    EXPECT_EQ(result.out, "1\n1\n0\n0\n0\n") << result.err;
  } else {
    EXPECT_EQ(result.out, "0\n1\n0\n0\n0\n");
    EXPECT_NE(result.err.find(std::string("access.log:1: ") + GetParam().invalidReason + "\n"),
              std::string::npos)
      << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
  Lines,
  ExtractShape,
  testing::Values(
    ShapeCase{ "UserNameWithASpace",
               R"(1.2.3.4 - bob smith [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)",
               nullptr },
    ShapeCase{ "BracketedClient",
               R"([::1] - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)",
               nullptr },
    ShapeCase{
      "TimestampShapeInTheUserName",
      R"(1.2.3.4 - [bob] [01/Jan/1999:00:00:00 +0000] [10/Oct/2000:13:55:36 -0700] "GET /" 200 1)",
      nullptr },
    ShapeCase{ "NoIdentOrUser",
               R"(1.2.3.4 [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)",
               "expected an ident and a user between the client and the timestamp, found "
               "'[10/Oct/2000:13:...'" },
    ShapeCase{ "NoUser",
               R"(1.2.3.4 - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)",
               "expected an ident and a user between the client and the timestamp, found "
               "'- [10/Oct/2000:1...'" },
    ShapeCase{ "NoRequest",
               R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] 200 1)",
               "expected a quoted request after the timestamp, found '200 1'" },
    // The request is there; another field comes before it.
    ShapeCase{ "FieldBeforeTheRequest",
               R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] (0 s) "GET / HTTP/1.0" 200 1)",
               "expected a quoted request after the timestamp, found '(0 s) \"GET / HTT...'" },
    // Dates beyond the years a date YYYY-MM-DD can name, as logged or in UTC.
    ShapeCase{ "YearZero",
               R"(1.2.3.4 - - [01/Jan/0000:00:00:00 +0000] "GET / HTTP/1.0" 200 1)",
               "expected a date of the years 0001 to 9999 in the timestamp, found "
               "'01/Jan/0000:00:00:00 +0000'" },
    ShapeCase{ "YearZeroInUtc",
               R"(1.2.3.4 - - [01/Jan/0001:00:00:00 +1400] "GET / HTTP/1.0" 200 1)",
               "expected a date of the years 0001 to 9999 in the timestamp, found "
               "'01/Jan/0001:00:00:00 +1400'",
               true },
    ShapeCase{ "YearTenThousandInUtc",
               R"(1.2.3.4 - - [31/Dec/9999:23:00:00 -1400] "GET / HTTP/1.0" 200 1)",
               "expected a date of the years 0001 to 9999 in the timestamp, found "
               "'31/Dec/9999:23:00:00 -1400'",
               true },
    ShapeCase{ "TimestampCutShort",
               R"(1.2.3.4 - - [10/Oct/2000:13:55 -0700] "GET / HTTP/1.0" 200 1)",
               "expected a timestamp [dd/Mon/yyyy:HH:MM:SS +zzzz] after the client, found "
               "'- - [10/Oct/2000...'" }),
  [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A generated log of several days, big enough for many blocks per thread.
class GeneratedLog : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(RunCommand(kMakeLog.string() + " 24000000 6 7 > " + Log().string()));
  }
  std::filesystem::path Log() const { return dir_.Path() / "access.log"; }
  ScratchDir dir_;
};

TEST_F(GeneratedLog, CountsAreTheSameForEveryWayOfReadingIt)
{
  ASSERT_TRUE(RunCommand("gzip -c " + Log().string() + " > " + Log().string() + ".gz"));
  // Rotated logs: an old part compressed, the newer one plain.
  ASSERT_TRUE(RunCommand("head -n 40000 " + Log().string() + " | gzip -c > " +
                         (dir_.Path() / "old.gz").string() + " && tail -n +40001 " +
                         Log().string() + " > " + (dir_.Path() / "new.log").string()));
  const Result reference = Extract(dir_, { "-j", "1", "-o", "-", "access.log" });
  ASSERT_EQ(reference.status, std::optional<int>(0)) << reference.err;
  EXPECT_EQ(SummaryValue(reference.err, "invalid lines"), 0);
  EXPECT_EQ(reference.err.find("below 1000"), std::string::npos) << reference.err;

  // Standard input from a file is read like the file; "pipe" sends it through a pipe.
  const std::vector<std::pair<std::vector<std::string>, std::filesystem::path>> ways = {
    { { "-j", "8", "access.log" }, "/dev/null" },
    { { "-j", "1" }, Log() },
    { { "-j", "8", "-" }, Log() },
    { { "-j", "1" }, "pipe" },
    { { "-j", "8", "-" }, "pipe" },
    { { "-j", "1", "access.log.gz" }, "/dev/null" },
    { { "-j", "8" }, Log().string() + ".gz" },
    { { "old.gz", "new.log" }, "/dev/null" },
  };
  for (const auto& [options, input] : ways) {
    std::vector<std::string> args = options;
    args.insert(args.begin(), { "-o", "-" });
    const Result result =
      input == "pipe" ? ExtractFromPipe(dir_, args, Log()) : Extract(dir_, args, input);
    ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
    EXPECT_EQ(result.out, reference.out) << testing::PrintToString(options) << " " << input;
    EXPECT_EQ(SummaryValue(result.err, "lines read"), SummaryValue(reference.err, "lines read"));
  }
}

TEST_F(GeneratedLog, AgreesWithGoAccessOnTheDailyHits)
{
  const auto csv = dir_.Path() / "goaccess.csv";
  ASSERT_TRUE(RunCommand("goaccess " + Log().string() +
                         " --log-format=COMBINED --no-global-config -o " + csv.string() +
                         " >/dev/null 2>&1"));
  // Lines like "0",,"visitors","1668",...,"20250307": hits, then the date last.
  std::map<std::string, std::string> goaccess;
  std::istringstream lines(Contents(csv));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::string kind = R"(,,"visitors",")";
    const auto hits = line.find(kind);
    if (hits == std::string::npos || line.size() < 10) {
      continue;
    }
    const std::string date = line.substr(line.size() - 9, 8);
    goaccess[date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2)] =
      line.substr(hits + kind.size(), line.find('"', hits + kind.size()) - hits - kind.size());
  }
  ASSERT_EQ(goaccess.size(), 6U);

  const Result result = Extract(dir_, { "-o", "-", "--from", "2025-03-02", "access.log" });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  std::string expected;
  for (const char* day : { "2025-03-02", "2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06" }) {
    expected += goaccess[day] + "\n";
  }
  EXPECT_EQ(result.out, expected);
}

// A rotated set, compressed parts decompressed in parallel, counts as the
// whole log does, with its invalid lines listed in input order; when several
// parts are broken, the first of them in that order is named.
TEST_F(GeneratedLog, ARotatedSetCountsAsTheWholeLogInInputOrder)
{
  // Four parts, each with invalid lines, the newest plain.
  ASSERT_TRUE(RunCommand("split -n l/4 -d " + Log().string() +
                         " part && for p in part0*; do "
                         "printf 'bad line in %s\\n' $p >> $p; done && "
                         "gzip part00 part01 part02"));
  const std::vector<std::string> set = { "part00.gz", "part01.gz", "part02.gz", "part03" };
  const Result whole = Extract(dir_, { "-q", "-o", "-", "access.log" });
  std::vector<std::string> args = { "-o", "-", "-j", "1" };
  args.insert(args.end(), set.begin(), set.end());
  const Result reference = Extract(dir_, args);
  ASSERT_EQ(reference.status, std::optional<int>(0)) << reference.err;
  EXPECT_EQ(reference.out, whole.out);
  EXPECT_NE(reference.err.find("invalid lines: 4\n  part00.gz:"), std::string::npos)
    << reference.err;
  for (const char* threads : { "2", "8" }) {
    args[3] = threads;
    const Result result = Extract(dir_, args);
    EXPECT_EQ(result.out, reference.out) << threads;
    EXPECT_EQ(result.err, reference.err) << threads;
  }

  // A part corrupt near its end, and one cut short that fails at once.
  const std::string part = Contents(dir_.Path() / "part01.gz");
  std::string corrupt = part;
  corrupt.replace(corrupt.size() - 1000, 16, std::string(16, 'X'));
  dir_.Write("corrupt.gz", corrupt);
  dir_.Write("truncated.gz", part.substr(0, 1000));
  for (const auto& [logs, named] :
       { std::pair{ std::vector<std::string>{ "part00.gz", "corrupt.gz", "truncated.gz" },
                    "'corrupt.gz': corrupt gzip stream" },
         std::pair{ std::vector<std::string>{ "part00.gz", "truncated.gz", "corrupt.gz" },
                    "'truncated.gz': truncated gzip stream" } }) {
    std::vector<std::string> failing = { "-q", "-o", "-" };
    failing.insert(failing.end(), logs.begin(), logs.end());
    const Result result = Extract(dir_, failing);
    EXPECT_EQ(result.status, std::optional<int>(1));
    EXPECT_EQ(result.err, std::string("pagehit-extract: ") + named + "\n");
  }
}

TEST_F(GeneratedLog, FailedRunsLeaveTheDataFileAsItWas)
{
  const std::string old = "1\n2\n3\n4\n5\n";
  dir_.Write(kPageHitFileName, old);
  ASSERT_TRUE(RunCommand("gzip -c " + Log().string() + " > " + Log().string() + ".gz"));
  // A corrupt stream (bytes overwritten in the middle) and a truncated one.
  const std::string gzip = Contents(Log().string() + ".gz");
  std::string corrupt = gzip;
  corrupt.replace(corrupt.size() / 2, 16, std::string(16, 'X'));
  dir_.Write("corrupt.gz", corrupt);
  dir_.Write("truncated.gz", gzip.substr(0, gzip.size() / 2));

  struct Failure
  {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Failure> failures = {
    { { "access.log", "corrupt.gz" }, "'corrupt.gz': corrupt gzip stream" },
    { { "truncated.gz" }, "'truncated.gz': truncated gzip stream" },
    { { "access.log", "-o", "missing/Daily_pagehit_extracted.txt" }, "cannot write" },
  };
  for (const auto& failure : failures) {
    const Result result = Extract(dir_, failure.args);
    EXPECT_EQ(result.status, std::optional<int>(1)) << result.err;
    EXPECT_NE(result.err.find(failure.message), std::string::npos) << result.err;
    EXPECT_EQ(Contents(dir_.Path() / kPageHitFileName), old);
  }
  // The folder holds no temporary file afterwards.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST(Extract, WritesTheCountsFoundByHandToTheDataFile)
{
  ScratchDir dir;
  const auto log = dir.Path() / "access.log";
  ASSERT_TRUE(RunCommand(kMakeLog.string() + " 3000000 5 > " + log.string()));
  ASSERT_EQ(Extract(dir, { "--quiet", log.string() }).status, std::optional<int>(0));

  // Every generated line is valid.
  const std::string text = Contents(log);
  std::string counts;
  for (const char* day :
       { "[01/Mar/2025:", "[02/Mar/2025:", "[03/Mar/2025:", "[04/Mar/2025:", "[05/Mar/2025:" }) {
    std::size_t n = 0;
    for (auto at = text.find(day); at != std::string::npos; at = text.find(day, at + 1)) {
      ++n;
    }
    ASSERT_GT(n, 1000U);
    counts += std::to_string(n) + "\n";
  }
  EXPECT_EQ(Contents(dir.Path() / kPageHitFileName), counts);
}

struct UsageCase
{
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* out)
{
  *out << c.name;
}

class ExtractError : public testing::TestWithParam<UsageCase>
{};

TEST_P(ExtractError, SaysWhyInOneLineAndExitsWithOne)
{
  ScratchDir dir;
  dir.Write("access.log", TrickyLog());
  dir.Write("junk.log", "not a log line\n");
  const Result result = Extract(dir, GetParam().args);
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_LT(result.err.size(), 2 * kQuotedLimit) << "a long argument is cut";
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / kPageHitFileName));
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  ExtractError,
  testing::Values(
    UsageCase{ "UnknownOption", { "--colour", "access.log" }, "unknown option '--colour'" },
    UsageCase{ "BadDate", { "--from", "2000-02-30", "access.log" }, "bad --from '2000-02-30'" },
    UsageCase{ "DateWithoutValue", { "access.log", "--from" }, "--from needs a value" },
    UsageCase{ "BadThreadCount", { "-j", "0", "access.log" }, "bad -j '0'" },
    UsageCase{ "MissingFile",
               { "access.log", "nowhere.log" },
               "cannot read 'nowhere.log': No such file or directory" },
    UsageCase{ "Folder", { "." }, "cannot read '.': Is a directory" },
    UsageCase{ "NoValidLine",
               { "junk.log" },
               "no valid line in the logs (1 line); first: junk.log:1: expected" },
    UsageCase{ "BothEnds",
               { "--from", "2000-10-10", "--to", "2000-10-14", "access.log" },
               "--from and --to each name the five days: give one of them" },
    UsageCase{ "HugeArgument",
               { "--from", std::string(100000, '9'), "access.log" },
               "bad --from '999" },
    UsageCase{ "EmptyOutputName", { "-o", "", "access.log" }, "bad -o '': expected a file name" },
    // Dates have years of four digits.
    UsageCase{ "DaysPastTheYear9999",
               { "--from", "9999-12-30", "access.log" },
               "the five days from 9999-12-30 run past 9999-12-31" },
    UsageCase{ "DaysBeforeTheYear1",
               { "--to", "0001-01-03", "access.log" },
               "the five days to 0001-01-03 start before 0001-01-01" },
    UsageCase{ "TheYear0", { "--to", "0000-01-02", "access.log" }, "bad --to '0000-01-02'" }),
  [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(Extract, WritesThroughALink)
{
  ScratchDir dir;
  dir.Write("access.log", TrickyLog());
  dir.Write("counts.txt", "7\n");
  std::filesystem::create_symlink("counts.txt", dir.Path() / kPageHitFileName);
  ASSERT_EQ(Extract(dir, { "--quiet", "access.log" }).status, std::optional<int>(0));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / kPageHitFileName));
  EXPECT_EQ(Contents(dir.Path() / "counts.txt"), "2\n2\n2\n2\n1\n");
}

struct Redirection
{
  const char* name;
  const char* command; // run by sh in the scratch folder, with pagehit-extract as $0
};

void PrintTo(const Redirection& r, std::ostream* out)
{
  *out << r.command;
}

class ExtractRedirected : public testing::TestWithParam<Redirection>
{};

// Standard output or error sent to a file by the shell is written through the
// descriptor: out.txt keeps the line before the counts, and is the same file.
TEST_P(ExtractRedirected, KeepsWhatTheFileHeldBefore)
{
  ScratchDir dir;
  dir.Write("access.log", TrickyLog());
  dir.Write("out.txt", "keep\n");
  struct stat before = {};
  ASSERT_EQ(stat((dir.Path() / "out.txt").c_str(), &before), 0);
  const Result result =
    ChildProcess("/bin/sh", { "-c", GetParam().command, kExtract.string() }, dir.Path())
      .Finish(60s);
  EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(Contents(dir.Path() / "out.txt"), "keep\n2\n2\n2\n2\n1\n");
  struct stat after = {};
  ASSERT_EQ(stat((dir.Path() / "out.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  ExtractRedirected,
  testing::Values(
    Redirection{ "Stdout", "\"$0\" -q -o /dev/stdout access.log >> out.txt" },
    Redirection{ "FdOne", "\"$0\" -q -o /dev/fd/1 access.log >> out.txt" },
    Redirection{ "ProcSelfFdOne", "\"$0\" -q -o /proc/self/fd/1 access.log >> out.txt" },
    Redirection{ "Stderr", "\"$0\" -q -o /dev/stderr access.log 2>> out.txt" },
    Redirection{ "FdTwo", "\"$0\" -q -o /dev/fd/2 access.log 2>> out.txt" },
    Redirection{ "ProcSelfFdTwo", "\"$0\" -q -o /proc/self/fd/2 access.log 2>> out.txt" },
    // Not appending: the counts go where the shell's descriptor stands.
    Redirection{ "AfterEarlierOutput",
                 "{ echo keep; \"$0\" -q -o /dev/stdout access.log; } > out.txt" },
    Redirection{ "IntoAPipe", "\"$0\" -q -o /dev/stdout access.log | cat >> out.txt" }),
  [](const testing::TestParamInfo<Redirection>& info) { return std::string(info.param.name); });

// A line of the access log of this many seconds into 1 Mar 2024 (UTC), for
// a path.
std::string HitAt(int seconds, const std::string& path = "/")
{
  const Day day = DayFromCivil(2024, 3, 1) + seconds / 86400;
  const CivilDate date = CivilFromDay(day);
  std::array<char, 128> line{};
  std::snprintf(line.data(),
                line.size(),
                "10.0.0.1 - - [%02d/%.3s/%d:%02d:%02d:%02d +0000] \"GET %s HTTP/1.1\" 200 5\n",
                date.day,
                kMonthNames[static_cast<std::size_t>(date.month - 1)].data(),
                date.year,
                seconds % 86400 / 3600,
                seconds % 3600 / 60,
                seconds % 60,
                path.c_str());
  return line.data();
}

// Day d of March 2024 (1 to 10) holds d hits, 11 March three of static assets.
std::string TenDays(int from = 1, int to = 11)
{
  std::string log;
  for (int day = from; day <= to; ++day) {
    for (int hit = 0; hit < (day == 11 ? 3 : day); ++hit) {
      log += HitAt((day - 1) * 86400 + 3600 * (hit + 1), day == 11 ? "/style.css" : "/");
    }
  }
  return log;
}

struct WindowCase
{
  const char* name;
  std::vector<std::string> args;
  const char* counts;
};

void PrintTo(const WindowCase& c, std::ostream* out)
{
  *out << c.name;
}

class ExtractWindow : public testing::TestWithParam<WindowCase>
{};

// The five days: by default those ending with the last day that holds a
// valid line, the same with --pages; as --from or --to name them; and a
// stale archive among rotated logs leaves them where they are.
TEST_P(ExtractWindow, IsTheFiveDaysAsked)
{
  ScratchDir dir;
  dir.Write("access.log", TenDays(9, 11));
  dir.Write("access.log.1", TenDays(6, 8));
  dir.Write("access.log.2", TenDays(1, 5));
  ASSERT_TRUE(RunCommand("gzip access.log.2"));
  dir.Write("access.log-20150521",
            R"(10.0.0.2 - - [21/May/2015:10:00:00 +0000] "GET / HTTP/1.1" 200 5)"
            "\n");
  std::vector<std::string> args = GetParam().args;
  args.insert(
    args.end(),
    { "-o", "-", "access.log", "access.log.1", "access.log.2.gz", "access.log-20150521" });
  const Result result = Extract(dir, args);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, GetParam().counts) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
  Days,
  ExtractWindow,
  testing::Values(WindowCase{ "Latest", {}, "7\n8\n9\n10\n3\n" },
                  WindowCase{ "LatestPages", { "--pages" }, "7\n8\n9\n10\n0\n" },
                  WindowCase{ "From", { "--from", "2024-03-02" }, "2\n3\n4\n5\n6\n" },
                  WindowCase{ "To", { "--to", "2024-03-05" }, "1\n2\n3\n4\n5\n" },
                  WindowCase{ "ToAfterTheLogs", { "--to=2024-03-13" }, "9\n10\n3\n0\n0\n" }),
  [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// Every name in folder, below it too, with what it holds (a link: where it
// leads).
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder)
{
  std::map<std::string, std::string> files;
  for (const std::string& name : Listing(folder)) {
    const std::filesystem::path path = folder / name;
    files[name] = std::filesystem::is_symlink(path)        ? "-> " + read_symlink(path).string()
                  : std::filesystem::is_regular_file(path) ? Contents(path)
                                                           : "(no regular file)";
  }
  return files;
}

struct ShellCase
{
  const char* name;
  const char* setup;   // run by sh in the scratch folder, which holds access.log
  const char* command; // run by sh there, with pagehit-extract as $0
  const char* message; // on standard error
};

void PrintTo(const ShellCase& c, std::ostream* out)
{
  *out << c.command;
}

// Runs command with sh in dir, with pagehit-extract as $0.
Result RunShell(const ScratchDir& dir, const std::string& command)
{
  return ChildProcess("/bin/sh", { "-c", command, kExtract.string() }, dir.Path()).Finish(60s);
}

class ExtractRefusal : public testing::TestWithParam<ShellCase>
{};

// What the counts must not go over (a log, a file that is not a data file),
// what cannot be read or written (a closed standard input or output), and
// days asked for that the logs hold nothing of: one line, status 1, and every
// file as it was, the last run's data file and record among them.
TEST_P(ExtractRefusal, LeavesEveryFileAsItWas)
{
  ScratchDir dir;
  dir.Write("access.log", TenDays(1, 5));
  ASSERT_EQ(RunShell(dir, "\"$0\" -q --from 2024-03-02 access.log").status, std::optional<int>(0));
  ASSERT_EQ(RunShell(dir, GetParam().setup).status, std::optional<int>(0));
  const auto before = FolderContents(dir.Path());
  const Result result = RunShell(dir, GetParam().command);
  EXPECT_EQ(result.status, std::optional<int>(1)) << result.err;
  EXPECT_EQ(result.err, std::string("pagehit-extract: ") + GetParam().message + "\n");
  EXPECT_EQ(FolderContents(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  ExtractRefusal,
  testing::Values(
    ShellCase{ "OutputIsTheLog",
               "true",
               "\"$0\" -o access.log access.log",
               "the output 'access.log' is the log 'access.log': a log is never written over "
               "(name the data file with -o)" },
    ShellCase{ "OutputLinksToTheLog",
               "ln -s access.log link.txt",
               "\"$0\" -o link.txt access.log",
               "the output 'link.txt' is the log 'access.log': a log is never written over "
               "(name the data file with -o)" },
    ShellCase{ "StandardOutputIsTheLog",
               "true",
               "\"$0\" -o - access.log >> access.log",
               "standard output is the log 'access.log': a log is never written over (name the "
               "data file with -o)" },
    ShellCase{ "StandardInputIsTheDataFile",
               "true",
               "\"$0\" < Daily_pagehit_extracted.txt",
               "the output 'Daily_pagehit_extracted.txt' is the log '-': a log is never written "
               "over (name the data file with -o)" },
    // The slip of "-o access.log*": the newest log is the output.
    ShellCase{ "OutputIsALogNotCounted",
               "cp access.log access.log.1",
               "\"$0\" -o access.log access.log.1",
               "'access.log' holds a line that is not a count (line 1), so it is no data file to "
               "write over" },
    ShellCase{ "OutputOfMoreLines",
               "seq 11 > counts.txt",
               "\"$0\" -o counts.txt access.log",
               "'counts.txt' holds more than 10 lines, so it is no data file to write over" },
    ShellCase{ "ClosedStandardInput",
               "true",
               "\"$0\" -q <&-",
               "cannot read '-': Bad file descriptor" },
    ShellCase{ "ClosedStandardInputNamed",
               "true",
               "\"$0\" -q access.log - <&-",
               "cannot read '-': Bad file descriptor" },
    ShellCase{ "ClosedStandardOutput",
               "true",
               "\"$0\" -o - access.log >&-",
               "cannot write to standard output: Bad file descriptor" },
    ShellCase{ "ClosedStandardOutputByName",
               "true",
               "\"$0\" -q -o /dev/stdout access.log >&-",
               "cannot write '/dev/stdout': Bad file descriptor" },
    // As a cron job's logs that stopped: quiet or not, no zeros over the
    // last counts.
    ShellCase{ "DaysAfterTheLogs",
               "true",
               "\"$0\" -q --to 2024-04-30 access.log",
               "no valid line in the five days 2024-04-26 to 2024-04-30: the logs span "
               "2024-03-01 01:00:00 to 2024-03-05 05:00:00" },
    // Compressions that are not read: refused, not read as invalid lines
    // (quietly, with -q), and the way to feed them named.
    ShellCase{ "XzLogInARotatedSet",
               "head -n 3 access.log | xz > access.log.1.xz",
               "\"$0\" -q access.log access.log.1.xz",
               "'access.log.1.xz': compressed with xz, which is not read; feed it through "
               "standard input: xz -dc access.log.1.xz | pagehit-extract -" },
    ShellCase{ "Bzip2Log",
               "bzip2 -k access.log",
               "\"$0\" -q access.log.bz2",
               "'access.log.bz2': compressed with bzip2, which is not read; feed it through "
               "standard input: bzip2 -dc access.log.bz2 | pagehit-extract -" },
    ShellCase{ "ZstdLogOfAnOddName",
               "zstd -q access.log -o \"it's.zst\"",
               "\"$0\" -q \"it's.zst\"",
               "'it\\'s.zst': compressed with zstd, which is not read; feed it through standard "
               "input: zstd -dc 'it'\\''s.zst' | pagehit-extract -" },
    ShellCase{ "XzOnStandardInput",
               "xz -k access.log",
               "\"$0\" -q < access.log.xz",
               "'-': compressed with xz, which is not read; feed it through standard input: xz "
               "-dc LOG | pagehit-extract -" },
    ShellCase{ "DaysBeforeTheLogs",
               "true",
               "\"$0\" --utc --from 2024-02-01 access.log",
               "no valid line in the five days 2024-02-01 to 2024-02-05: the logs span "
               "2024-03-01 01:00:00 to 2024-03-05 05:00:00 UTC" }),
  [](const testing::TestParamInfo<ShellCase>& info) { return std::string(info.param.name); });

// A data file that another program wrote (blanks, signs, CRLF) or an empty
// one is replaced, as is standard input's file read as a log when the counts
// go elsewhere.
TEST(Extract, ReplacesADataFileOfAnyProgram)
{
  ScratchDir dir;
  dir.Write("access.log", TenDays(1, 5));
  for (const char* old : { "  12\r\n-3\n\n+7 \n", "" }) {
    dir.Write(kPageHitFileName, old);
    const Result result = Extract(dir, { "-q", "access.log" });
    EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
    EXPECT_EQ(Contents(dir.Path() / kPageHitFileName), "1\n2\n3\n4\n5\n");
  }
}

// Where the record goes there may be what is not a count record: it stays as
// it is, with a warning, and the counts are written. A link is followed,
// also where it leads nowhere yet.
struct RecordCase
{
  const char* name;
  const char* setup;
  const char* warning; // the one warning line, or null for none
  std::function<void(const std::filesystem::path&)> check;
};

void PrintTo(const RecordCase& c, std::ostream* out)
{
  *out << c.name;
}

class ExtractBesideTheRecord : public testing::TestWithParam<RecordCase>
{};

TEST_P(ExtractBesideTheRecord, WritesTheCountsAndKeepsWhatIsNoRecord)
{
  ScratchDir dir;
  dir.Write("access.log", TenDays(1, 5));
  ASSERT_EQ(RunShell(dir, GetParam().setup).status, std::optional<int>(0));
  const Result result = RunShell(dir, "exec \"$0\" -q -o report.txt access.log");
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(Contents(dir.Path() / "report.txt"), "1\n2\n3\n4\n5\n");
  EXPECT_EQ(result.err,
            GetParam().warning == nullptr
              ? std::string()
              : std::string("pagehit-extract: warning: ") + GetParam().warning + "\n");
  GetParam().check(dir.Path());
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  ExtractBesideTheRecord,
  testing::Values(
    RecordCase{ "AReportOfAnotherProgram",
                R"(printf '{"name":"my-project"}' > report.json)",
                "'report.json' is not a count record (it needs five counts and five days) and is "
                "left as it is; the counts are written without their dates",
                [](const std::filesystem::path& dir) {
                  EXPECT_EQ(Contents(dir / "report.json"), R"({"name":"my-project"})");
                } },
    // Not waited on.
    RecordCase{ "APipe",
                "mkfifo report.json",
                "'report.json' is not a count record (it is not a regular file) and is left as "
                "it is; the counts are written without their dates",
                [](const std::filesystem::path& dir) {
                  EXPECT_EQ(std::filesystem::status(dir / "report.json").type(),
                            std::filesystem::file_type::fifo);
                } },
    RecordCase{ "ALinkThatLeadsNowhereYet",
                "mkdir kept && ln -s kept/report.json report.json",
                nullptr,
                [](const std::filesystem::path& dir) {
                  EXPECT_TRUE(std::filesystem::is_symlink(dir / "report.json"));
                  EXPECT_NE(Contents(dir / "kept/report.json").find("\"2024-03-01\""),
                            std::string::npos);
                } },
    RecordCase{ "ALinkIntoAMissingFolder",
                "ln -s missing/report.json report.json",
                "cannot write to the folder of 'missing/report.json', where 'report.json' leads: "
                "No such file or directory; the counts are written without their dates",
                [](const std::filesystem::path& dir) {
                  EXPECT_TRUE(std::filesystem::is_symlink(dir / "report.json"));
                } }),
  [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// Twenty logs under a limit of 12 open files are counted a few at a time,
// as without the limit.
TEST(Extract, CountsMoreLogsThanFilesMayBeOpen)
{
  if (kSanitized) {
    // UBSan tells a valid object by writing it to a pipe of its own, which
    // the limit refuses when the counting meets it.
    GTEST_SKIP() << "the sanitizers need descriptors beyond the limit for their checks";
  }
  ScratchDir dir;
  std::vector<std::string> logs;
  for (int log = 0; log < 20; ++log) {
    logs.push_back(std::to_string(log) + ".log");
    dir.Write(logs.back(), HitAt(log % 5 * 86400 + log));
  }
  std::vector<std::string> args = { "-q", "-o", "-" };
  args.insert(args.end(), logs.begin(), logs.end());
  const Result result = ExtractInShell(dir, "ulimit -n 12; exec", args);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, "4\n4\n4\n4\n4\n");
}

// A log in another format (here an error log), with or without the days
// given, fails in one line and leaves the old counts and their record.
TEST(ExtractInput, AForeignFormatFailsAndKeepsTheOldCounts)
{
  ScratchDir dir;
  dir.Write(kPageHitFileName, "1\n2\n3\n4\n5\n");
  dir.Write("Daily_pagehit_extracted.json", "{}");
  std::string errors;
  for (int second = 1; second <= 3; ++second) {
    errors += "[Sun Dec 08 06:25:0" + std::to_string(second) +
              ".123456 2026] [core:error] [pid 123] AH00126: Invalid URI in request\n";
  }
  dir.Write("error.log", errors);
  for (const std::vector<std::string>& args : { std::vector<std::string>{ "error.log" },
                                                { "--from", "2026-12-04", "error.log" },
                                                { "--to", "2026-12-08", "error.log" } }) {
    const Result result = Extract(dir, args);
    EXPECT_EQ(result.status, std::optional<int>(1)) << args.front();
    EXPECT_EQ(
      result.err,
      "pagehit-extract: no valid line in the logs (3 lines); first: error.log:1: expected a "
      "timestamp [dd/Mon/yyyy:HH:MM:SS +zzzz] after the client, found 'Dec 08 "
      "06:25:01....'\n");
    EXPECT_EQ(Contents(dir.Path() / kPageHitFileName), "1\n2\n3\n4\n5\n");
    EXPECT_EQ(Contents(dir.Path() / "Daily_pagehit_extracted.json"), "{}");
  }
}

// The data file and its record, when one of them cannot be written: a data
// file that cannot be written (a link into a folder that is not there) leaves
// the old record as it was; a record that cannot be written (a folder in its
// place, as a read-only folder would refuse it) leaves the new counts in the
// data file, with a warning and a closing command that gives the first day.
TEST(ExtractRecord, OneFileThatCannotBeWrittenLeavesTheOtherRight)
{
  ScratchDir dir;
  dir.Write("access.log", TenDays(1, 5));
  std::filesystem::create_symlink("missing/counts.txt", dir.Path() / "link.txt");
  dir.Write("link.json", "{}");
  const Result data = Extract(dir, { "-o", "link.txt", "access.log" });
  EXPECT_EQ(data.status, std::optional<int>(1)) << data.err;
  EXPECT_EQ(Contents(dir.Path() / "link.json"), "{}");

  std::filesystem::create_directories(dir.Path() / "Daily_pagehit_extracted.json" / "old");
  const Result record = Extract(dir, { "access.log" });
  ASSERT_EQ(record.status, std::optional<int>(0)) << record.err;
  EXPECT_EQ(Contents(dir.Path() / kPageHitFileName), "1\n2\n3\n4\n5\n");
  EXPECT_NE(
    record.err.find("pagehit-extract: warning: 'Daily_pagehit_extracted.json' is not a "
                    "count record (it is not a regular file) and is left as it is; the counts "
                    "are "
                    "written without their dates\n"),
    std::string::npos)
    << record.err;
  EXPECT_NE(record.err.find("pagehit-snapshot --first-day 2024-03-01 chart.html"),
            std::string::npos)
    << record.err;
}

// Logs without a line write zeros, with a note: for the days given, or the
// five days that end today.
TEST(ExtractInput, AnEmptyLogWritesZerosWithANote)
{
  ScratchDir dir;
  dir.Write("empty.log", "");
  dir.Write("blank.log", "\n  \n");
  for (const std::vector<std::string>& args :
       { std::vector<std::string>{ "-o", "-", "empty.log" },
         { "-o", "-", "--from", "2024-03-01", "empty.log", "blank.log" } }) {
    const Result result = Extract(dir, args);
    ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
    EXPECT_EQ(result.out, "0\n0\n0\n0\n0\n");
    EXPECT_NE(
      result.err.find("note: the logs hold no line but blank ones, so all five counts are 0\n"),
      std::string::npos)
      << result.err;
  }
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  const Result result = Extract(dir, { "-o", "-", "empty.log" });
  const std::string last =
    FormatDay(DayFromCivil(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday));
  EXPECT_NE(result.err.find("  " + last + "  0  no valid log line\n"), std::string::npos)
    << result.err;
}

// With --pages, the summary counts what was left out of the five days by
// the first rule each line breaks, and apart from it what lies outside.
TEST(ExtractPages, TheSummaryBreaksDownWhatWasLeftOutInTheFiveDays)
{
  const std::string chrome =
    R"("-" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) )"
    R"(Chrome/120.0.0.0 Safari/537.36")";
  auto line =
    [](const std::string& day, const std::string& request, int status, const std::string& after) {
      return "10.0.0.1 - - [" + day + "/Mar/2024:10:00:00 +0000] \"" + request + "\" " +
             std::to_string(status) + " 5 " + after + "\n";
    };
  ScratchDir dir;
  dir.Write(
    "access.log",
    line("01", "GET / HTTP/1.1", 200, chrome) +                  // outside the five days
      line("05", "GET /a HTTP/1.1", 200, chrome) +               // a page view
      line("05", "POST /form HTTP/1.1", 304, chrome) +           // a page view
      line("06", "HEAD / HTTP/1.1", 200, chrome) +               // not a page request
      line("06", "-", 408, R"("-" "-")") +                       // not a page request
      line("07", "GET /missing HTTP/1.1", 404, chrome) +         // not a success
      line("07", "GET /style.css HTTP/1.1", 200, chrome) +       // a static asset
      line("08", "GET / HTTP/1.1", 200, R"("-" "curl/8.5.0")") + // a tool
      line("09",
           "GET / HTTP/1.1",
           200,
           R"x("-" "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)")x"));
  const Result result = Extract(dir, { "--pages", "-o", "-", "access.log" });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, "2\n0\n0\n0\n0\n");
  EXPECT_NE(result.err.find("left out in the five days: not a page request 2, not a success 1, "
                            "paths for programs 0, static assets 1, downloads 0, crawlers and "
                            "tools 2\n"
                            "valid lines outside the five days: 1\n"),
            std::string::npos)
    << result.err;
}

// A file without a valid line beside a good one is said so, in one line that
// quotes its first line.
TEST(ExtractInput, AFileWithoutAValidLineIsNamed)
{
  ScratchDir dir;
  dir.Write("access.log", TenDays(1, 5));
  dir.Write("error.log", "[Sun Dec 08 06:25:01.123456 2026] [core:error] x\nsecond line\n");
  const Result result = Extract(dir, { "-o", "-", "access.log", "error.log" });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, "1\n2\n3\n4\n5\n");
  EXPECT_NE(result.err.find("error.log: no valid line among 2; first: line 1, expected a timestamp "
                            "[dd/Mon/yyyy:HH:MM:SS +zzzz] after the client, found 'Dec 08 "
                            "06:25:01....'\n"),
            std::string::npos)
    << result.err;
}

// The summary gives the first and last timestamp and marks the days the logs
// cover in part, or not at all.
TEST(ExtractInput, TheSummaryGivesTheSpanAndMarksPartialDays)
{
  ScratchDir dir;
  dir.Write("access.log",
            HitAt(9 * 86400 + 16 * 3600 + 10 * 60 + 5) + HitAt(9 * 86400 + 20 * 3600) +
              HitAt(10 * 86400 + 12 * 3600) + HitAt(11 * 86400 + 8 * 3600 + 3 * 60 + 59));
  const Result result = Extract(dir, { "-o", "-", "--from", "2024-03-09", "access.log" });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_NE(result.err.find("  2024-03-09  0  before the logs begin\n"
                            "  2024-03-10  2  from 16:10\n"
                            "  2024-03-11  1\n"
                            "  2024-03-12  1  until 08:03\n"
                            "  2024-03-13  0  after the logs end\n"
                            "logs: 1 file, 2024-03-10 16:10:05 to 2024-03-12 08:03:59\n"),
            std::string::npos)
    << result.err;
}

// Summaries compared whole, every line the user reads: logs in the scratch
// folder, more made from them by setup (a shell command), counted into the
// data file there.
struct SummaryCase
{
  const char* name;
  std::vector<std::pair<const char*, std::string>> logs;
  const char* setup;
  std::vector<std::string> args;
  const char* counts;
  std::string summary;
};

void PrintTo(const SummaryCase& c, std::ostream* out)
{
  *out << c.name;
}

class ExtractSummary : public testing::TestWithParam<SummaryCase>
{};

TEST_P(ExtractSummary, IsWhatTheUserReads)
{
  ScratchDir dir;
  for (const auto& [name, text] : GetParam().logs) {
    dir.Write(name, text);
  }
  ASSERT_TRUE(RunCommand(GetParam().setup));
  const Result result = Extract(dir, GetParam().args);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(Contents(dir.Path() / kPageHitFileName), GetParam().counts);
  EXPECT_EQ(result.err, GetParam().summary);
}

// A Combined line of Firefox's from client at time ("dd/Mon/yyyy:HH:MM:SS",
// UTC).
std::string FirefoxLine(const std::string& client,
                        const std::string& time,
                        const std::string& request,
                        int status = 200)
{
  return client + " - - [" + time + " +0000] \"" + request + "\" " + std::to_string(status) +
         R"( 512 "-" "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0")" +
         "\n";
}

// A rotated set of a week of page views: the older log with a line outside
// the five days, a blank line and an invalid one (whose excerpt holds a
// right-to-left override), the newer one ending on a day in part; the older
// one given again, gzipped; a line of each kind that --pages leaves out.
std::vector<std::pair<const char*, std::string>> RotatedPageLogs()
{
  const std::string older =
    FirefoxLine("203.0.113.5", "01/Mar/2024:23:10:00", "GET / HTTP/1.1") +
    FirefoxLine("203.0.113.5", "02/Mar/2024:09:00:00", "GET /about HTTP/1.1") +
    FirefoxLine("203.0.113.5", "02/Mar/2024:09:00:01", "GET /style.css HTTP/1.1") +
    R"(66.249.66.1 - - [03/Mar/2024:04:00:00 +0000] "GET /blog HTTP/1.1" 200 512 "-" )"
    R"x("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)")x"
    "\n" +
    FirefoxLine("203.0.113.7", "03/Mar/2024:12:00:00", "GET /missing HTTP/1.1", 404) +
    "203.0.113.7 - - [03/Mar/2024:12:00:05 +0000] \"GET /x\xe2\x80\xaegnp.exe HTTP/1.1 200 5\n"
    "\n";
  const std::string newer =
    FirefoxLine("203.0.113.9", "04/Mar/2024:10:00:00", "GET /blog HTTP/1.1") +
    FirefoxLine("203.0.113.9", "04/Mar/2024:10:00:02", "GET /blog?page=2 HTTP/1.1") +
    FirefoxLine("203.0.113.9", "05/Mar/2024:10:00:00", "HEAD / HTTP/1.1") +
    R"(203.0.113.9 - - [05/Mar/2024:11:00:00 +0000] "GET /blog HTTP/1.1" 200 512 "-" "curl/8.5.0")"
    "\n" +
    FirefoxLine("203.0.113.9", "05/Mar/2024:12:00:00", "GET /report.pdf HTTP/1.1") +
    FirefoxLine("203.0.113.9", "05/Mar/2024:12:30:00", "GET /blog HTTP/1.1") +
    FirefoxLine("203.0.113.9", "06/Mar/2024:07:59:00", "GET /robots.txt HTTP/1.1") +
    FirefoxLine("203.0.113.9", "06/Mar/2024:08:03:40", "GET / HTTP/1.1");
  return { { "access.log.1", older }, { "access.log", newer } };
}

// The first four of the five days 1 to 5 March 2024, before the logs below
// begin, as the summary lists them.
const std::string kBeforeTheLogs = "  2024-03-01  0  before the logs begin\n"
                                   "  2024-03-02  0  before the logs begin\n"
                                   "  2024-03-03  0  before the logs begin\n"
                                   "  2024-03-04  0  before the logs begin\n";
const std::string kSmallCounts =
  "note: all five counts are below 1000 and pagehit-viewer draws whole thousands: its bars will "
  "show nothing (pagehit-snapshot draws every count)\n";
const std::string kChartHint =
  "to chart these days with their dates: pagehit-snapshot chart.html\n";

std::string Repeated(int times, const std::string& text)
{
  std::string repeated;
  for (int i = 0; i < times; ++i) {
    repeated += text;
  }
  return repeated;
}

INSTANTIATE_TEST_SUITE_P(
  Logs,
  ExtractSummary,
  testing::Values(
    SummaryCase{ "RotatedPageViewsWithARepeat",
                 RotatedPageLogs(),
                 "gzip -k access.log.1",
                 { "--pages", "--top", "2", "access.log", "access.log.1", "access.log.1.gz" },
                 "1\n0\n2\n1\n1\n",
                 "page views per day, written to Daily_pagehit_extracted.txt:\n"
                 "  2024-03-02  1\n"
                 "  2024-03-03  0\n"
                 "  2024-03-04  2\n"
                 "  2024-03-05  1\n"
                 "  2024-03-06  1  until 08:03\n"
                 "logs: 2 files, 2024-03-01 23:10:00 to 2024-03-06 08:03:40\n"
                 "lines read: 15\n"
                 "left out in the five days: not a page request 1, not a success 1, paths for "
                 "programs 1, static assets 1, downloads 1, crawlers and tools 2\n"
                 "paths counted most in the five days:\n"
                 "  3  /blog\n"
                 "  1  /\n"
                 "valid lines outside the five days: 1\n"
                 "blank lines skipped: 1\n"
                 "invalid lines: 1\n"
                 "  access.log.1:6: expected a status and a size after the quoted request, found "
                 "'\"GET /x\\xe2\\x80\\xaegnp.ex...'\n"
                 "access.log.1.gz: the same log as access.log.1, counted once\n" +
                   kSmallCounts + kChartHint },
    // As many invalid lines as are listed: all listed, no "and more".
    SummaryCase{ "AsManyInvalidLinesAsAreListed",
                 { { "access.log", HitAt(4 * 86400 + 3600) + Repeated(10, "garbage\n") } },
                 "true",
                 { "access.log" },
                 "0\n0\n0\n0\n1\n",
                 "hits per day, written to Daily_pagehit_extracted.txt:\n" + kBeforeTheLogs +
                   "  2024-03-05  1  from 01:00 until 01:00\n"
                   "logs: 1 file, 2024-03-05 01:00:00 to 2024-03-05 01:00:00\n"
                   "lines read: 11\n"
                   "valid lines outside the five days: 0\n"
                   "blank lines skipped: 0\n"
                   "invalid lines: 10\n" +
                   [] {
                     std::string lines;
                     for (int line = 2; line <= 11; ++line) {
                       lines += "  access.log:" + std::to_string(line) +
                                ": expected a client and a space at the start, found 'garbage'\n";
                     }
                     return lines;
                   }() +
                   kSmallCounts + kChartHint },
    // A count of 1000 draws a bar in the viewer: no note.
    SummaryCase{ "AThousandDrawsABarInTheViewer",
                 { { "access.log",
                     [] {
                       std::string log;
                       for (int second = 0; second < 1000; ++second) {
                         log += HitAt(4 * 86400 + second);
                       }
                       return log;
                     }() } },
                 "true",
                 { "access.log" },
                 "0\n0\n0\n0\n1000\n",
                 "hits per day, written to Daily_pagehit_extracted.txt:\n" + kBeforeTheLogs +
                   "  2024-03-05  1000  until 00:16\n"
                   "logs: 1 file, 2024-03-05 00:00:00 to 2024-03-05 00:16:39\n"
                   "lines read: 1000\n"
                   "valid lines outside the five days: 0\n"
                   "blank lines skipped: 0\n"
                   "invalid lines: 0\n" +
                   kChartHint },
    // The last line logged in a leap second ends the span as it was logged.
    SummaryCase{ "ALeapSecondEndsTheSpan",
                 { { "access.log",
                     "10.0.0.1 - - [05/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n"
                     "10.0.0.1 - - [05/Mar/2024:23:59:60 +0000] \"GET / HTTP/1.1\" 200 5\n" } },
                 "true",
                 { "access.log" },
                 "0\n0\n0\n0\n2\n",
                 "hits per day, written to Daily_pagehit_extracted.txt:\n" + kBeforeTheLogs +
                   "  2024-03-05  2  from 10:00\n"
                   "logs: 1 file, 2024-03-05 10:00:00 to 2024-03-05 23:59:60\n"
                   "lines read: 2\n"
                   "valid lines outside the five days: 0\n"
                   "blank lines skipped: 0\n"
                   "invalid lines: 0\n" +
                   kSmallCounts + kChartHint },
    // What --pages leaves out on the day after the five is outside them.
    SummaryCase{ "TheDayAfterTheFiveIsOutsideThem",
                 { { "access.log",
                     HitAt(4 * 86400 + 36000) + HitAt(5 * 86400 + 36000, "/style.css") +
                       HitAt(5 * 86400 + 36001) } },
                 "true",
                 { "--pages", "--to", "2024-03-05", "access.log" },
                 "0\n0\n0\n0\n1\n",
                 "page views per day, written to Daily_pagehit_extracted.txt:\n" + kBeforeTheLogs +
                   "  2024-03-05  1  from 10:00\n"
                   "logs: 1 file, 2024-03-05 10:00:00 to 2024-03-06 10:00:01\n"
                   "lines read: 3\n"
                   "left out in the five days: not a page request 0, not a success 0, paths "
                   "for programs 0, static assets 0, downloads 0, crawlers and tools 0\n"
                   "valid lines outside the five days: 2\n"
                   "blank lines skipped: 0\n"
                   "invalid lines: 0\n" +
                   kSmallCounts + kChartHint }),
  [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// text with its four bytes at `at` set so that its CRC-32 is crc. A CRC is
// affine in the bits of its text, so the four bytes solve 32 equations in 32
// bits, by elimination over GF(2).
std::string WithCrc(std::string text, std::size_t at, std::uint32_t crc)
{
  const auto crcOf = [](const std::string& bytes) {
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  text.replace(at, 4, 4, '\0');
  const std::uint32_t zero = crcOf(text);
  std::array<std::uint32_t, 32> basis{};
  std::array<std::uint32_t, 32> bits{}; // which of the 32 bits make each basis vector
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    std::string flipped = text;
    flipped[at + bit / 8] = static_cast<char>(1 << (bit % 8));
    std::uint32_t vector = crcOf(flipped) ^ zero;
    std::uint32_t made = std::uint32_t{ 1 } << bit;
    for (int top = 31; top >= 0 && vector != 0; --top) {
      if ((vector >> top & 1) == 0) {
        continue;
      }
      if (basis.at(top) == 0) {
        basis.at(top) = vector;
        bits.at(top) = made;
        break;
      }
      vector ^= basis.at(top);
      made ^= bits.at(top);
    }
  }
  std::uint32_t wanted = crc ^ zero;
  std::uint32_t value = 0;
  for (int top = 31; top >= 0; --top) {
    if ((wanted >> top & 1) != 0) {
      wanted ^= basis.at(top);
      value ^= bits.at(top);
    }
  }
  for (std::size_t byte = 0; byte < 4; ++byte) {
    text[at + byte] = static_cast<char>(value >> (8 * byte) & 0xff);
  }
  return text;
}

// text (of less than 64 KiB) as a gzip stream whose one block is stored, not
// compressed: as long as text and 23 bytes, whatever text holds.
std::string StoredGzip(const std::string& text)
{
  const auto bytes = [](std::uint32_t value, int count) {
    std::string little;
    for (int byte = 0; byte < count; ++byte) {
      little += static_cast<char>(value >> (8 * byte) & 0xff);
    }
    return little;
  };
  const auto size = static_cast<std::uint32_t>(text.size());
  const std::uint32_t crc =
    crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The header without a name or a time, a final stored block, the trailer.
  return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01", 11) + bytes(size, 2) +
         bytes(~size, 2) + text + bytes(crc, 4) + bytes(size, 4);
}

// The per-day sum of two outputs of five counts.
std::string SumOfCounts(const std::string& a, const std::string& b)
{
  std::istringstream first(a);
  std::istringstream second(b);
  std::string sum;
  for (long long x = 0, y = 0; first >> x && second >> y;) {
    sum += std::to_string(x + y) + "\n";
  }
  return sum;
}

// A log given twice, by the same name or another, or once plain and once
// gzipped (of one member or several), or gzipped twice, is counted once, with
// a line that names both; so is a log whose bytes start another (an older
// copy of a log that grew). Logs that only look alike (the same length, even
// the same CRC-32, or gzipped to as many bytes) and empty logs are counted
// each, without a line.
TEST(ExtractDuplicates, TheSameLogIsCountedOnce)
{
  ScratchDir dir;
  const std::string log = TenDays(1, 5);
  dir.Write("access.log", log);
  dir.Write("longer.log", log + HitAt(4 * 86400 + 7 * 3600));
  std::string changed = log;
  changed[changed.rfind("GET /")] = 'P'; // the same length and first bytes
  dir.Write("changed.log", changed);
  // Of the same length and first bytes as stored too.
  dir.Write("access.stored.gz", StoredGzip(log));
  dir.Write("changed.stored.gz", StoredGzip(changed));
  // 3 March's lines moved to 13 March, and the CRC-32 mended in the first
  // line's client.
  std::string lookalike = log;
  for (auto at = lookalike.find("[03/Mar"); at != std::string::npos;
       at = lookalike.find("[03/Mar", at)) {
    lookalike[at + 1] = '1';
  }
  const auto crcOf = [](const std::string& text) {
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  };
  lookalike = WithCrc(lookalike, 0, crcOf(log));
  ASSERT_EQ(crcOf(lookalike), crcOf(log));
  ASSERT_EQ(lookalike.size(), log.size());
  dir.Write("lookalike.log", lookalike);
  dir.Write("empty.log", "");
  dir.Write("empty-too.log", "");
  const std::size_t half = log.size() / 2;
  ASSERT_TRUE(RunCommand("gzip -c access.log > access.log.gz && "
                         "head -c " +
                         std::to_string(half) + " access.log > first && tail -c +" +
                         std::to_string(half + 1) +
                         " access.log > rest && gzip first rest && "
                         "cat first.gz rest.gz > members.gz && "
                         "head -n 6 access.log | gzip > old.gz && ln access.log hard.log && "
                         "cp access.log.gz copy.gz"));
  ASSERT_GT(Contents(dir.Path() / "rest.gz").size(), 40U) << "the second member holds lines";
  struct DuplicateCase
  {
    std::vector<std::string> logs;
    const char* counts; // null: the sum of each log's counts alone
    const char* line;   // the summary's line about the log counted once, or null
    bool piped = false; // access.log piped to standard input
  };
  for (const auto& [logs, counts, line, piped] :
       { DuplicateCase{ { "access.log", "access.log.gz" },
                        "1\n2\n3\n4\n5\n",
                        "access.log.gz: the same log as access.log, counted once\n" },
         DuplicateCase{ { "access.log", "access.log" },
                        "1\n2\n3\n4\n5\n",
                        "access.log: the same log as access.log, counted once\n" },
         DuplicateCase{ { "access.log", "hard.log" },
                        "1\n2\n3\n4\n5\n",
                        "hard.log: the same log as access.log, counted once\n" },
         DuplicateCase{ { "access.log.gz", "./access.log.gz" },
                        "1\n2\n3\n4\n5\n",
                        "./access.log.gz: the same log as access.log.gz, counted once\n" },
         // A pipe named twice is one pipe: read once.
         DuplicateCase{ { "-", "-" },
                        "1\n2\n3\n4\n5\n",
                        "(standard input): the same log as (standard input), counted once\n",
                        true },
         DuplicateCase{ { "access.log.gz", "copy.gz" },
                        "1\n2\n3\n4\n5\n",
                        "copy.gz: the same log as access.log.gz, counted once\n" },
         DuplicateCase{ { "members.gz", "access.log.gz" },
                        "1\n2\n3\n4\n5\n",
                        "access.log.gz: the same log as members.gz, counted once\n" },
         DuplicateCase{ { "members.gz", "access.log" },
                        "1\n2\n3\n4\n5\n",
                        "access.log: the same log as members.gz, counted once\n" },
         DuplicateCase{ { "access.log", "longer.log" },
                        "1\n2\n3\n4\n6\n",
                        "access.log: the start of longer.log, counted once\n" },
         DuplicateCase{ { "old.gz", "access.log" },
                        "1\n2\n3\n4\n5\n",
                        "old.gz: the start of access.log, counted once\n" },
         DuplicateCase{ { "access.log", "changed.log" }, nullptr, nullptr },
         DuplicateCase{ { "access.log", "lookalike.log" }, nullptr, nullptr },
         DuplicateCase{ { "access.stored.gz", "changed.stored.gz" }, nullptr, nullptr },
         DuplicateCase{
           { "access.log", "empty.log", "empty-too.log" }, "1\n2\n3\n4\n5\n", nullptr } }) {
    std::vector<std::string> args = { "-o", "-", "--from", "2024-03-01" };
    args.insert(args.end(), logs.begin(), logs.end());
    const Result result =
      piped ? ExtractFromPipe(dir, args, dir.Path() / "access.log") : Extract(dir, args);
    ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
    if (counts == nullptr) {
      const Result first = Extract(dir, { "-q", "-o", "-", "--from", "2024-03-01", logs[0] });
      const Result second = Extract(dir, { "-q", "-o", "-", "--from", "2024-03-01", logs[1] });
      EXPECT_EQ(result.out, SumOfCounts(first.out, second.out)) << logs[1];
    } else {
      EXPECT_EQ(result.out, counts) << logs[1];
    }
    if (line == nullptr) {
      EXPECT_EQ(result.err.find("counted once"), std::string::npos) << result.err;
    } else {
      EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    }
  }
  // The record names the logs counted: the repeat is not one.
  ASSERT_EQ(Extract(dir, { "-q", "access.log", "access.log.gz" }).status, std::optional<int>(0));
  const std::string record = Contents(dir.Path() / "Daily_pagehit_extracted.json");
  EXPECT_NE(record.find("\"access.log\""), std::string::npos) << record;
  EXPECT_EQ(record.find("access.log.gz"), std::string::npos) << record;
}

// A log named many times gives a few lines of the summary, not one a name.
TEST(ExtractDuplicates, ManyRepeatsAreNamedAFewAndCounted)
{
  ScratchDir dir;
  dir.Write("access.log", TenDays(1, 5));
  std::vector<std::string> args = { "-o", "-" };
  args.insert(args.end(), 13, "access.log");
  const Result result = Extract(dir, args);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, "1\n2\n3\n4\n5\n");
  const std::string line = "access.log: the same log as access.log, counted once\n";
  std::size_t lines = 0;
  for (auto at = result.err.find(line); at != std::string::npos;
       at = result.err.find(line, at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 10U) << result.err;
  EXPECT_NE(result.err.find(line + "... and 2 more logs counted once with another\n"),
            std::string::npos)
    << result.err;
}

// A gzip member of more than 4 GiB, whose length the trailer and ISA-L give
// only modulo 4 GiB, is still the same log as its plain file. The log is a
// hole of NUL bytes (as copytruncate leaves) and one line: sparse on disk,
// and quickly compressed (ISA-L, level 1) and counted.
TEST(ExtractDuplicates, ALogOf4GiBAndMoreIsCountedOnceWhenAlsoGzipped)
{
  ScratchDir dir;
  std::string line = R"(1.2.3.4 - - [12/Oct/2000:10:00:00 +0000] "GET / HTTP/1.1" 200 5)"
                     "\n";
  constexpr std::uint64_t kHole = std::uint64_t{ 1 } << 32;
  const auto plain = dir.Path() / "access.log";
  dir.Write("access.log", "");
  std::filesystem::resize_file(plain, kHole);
  {
    std::ofstream(plain, std::ios::binary | std::ios::app) << line;
  }
  std::vector<std::uint8_t> level(ISAL_DEF_LVL1_DEFAULT);
  std::vector<std::uint8_t> zeros(std::size_t{ 1 } << 20);
  std::vector<std::uint8_t> out(std::size_t{ 1 } << 20);
  isal_zstream stream{};
  isal_deflate_init(&stream);
  stream.gzip_flag = IGZIP_GZIP;
  stream.level = 1;
  stream.level_buf = level.data();
  stream.level_buf_size = static_cast<std::uint32_t>(level.size());
  std::ofstream gzip(dir.Path() / "access.log.gz", std::ios::binary);
  for (std::uint64_t done = 0; stream.internal_state.state != ZSTATE_END;) {
    if (stream.avail_in == 0 && done < kHole + line.size()) {
      const bool hole = done < kHole;
      stream.next_in = hole ? zeros.data() : reinterpret_cast<std::uint8_t*>(line.data());
      stream.avail_in = static_cast<std::uint32_t>(hole ? zeros.size() : line.size());
      done += stream.avail_in;
      stream.end_of_stream = done == kHole + line.size();
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(isal_deflate(&stream), COMP_OK);
    gzip.write(reinterpret_cast<const char*>(out.data()),
               static_cast<std::streamsize>(out.size() - stream.avail_out));
  }
  gzip.close();

  const Result result = Extract(dir, { "-o", "-", "access.log", "access.log.gz" });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, "0\n0\n0\n0\n1\n");
  EXPECT_NE(result.err.find("access.log.gz: the same log as access.log, counted once\n"),
            std::string::npos)
    << result.err;
}

// A hit on 12 Oct 2000 of exactly length bytes, its line end (end) included.
std::string HitOfLength(std::size_t length, const std::string& end = "\n")
{
  const std::string front = R"(1.2.3.4 - - [12/Oct/2000:10:00:00 +0000] "GET /)";
  const std::string back = R"(" 200 5)" + end;
  return front + std::string(length - front.size() - back.size(), 'p') + back;
}

// A log whose lines start, end and break exactly on the boundaries of blocks
// of the given size and of the units of 16 blocks that threads take, with
// what it holds.
struct BoundaryLog
{
  std::string text;
  int hits = 0;
  int lines = 0;
  int blanks = 0;
  int invalid = 0;
};

BoundaryLog MakeBoundaryLog(std::size_t block)
{
  const std::size_t unit = 16 * block;
  BoundaryLog log;
  auto add = [&](const std::string& line, int& kind) {
    log.text += line;
    ++kind;
    ++log.lines;
  };
  // Adds a hit so that the next line starts at remainder modulo multiple.
  auto padTo = [&](std::size_t multiple, std::size_t remainder) {
    std::size_t length = (remainder + multiple - log.text.size() % multiple) % multiple;
    while (length < 60) {
      length += multiple;
    }
    add(HitOfLength(length), log.hits);
  };
  // A line starting on every block boundary of three units.
  for (std::size_t i = 0; i < 48; ++i) {
    add(i % 7 == 3 ? "not a log line" + std::string(block - 15, ' ') + "\n" : HitOfLength(block),
        i % 7 == 3 ? log.invalid : log.hits);
  }
  // Blank and invalid lines at a unit's start.
  add("\n", log.blanks);
  add(" \t \n", log.blanks);
  padTo(unit, 0);
  add("bad\n", log.invalid);
  // A CRLF split across a block's and across a unit's boundary.
  padTo(block, 0);
  add(HitOfLength(block + 1, "\r\n"), log.hits);
  padTo(unit, unit + 1 - (3 * block + 7));
  add(HitOfLength(3 * block + 7, "\r\n"), log.hits);
  // Lines over many blocks and over units, one starting a block's last byte.
  padTo(block, block - 1);
  add(HitOfLength(20 * block + 7), log.hits);
  add(HitOfLength(3 * unit + 11), log.hits);
  // A run of NUL bytes before a line is skipped, over a unit's boundary and
  // over several units; a line of only NULs is blank.
  padTo(unit, unit - 100);
  add(std::string(300, '\0') + HitOfLength(block), log.hits);
  add(std::string(5 * unit, '\0') + HitOfLength(2 * block), log.hits);
  padTo(unit, unit - 10);
  add(std::string(10, '\0') + "\n", log.blanks);
  // A line of the longest length, and one byte more.
  add(HitOfLength(kMaxLineLength + 1), log.hits);
  add(std::string(kMaxLineLength + 1, 'x') + "\n", log.invalid);
  add("x" + std::string(3 * unit, '\0') + "\n", log.invalid);
  // The last line has no line feed.
  padTo(unit, unit - 40);
  add(HitOfLength(block + 40, ""), log.hits);
  return log;
}

// What a log's tally holds, to compare: its hits per day, its kinds of lines
// and its first invalid lines.
std::string Describe(const LogTally& tally)
{
  std::map<Day, std::uint64_t> hits;
  for (const DayTally& day : tally.days) {
    hits[day.day] = day.lines[0];
  }
  std::ostringstream text;
  for (const auto& [day, count] : hits) {
    text << FormatDay(day) << ' ' << count << '\n';
  }
  text << "lines " << tally.lines << ", blank " << tally.blanks << ", invalid " << tally.invalid
       << '\n';
  for (const InvalidLine& line : tally.firstInvalid) {
    text << line.line << " at " << line.offset << ": " << Expected(line.fault) << ' ' << line.found
         << '\n';
  }
  return text.str();
}

// What text counts to read three ways, each alone: from a file, through a
// pipe (a FIFO that a thread of the test feeds) and gzip-compressed.
std::vector<LogCount> CountThreeWays(const ScratchDir& dir,
                                     const std::string& text,
                                     const CountOptions& options)
{
  dir.Write("ways.log", text);
  EXPECT_TRUE(RunCommand("gzip -c ways.log > ways.log.gz"));
  std::vector<LogCount> counts = CountLogs({ "ways.log" }, options);
  EXPECT_EQ(mkfifo("pipe", 0600), 0);
  std::thread writer([&] { dir.Write("pipe", text); });
  counts.push_back(CountLogs({ "pipe" }, options).at(0));
  writer.join();
  std::filesystem::remove("pipe");
  counts.push_back(CountLogs({ "ways.log.gz" }, options).at(0));
  return counts;
}

// Every block size, thread count and way of reading gives the same counts and
// invalid lines as the default block size, and those are right.
TEST(ExtractBlocks, LinesOnBlockBoundariesCountAsWithTheDefaultBlockSize)
{
  ScratchDir dir;
  for (const std::size_t block : { 64, 100 }) {
    const BoundaryLog log = MakeBoundaryLog(block);
    dir.Write("access.log", log.text);
    const std::vector<LogCount> reference = CountLogs({ "access.log" }, CountOptions());
    ASSERT_EQ(reference.size(), 1U);
    const LogTally& tally = reference[0].tally;
    ASSERT_EQ(tally.days.size(), 1U);
    EXPECT_EQ(tally.days[0].day, DayFromCivil(2000, 10, 12));
    EXPECT_EQ(tally.days[0].lines[0], std::uint64_t(log.hits));
    EXPECT_EQ(tally.lines, std::uint64_t(log.lines));
    EXPECT_EQ(tally.blanks, std::uint64_t(log.blanks));
    EXPECT_EQ(tally.invalid, std::uint64_t(log.invalid));
    EXPECT_TRUE(std::any_of(
      tally.firstInvalid.begin(), tally.firstInvalid.end(), [](const InvalidLine& line) {
        return line.fault == LineFault::TooLong;
      }));

    for (const unsigned threads : { 1U, 4U }) {
      CountOptions options;
      options.threads = threads;
      options.blockSize = block;
      for (const LogCount& way : CountThreeWays(dir, log.text, options)) {
        EXPECT_EQ(Describe(way.tally), Describe(tally))
          << way.name << ", block size " << block << ", " << threads << " threads";
      }
    }
  }
}

struct CutCase
{
  const char* name;
  std::uint64_t at; // the read that reaches this offset (or the last byte) cuts the log
  bool before;      // before it reads, and as long again after
};

void PrintTo(const CutCase& c, std::ostream* out)
{
  *out << c.name;
}

class ExtractCut : public testing::TestWithParam<CutCase>
{};

// A log that becomes shorter while it is read (logrotate's copytruncate
// empties a live log) would give partial counts: a read that ends before the
// size the log had at first fails, also when the log has grown as long again
// by the end, and so does a size at the end below the bytes read.
TEST_P(ExtractCut, ALogCutShortWhileItIsReadFails)
{
  ScratchDir dir;
  // Less than one unit of 16 blocks: the last read is the last of all.
  std::string text;
  while (text.size() + 100 < (1U << 20)) {
    text += HitOfLength(100);
  }
  dir.Write("access.log", text);
  const std::string path = (dir.Path() / "access.log").string();
  CutLogWhenRead(path.c_str(),
                 static_cast<long long>(std::min<std::uint64_t>(GetParam().at, text.size() - 1)),
                 static_cast<long long>(text.size() / 10),
                 GetParam().before ? 1 : 0);
  CountOptions options;
  options.threads = 1; // the reads in order
  try {
    CountLogs({ "access.log" }, options);
    ADD_FAILURE() << "counted a log cut short";
  } catch (const InputError& error) {
    // Where the read that came short ended, or the size at the end; and the
    // size at first.
    const std::string size = std::to_string(text.size());
    const std::string what = error.what();
    const std::string start = "'access.log': became shorter while it was read: ";
    const std::string end = ", so its counts would lack lines";
    ASSERT_GT(what.size(), start.size() + end.size()) << what;
    ASSERT_EQ(what.substr(0, start.size()), start) << what;
    ASSERT_EQ(what.substr(what.size() - end.size()), end) << what;
    const std::string how = what.substr(start.size(), what.size() - start.size() - end.size());
    if (GetParam().before) {
      const std::string at = "a read ended at byte ";
      const std::size_t comma = how.find(',');
      ASSERT_EQ(how.substr(0, at.size()), at) << what;
      ASSERT_NE(comma, std::string::npos) << what;
      EXPECT_EQ(how.substr(comma), ", before the " + size + " bytes it had at first") << what;
      const std::string byte = how.substr(at.size(), comma - at.size());
      ASSERT_TRUE(!byte.empty() && byte.find_first_not_of("0123456789") == std::string::npos)
        << what;
      EXPECT_LT(std::stoull(byte), text.size()) << what;
    } else {
      EXPECT_EQ(how, std::to_string(text.size() / 10) + " bytes at the end, " + size + " at first");
    }
  }
  EXPECT_FALSE(LogCutWaits()) << "the log was not cut";
}

INSTANTIATE_TEST_SUITE_P(Cuts,
                         ExtractCut,
                         testing::Values(CutCase{ "BeforeAReadInTheMiddle", 1U << 19, true },
                                         CutCase{ "AfterTheLastRead", ~std::uint64_t{ 0 }, false }),
                         [](const testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

// The kernel's own files say 4096 bytes and hold a few, as a log cut short
// does: pagehit-extract fails in one line and keeps the data file.
TEST(ExtractCutShort, FailsAndKeepsTheDataFile)
{
  const std::filesystem::path file = "/sys/devices/system/cpu/online";
  struct stat info = {};
  if (stat(file.c_str(), &info) != 0 || info.st_size != 4096) {
    GTEST_SKIP() << "no file that holds less than its size says";
  }
  ScratchDir dir;
  dir.Write(kPageHitFileName, "1\n2\n3\n4\n5\n");
  const Result result = Extract(dir, { file.string() });
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("became shorter while it was read: a read ended at byte "),
            std::string::npos)
    << result.err;
  EXPECT_EQ(Contents(dir.Path() / kPageHitFileName), "1\n2\n3\n4\n5\n");
}

// Lines of a few bytes and blank lines in a row, many to a block and on
// every boundary of small blocks, each count as one line, read from a file,
// a pipe and gzip.
TEST(ExtractBlocks, ShortAndBlankLinesInARowCountOneEach)
{
  ScratchDir dir;
  const std::string hit = HitOfLength(80);
  std::string text = hit + std::string(7, '\n') + hit;
  for (std::size_t run = 1; run <= 9; ++run) {
    text += std::string(run, '\n') + "x\n" + std::string(run, ' ') + "\r\n" + hit;
  }
  for (const std::size_t block : { 1, 2, 3, 5, 64, 65536 }) {
    for (const unsigned threads : { 1U, 4U }) {
      CountOptions options;
      options.blockSize = block;
      options.threads = threads;
      for (const LogCount& log : CountThreeWays(dir, text + "x", options)) {
        const std::string what =
          log.name + ", block size " + std::to_string(block) + ", " + std::to_string(threads);
        ASSERT_EQ(log.tally.days.size(), 1U) << what;
        EXPECT_EQ(log.tally.days[0].lines[0], 11U) << what;
        EXPECT_EQ(log.tally.blanks, 7U + 45U + 9U) << what;
        EXPECT_EQ(log.tally.invalid, 10U) << what;
        EXPECT_EQ(log.tally.lines, 11U + 7U + 45U + 9U + 10U) << what;
        ASSERT_EQ(log.tally.firstInvalid.size(), 10U) << what;
        // The first "x" follows the first two hits, 7 blank lines and one more.
        EXPECT_EQ(log.tally.firstInvalid[0].line, 11U) << what;
      }
    }
  }
}

// The threads of pagehit-extract run with args under taskset on cpus, counted
// while its log, a FIFO, waits for a writer (when every thread has started
// and waits on the one that opens it); -1 where it did not run so.
int ThreadsWhileWaiting(const ScratchDir& dir, const std::string& cpus, const std::string& args)
{
  const std::optional<std::string> threads = RunCommand(
    "cd " + Quoted(dir.Path().string()) + " && rm -f log && mkfifo log && taskset -c " + cpus +
    " " + Quoted(kExtract.string()) + " -q -o counts.txt " + args +
    " log & pid=$!; "
    // The count once it stays the same for half a second.
    "last=0; same=0; while [ $same -lt 5 ]; do sleep 0.1; "
    "now=$(ls /proc/$pid/task | wc -l); [ $now = $last ] && same=$((same + 1)) || same=0; "
    "last=$now; done; "
    "echo \"$last\"; echo \"10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] \\\"GET / HTTP/1.1\\\" "
    "200 5\" > log; wait $pid");
  return threads ? std::stoi(*threads) : -1;
}

// By default as many threads count as the CPUs the process may run on: as
// many as taskset allows, one of them as with -j 1. (Compared with -j, not
// counted: a sanitizer's runtime starts a thread of its own beside others.)
TEST(ExtractThreads, AreAsManyAsTheCpusThisProcessMayUse)
{
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<std::string> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 3; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      cpus.push_back(std::to_string(cpu));
    }
  }
  if (cpus.size() < 3) {
    GTEST_SKIP() << "fewer than 3 CPUs to run on";
  }
  ScratchDir dir;
  const std::string three = cpus[0] + "," + cpus[1] + "," + cpus[2];
  const int oneThread = ThreadsWhileWaiting(dir, three, "-j 1");
  const int threeThreads = ThreadsWhileWaiting(dir, three, "-j 3");
  ASSERT_GT(oneThread, 0);
  ASSERT_GT(threeThreads, oneThread);
  EXPECT_EQ(ThreadsWhileWaiting(dir, cpus[0], ""), oneThread);
  EXPECT_EQ(ThreadsWhileWaiting(dir, three, ""), threeThreads);
}

// Several gzip members one after another count as one stream; zero bytes
// after the last are padding; anything else there, another member too, is an
// error.
TEST(ExtractGzip, CountsEveryMemberAndIgnoresZeroPadding)
{
  ScratchDir dir;
  dir.Write("first.log", HitOfLength(80) + HitOfLength(90));
  dir.Write("second.log", HitOfLength(100));
  ASSERT_TRUE(RunCommand("gzip -c first.log > first.gz && gzip -c second.log > second.gz && "
                         "cat first.gz second.gz > members.gz && "
                         "cat members.gz > padded.gz && head -c 1000 /dev/zero >> padded.gz && "
                         "cat members.gz > junk.gz && printf 'junk' >> junk.gz && "
                         "cat padded.gz > padded-junk.gz && printf 'j' >> padded-junk.gz && "
                         "cat padded.gz members.gz > padded-member.gz"));
  struct GzipCase
  {
    const char* file;
    const char* counts;
    const char* error;
  };
  for (const auto& [file, counts, error] :
       { GzipCase{ "members.gz", "3\n0\n0\n0\n0\n", "" },
         GzipCase{ "padded.gz", "3\n0\n0\n0\n0\n", "" },
         GzipCase{ "junk.gz", "", "corrupt gzip stream" },
         GzipCase{ "padded-junk.gz", "", "corrupt gzip stream" },
         // Nothing but padding may follow padding, as gzip itself takes it.
         GzipCase{ "padded-member.gz", "", "corrupt gzip stream" } }) {
    const std::vector<std::string> args = { "-q", "-o", "-", "--from", "2000-10-12" };
    std::vector<std::string> named = args;
    named.emplace_back(file);
    for (const Result& result :
         { Extract(dir, named), ExtractFromPipe(dir, args, dir.Path() / file) }) {
      EXPECT_EQ(result.out, counts) << file;
      if (*error == '\0') {
        EXPECT_EQ(result.status, std::optional<int>(0)) << file << ": " << result.err;
      } else {
        EXPECT_EQ(result.status, std::optional<int>(1)) << file;
        EXPECT_NE(result.err.find(error), std::string::npos) << file << ": " << result.err;
      }
    }
  }
  const Result named = Extract(dir, { "-q", "-o", "-", "junk.gz" });
  EXPECT_EQ(named.err, "pagehit-extract: 'junk.gz': corrupt gzip stream\n");
}

// Memory stays small however long a line and however long a run of NUL bytes
// before one (the hole that logrotate's copytruncate leaves), from a file and
// through a pipe.
TEST(ExtractMemory, StaysSmallOnLongLinesAndHoles)
{
  ScratchDir dir;
  const std::string line = HitOfLength(100);
  dir.Write("long.log", std::string(96 << 20, 'x') + "\n" + line);
  ASSERT_TRUE(RunCommand("truncate -s 256M hole.log"));
  std::ofstream(dir.Path() / "hole.log", std::ios::app) << line;
  constexpr long kMaxMemoryKb = 64 << 10;
  for (const auto& [log, invalid] : { std::pair{ "long.log", 1 }, std::pair{ "hole.log", 0 } }) {
    const std::vector<std::string> args = { "-o", "-", "--from", "2000-10-12" };
    std::vector<std::string> named = args;
    named.emplace_back(log);
    for (const Result& result :
         { Extract(dir, named), ExtractFromPipe(dir, args, dir.Path() / log) }) {
      ASSERT_EQ(result.status, std::optional<int>(0)) << log << ": " << result.err;
      EXPECT_EQ(result.out, "1\n0\n0\n0\n0\n") << log;
      EXPECT_EQ(SummaryValue(result.err, "lines read"), 1 + invalid) << log;
      EXPECT_EQ(SummaryValue(result.err, "invalid lines"), invalid) << log;
      if (!kSanitized) {
        EXPECT_LT(result.peakMemoryKb, kMaxMemoryKb) << log;
      }
    }
  }
}

// Standard input open on a regular file is read from where it stands, and
// left at its end, as a pipe is.
TEST(Extract, ReadsStandardInputFromItsPosition)
{
  ScratchDir dir;
  dir.Write("three.log", HitOfLength(80) + HitOfLength(80) + HitOfLength(80));
  const Result result = ExtractInShell(
    dir, "read -r first; ", { "-q", "-o", "-", "-" }, dir.Path() / "three.log", "; cat");
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, "0\n0\n0\n0\n2\n");
}

// Threads that cannot be started (here: too little address space for 256
// stacks) leave the work to those that could; the counts stay the same.
TEST(Extract, RunsOnFewerThreadsWhenNoMoreCanStart)
{
  if (kSanitized) {
    GTEST_SKIP() << "a memory limit stops the sanitizers before the program starts";
  }
  ScratchDir dir;
  ASSERT_TRUE(RunCommand(kMakeLog.string() + " 4000000 5 > access.log"));
  const Result reference = Extract(dir, { "-q", "-j", "1", "-o", "-", "access.log" });
  ASSERT_EQ(reference.status, std::optional<int>(0)) << reference.err;
  for (const char* before :
       { "ulimit -v 200000; exec", "ulimit -v 200000; cat access.log | exec" }) {
    const std::vector<std::string> file = { "-q", "-j", "256", "-o", "-", "access.log" };
    const std::vector<std::string> pipe = { "-q", "-j", "256", "-o", "-" };
    const Result result = ExtractInShell(
      dir, before, std::string(before).find("cat") == std::string::npos ? file : pipe);
    EXPECT_EQ(result.status, std::optional<int>(0)) << before << ": " << result.err;
    EXPECT_EQ(result.out, reference.out) << before;
  }
}

TEST(Extract, DoubleDashEndsTheOptions)
{
  ScratchDir dir;
  dir.Write("-x", TrickyLog());
  const Result result = Extract(dir, { "-q", "-o", "-", "--", "-x" });
  EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.out, "2\n2\n2\n2\n1\n");
}

} // namespace
