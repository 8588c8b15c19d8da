// pagehit-extract: the viewer's data file, five daily hit counts, from web
// server access logs.
#include "chart/page_hit_file.h"
#include "common/command_line.h"
#include "common/guarded_main.h"
#include "common/quoted.h"
#include "common/replace_file.h"
#include "extract/log_counter.h"
#include "extract/log_input.h"
#include "extract/summary.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kMaxThreads = 256;
constexpr unsigned kMostTopPaths = 1000;
constexpr const char* kUsage =
  "usage: pagehit-extract [OPTIONS] [LOG ...]\n"
  "Counts the hits per day in access logs (Common or Combined Log Format, plain\n"
  "or gzip-compressed; no LOG or '-' reads standard input) and writes the counts\n"
  "of five consecutive days, one per line, to Daily_pagehit_extracted.txt.\n"
  "\n"
  "  --from YYYY-MM-DD  first of the five days (default: the five that end on the\n"
  "                     last day of the logs)\n"
  "  --to YYYY-MM-DD    last of the five days\n"
  "  --pages            count page views only: successful GETs and POSTs of pages\n"
  "                     by people, not assets, downloads, errors, crawlers or tools\n"
  "  --site NAME        count only the lines of site NAME (host or host:port) of a\n"
  "                     virtual-host log; repeatable\n"
  "  --exclude-path PREFIX\n"
  "                     leave out the lines whose path starts with PREFIX; repeatable\n"
  "  --exclude-agent WORD\n"
  "                     leave out the lines whose agent holds WORD, in any case;\n"
  "                     repeatable\n"
  "  --top N            list the N paths counted most in the five days\n"
  "  --utc              date each hit in UTC instead of the server's local time\n"
  "  -o FILE            write to FILE instead ('-' for standard output)\n"
  "  -j N               worker threads (default: one per CPU it may run on)\n"
  "  -q, --quiet        print errors only\n"
  "  --help             print this help\n"
  "  --version          print the version\n"
  "  --                 end of options: what follows are logs\n";

struct Options
{
  CountOptions count;
  std::size_t topPaths = 0;
  std::optional<Day> from;
  std::optional<Day> to;
  std::string output = kPageHitFileName;
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> logs;
};

Day ParseDay(const char* option, const char* text)
{
  Day day = 0;
  if (!ParseIsoDate(text, day)) {
    throw UsageError(std::string("bad ") + option + " " + Quoted(text) +
                     ": expected a date YYYY-MM-DD");
  }
  return day;
}

unsigned ParseNumber(const char* option, std::string_view text, unsigned most)
{
  unsigned number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < 1 || number > most) {
    throw UsageError(std::string("bad ") + option + " " + Quoted(text) + ": expected 1 to " +
                     std::to_string(most));
  }
  return number;
}

// A value of --site, --exclude-path or --exclude-agent: some text, without
// a space or a quote, which no field of a line holds; a path starts with '/'.
std::string ParseWord(const char* option, std::string_view text, bool path = false)
{
  if (text.empty() || text.find_first_of(" \"") != std::string_view::npos ||
      (path && text[0] != '/')) {
    throw UsageError(std::string("bad ") + option + " " + Quoted(text) + ": expected " +
                     (path ? "a path that starts with /" : "a word without spaces or quotes"));
  }
  return std::string(text);
}

Options ParseArguments(int argc, char** argv)
{
  Options options;
  options.count.threads = std::min(UsableCpus(), kMaxThreads);
  CountRules& rules = options.count.parse.rules;
  constexpr const char* kValue = "a value (see --help)";
  options.logs = ParseCommandLine(
    argc,
    argv,
    {
      { "from", 0, kValue, [&](const char* value) { options.from = ParseDay("--from", value); } },
      { "to", 0, kValue, [&](const char* value) { options.to = ParseDay("--to", value); } },
      { "pages", 0, nullptr, [&](const char*) { rules.pages = true; } },
      { "site",
        0,
        kValue,
        [&](const char* value) { rules.sites.push_back(ParseWord("--site", value)); } },
      { "exclude-path",
        0,
        kValue,
        [&](const char* value) {
          rules.excludedPaths.push_back(ParseWord("--exclude-path", value, true));
        } },
      { "exclude-agent",
        0,
        kValue,
        [&](const char* value) {
          rules.excludedAgents.push_back(ParseWord("--exclude-agent", value));
        } },
      { "top",
        0,
        kValue,
        [&](const char* value) { options.topPaths = ParseNumber("--top", value, kMostTopPaths); } },
      { "utc", 0, nullptr, [&](const char*) { options.count.parse.utc = true; } },
      { nullptr,
        'o',
        kValue,
        [&](const char* value) {
          if (*value == '\0') {
            throw UsageError("bad -o '': expected a file name, or - for standard output");
          }
          options.output = value;
        } },
      { nullptr,
        'j',
        kValue,
        [&](const char* value) { options.count.threads = ParseNumber("-j", value, kMaxThreads); } },
      { "quiet", 'q', nullptr, [&](const char*) { options.quiet = true; } },
      { "help", 'h', nullptr, [&](const char*) { options.help = true; } },
      { "version", 0, nullptr, [&](const char*) { options.version = true; } },
    });
  if (rules.excludedPaths.size() + rules.excludedAgents.size() > kMaxExcludes) {
    throw UsageError("at most " + std::to_string(kMaxExcludes) +
                     " --exclude-path and --exclude-agent in all");
  }
  if (options.logs.empty()) {
    options.logs.emplace_back("-"); // standard input
  }
  return options;
}

// Refuses, before a log is read, an output that the counts must not replace:
// one of the logs (the file itself, by any name), or an existing file that is
// not a data file.
void CheckOutput(const Options& options)
{
  const std::string shown =
    options.output == "-" ? std::string("standard output") : Quoted(options.output);
  struct stat output = {};
  if ((options.output == "-" ? fstat(STDOUT_FILENO, &output)
                             : stat(options.output.c_str(), &output)) == 0 &&
      S_ISREG(output.st_mode)) {
    for (const std::string& log : options.logs) {
      struct stat input = {};
      if ((log == "-" ? fstat(STDIN_FILENO, &input) : stat(log.c_str(), &input)) == 0 &&
          input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
        throw UsageError((options.output == "-" ? shown : "the output " + shown) + " is the log " +
                         Quoted(log) +
                         ": a log is never written over (name the data file with -o)");
      }
    }
  }
  if (options.output == "-") {
    return;
  }
  const ReplaceTarget target = FindReplaceTarget(options.output);
  if (target.how == Replacement::kReplaces) {
    if (const std::string problem = DataFileProblem(target.file); !problem.empty()) {
      throw UsageError(shown + " " + problem + ", so it is no data file to write over");
    }
  }
}

// Replaces the record beside the data file, or says why not in one warning.
// Only a count record, or nothing, is replaced. Where the record cannot be
// written, an old one is removed, as its dates are not of these counts, or
// else said to be stale.
bool WriteRecord(const Written& written)
{
  const std::filesystem::path path = CountRecordPath(written.output);
  std::string warning;
  std::string problem;
  const std::optional<CountRecord> old = ReadCountRecord(path, problem);
  if (!problem.empty()) {
    warning = Quoted(path.string()) + " is not a count record (it " + problem +
              ") and is left as it is; the counts are written without their dates";
  } else if (std::string error; !ReplaceFile(path, CountRecordText(written.record), error)) {
    std::error_code ignored;
    const bool stale = old && !std::filesystem::remove(path, ignored);
    warning = error + "; the counts are written without their dates" +
              (stale ? ", beside the old record of other counts" : "");
  } else {
    return true;
  }
  std::cerr << "pagehit-extract: warning: " << warning << '\n';
  return false;
}

// The counts are written whole, each file replaced, the data file first: a
// failure to write it leaves it and its record as they were. A record that
// cannot be written does not undo the counts. The two are replaced under
// their lock, so that a reader that takes it sees both of one run.
int WriteCounts(Written& written)
{
  const std::string text = PageHitFileText(written.record.counts);
  if (written.output == "-") {
    if (WasClosed(STDOUT_FILENO)) {
      return Fail("cannot write to standard output: " + std::string(std::strerror(EBADF)));
    }
    std::cout << text << std::flush;
    return std::cout ? 0 : Fail("cannot write to standard output");
  }
  std::optional<CountPairLock> lock;
  if (written.recordBeside) {
    lock.emplace(written.output, CountPairLock::Use::kWrite);
  }
  std::string error;
  if (!ReplaceFile(written.output, text, error)) {
    return Fail(error);
  }
  if (written.recordBeside) {
    written.recordBeside = WriteRecord(written);
  }
  return 0;
}

// Whether the output is a file the record can go beside: not standard
// output, nor a device, a pipe or an open descriptor (/dev/stdout) that the
// counts are written into.
bool RecordGoesBeside(const std::string& output)
{
  return output != "-" && FindReplaceTarget(output).how != Replacement::kWritesInto;
}

// The valid lines of the logs, counted or left out, on the days from first.
std::uint64_t ValidLinesIn(const LogTally& all, Day first)
{
  std::uint64_t lines = 0;
  for (const DayTally& day : all.days) {
    if (day.day >= first && day.day < first + Day{ kDayCount }) {
      lines += day.Valid();
    }
  }
  return lines;
}

// The date of the day the counts are made, in the time they are counted in.
Day Today(bool utc)
{
  const std::time_t now = std::time(nullptr);
  std::tm date{};
  if (utc) {
    gmtime_r(&now, &date);
  } else {
    localtime_r(&now, &date);
  }
  return DayFromCivil(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
}

int Run(int argc, char** argv)
{
  const Options options = ParseArguments(argc, argv);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "pagehit-extract " PAGEHIT_VERSION "\n";
    return 0;
  }

  if (options.from && options.to) {
    return Fail("--from and --to each name the five days: give one of them");
  }
  CheckOutput(options);
  CountOptions count = options.count;
  if (options.topPaths > 0) {
    count.parse.paths = true;
    // Where the five days are known, the paths of those alone.
    if (options.from || options.to) {
      count.parse.pathsFrom = options.from.value_or(*options.to - Day{ kDayCount - 1 });
    }
  }
  std::vector<LogCount> logs;
  try {
    logs = CountLogs(options.logs, count);
  } catch (const InputError& error) {
    return Fail(error.what());
  }
  const LogTally all = SumOfLogs(logs);
  if (!all.AnyValid() && all.invalid > 0) {
    return Fail("no valid line in the logs (" + std::to_string(all.invalid) +
                (all.invalid == 1 ? " line" : " lines") + "); first: " + FirstInvalidLine(logs));
  }
  // The five days: as asked, else those that end with the last day the logs
  // hold a valid line on, else those that end today.
  Written written;
  CountRecord& record = written.record;
  const std::optional<LogSpan> span = all.Span();
  const Day last = span ? span->last.day : Today(count.parse.utc);
  record.firstDay = options.from.value_or(options.to.value_or(last) - Day{ kDayCount - 1 });
  const Day lastDay = record.firstDay + Day{ kDayCount - 1 };
  if (lastDay > kLastNamedDay) {
    return Fail("the five days from " + FormatDay(record.firstDay) + " run past " +
                FormatDay(kLastNamedDay) + ", the last day a date YYYY-MM-DD can name");
  }
  if (record.firstDay < kFirstNamedDay) {
    return Fail("the five days to " + FormatDay(lastDay) + " start before " +
                FormatDay(kFirstNamedDay) + ", the first day a date YYYY-MM-DD can name");
  }
  // Days asked for that the logs hold nothing of: as a cron job's logs that
  // stopped, which must not look like a quiet good run.
  if (span && ValidLinesIn(all, record.firstDay) == 0) {
    return Fail("no valid line in the five days " + FormatDay(record.firstDay) + " to " +
                FormatDay(lastDay) + ": the logs span " + SpanText(*span, count.parse.utc));
  }
  for (std::size_t i = 0; i < kDayCount; ++i) {
    const DayTally* day = all.Find(record.firstDay + static_cast<Day>(i));
    record.counts[i] =
      day == nullptr ? 0 : day->lines[static_cast<std::size_t>(LineVerdict::Counted)];
  }
  record.pages = count.parse.rules.pages;
  record.sites = count.parse.rules.sites;
  record.utc = count.parse.utc;
  // The logs counted: one that repeats another is not.
  for (const LogCount& log : logs) {
    if (!log.sameAs) {
      record.logs.push_back(log.name);
    }
  }
  record.span = span;
  record.made = std::time(nullptr);
  written.output = options.output;
  written.recordBeside = RecordGoesBeside(options.output);
  if (const int status = WriteCounts(written); status != 0) {
    return status;
  }
  if (!options.quiet) {
    PrintSummary(std::cerr, logs, all, written, { count.parse.rules, options.topPaths });
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  return GuardedMain("pagehit-extract", Run, argc, argv);
}
