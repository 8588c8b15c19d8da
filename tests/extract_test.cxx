// pagehit-extract: daily counts from access logs, from the tricky shapes of a
// log line to whole generated logs checked against GoAccess.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "image_diff.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

const std::filesystem::path kExtract = PAGEHIT_EXTRACT;
const std::filesystem::path kMakeLog = PAGEHIT_MAKE_ACCESS_LOG;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

using Result = ChildProcess::Outcome;

Result Extract(const ScratchDir& dir,
               const std::vector<std::string>& args,
               const std::filesystem::path& input = "/dev/null")
{
  return ChildProcess(kExtract, args, dir.Path(), input).Finish(120s);
}

// The same, with the input file coming through a pipe, as from another program.
Result ExtractFromPipe(const ScratchDir& dir,
                       const std::vector<std::string>& args,
                       const std::filesystem::path& input)
{
  std::string command = "cat '" + input.string() + "' | exec '" + kExtract.string() + "'";
  for (const auto& arg : args) {
    command += " '" + arg + "'";
  }
  return ChildProcess("/bin/sh", { "-c", command }, dir.Path()).Finish(120s);
}

std::string Contents(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return { std::istreambuf_iterator<char>(file), {} };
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
  EXPECT_EQ(SummaryValue(result.err, "hits outside the window"), GetParam().outside);
}

INSTANTIATE_TEST_SUITE_P(
  Options,
  ExtractTricky,
  testing::Values(Case{ "LocalDates", {}, "2\n2\n2\n2\n1\n", 0 },
                  Case{ "PagesOnly", { "--pages" }, "1\n2\n1\n2\n1\n", 0 },
                  Case{ "UtcDates", { "--utc" }, "2\n2\n2\n2\n0\n", 1 },
                  Case{ "UtcPagesOnly", { "--utc", "--pages" }, "1\n2\n1\n2\n0\n", 1 },
                  Case{ "FromADate", { "--from", "2000-10-12" }, "2\n2\n1\n0\n0\n", 4 },
                  Case{ "FromBeforeTheLog", { "--from", "2000-10-01" }, "0\n0\n0\n0\n0\n", 9 }),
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
  const Result result = Extract(dir, { "-o", "-", "access.log" });
  EXPECT_NE(result.err.find("access.log:11: timestamp has no English month name"),
            std::string::npos)
    << result.err;
  EXPECT_NE(result.err.find("access.log:17: fields missing before the timestamp"),
            std::string::npos)
    << result.err;
}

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

TEST(ExtractThenChart, TheChartShowsTheExtractedCounts)
{
  ScratchDir extracted;
  const auto log = extracted.Path() / "access.log";
  ASSERT_TRUE(RunCommand(kMakeLog.string() + " 3000000 5 > " + log.string()));
  ASSERT_EQ(Extract(extracted, { "--quiet", log.string() }).status, std::optional<int>(0));

  // The same counts found by hand: every generated line is valid.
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
  EXPECT_EQ(Contents(extracted.Path() / kPageHitFileName), counts);

  ScratchDir byHand;
  byHand.Write(kPageHitFileName, counts);
  for (const ScratchDir* dir : { &extracted, &byHand }) {
    ChildProcess snapshot(kSnapshot, { "chart.png" }, dir->Path());
    ASSERT_EQ(snapshot.Wait(60s), std::optional<int>(0)) << snapshot.Stderr();
  }
  EXPECT_TRUE(SamePicture(extracted.Path() / "chart.png", byHand.Path() / "chart.png", 0, 0.0));
}

TEST(ExtractThenChart, TheSummaryEndsWithTheCommandThatChartsTheDaysWithTheirDates)
{
  ScratchDir dir;
  const auto log = dir.Path() / "access.log";
  ASSERT_TRUE(RunCommand(kMakeLog.string() + " 300000 5 > " + log.string()));
  const Result result = Extract(dir, { log.string() });
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;

  const std::string lastLine = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
  const std::string command = "pagehit-snapshot --first-day 2025-03-01 chart.html\n";
  ASSERT_GE(lastLine.size(), command.size()) << result.err;
  ASSERT_EQ(lastLine.substr(lastLine.size() - command.size()), command) << result.err;

  ChildProcess snapshot(kSnapshot, { "--first-day", "2025-03-01", "chart.html" }, dir.Path());
  ASSERT_EQ(snapshot.Wait(60s), std::optional<int>(0)) << snapshot.Stderr();
  const std::string page = Contents(dir.Path() / "chart.html");
  std::istringstream counts(Contents(dir.Path() / kPageHitFileName));
  for (int day = 1; day <= 5; ++day) {
    std::string count;
    std::getline(counts, count);
    const std::string row =
      "<th scope=\"row\">March " + std::to_string(day) + ", 2025</th><td>" + count + "</td>";
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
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
    UsageCase{ "NoValidLine", { "junk.log" }, "no valid log line" }),
  [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(Extract, WritesThroughALink)
{
  ScratchDir dir;
  dir.Write("access.log", TrickyLog());
  dir.Write("counts.txt", "old\n");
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

TEST(Extract, NoValidLineWithAGivenFirstDayWritesZeros)
{
  ScratchDir dir;
  dir.Write("junk.log", "not a log line\n");
  const Result result = Extract(dir, { "--quiet", "--from", "2024-02-28", "junk.log" });
  EXPECT_EQ(result.status, std::optional<int>(0));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Contents(dir.Path() / kPageHitFileName), "0\n0\n0\n0\n0\n");
}

} // namespace
