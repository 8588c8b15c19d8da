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
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
      { nullptr, 'o', kValue, [&](const char* value) { options.output = value; } },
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

// The counts are written whole, each file replaced, the data file first: a
// failure to write it leaves it and its record as they were. A record that
// cannot be written (its folder read-only, the data file a link out of it)
// does not undo the counts: a warning says so, and an old record is removed
// where it can be, as it is not theirs.
int WriteCounts(Written& written)
{
  const std::string text = PageHitFileText(written.record.counts);
  if (written.output == "-") {
    std::cout << text << std::flush;
    return std::cout ? 0 : Fail("cannot write to standard output");
  }
  std::string error;
  if (!ReplaceFile(written.output, text, error)) {
    return Fail(error);
  }
  const std::filesystem::path record = CountRecordPath(written.output);
  if (written.recordBeside && !ReplaceFile(record, CountRecordText(written.record), error)) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(record, ignored))) {
      std::filesystem::remove(record, ignored);
    }
    std::cerr << "pagehit-extract: warning: " << error
              << "; the counts are written without their dates\n";
    written.recordBeside = false;
  }
  return 0;
}

// Whether the output is a file the record can go beside: not standard
// output, a device, a pipe or an open descriptor (/dev/stdout, /proc/self/fd/1).
bool RecordGoesBeside(const std::string& output)
{
  if (output == "-") {
    return false;
  }
  const std::string path = std::filesystem::absolute(output).lexically_normal().string();
  if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) {
    return false;
  }
  std::error_code error;
  const auto status = std::filesystem::status(output, error);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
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
