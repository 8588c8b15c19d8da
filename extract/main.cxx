// pagehit-extract: the viewer's data file, five daily hit counts, from web
// server access logs.
#include "chart/page_hit_file.h"
#include "common/command_line.h"
#include "common/guarded_main.h"
#include "common/quoted.h"
#include "common/replace_file.h"
#include "extract/log_counter.h"
#include "extract/log_input.h"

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
constexpr const char* kUsage =
  "usage: pagehit-extract [OPTIONS] [LOG ...]\n"
  "Counts the hits per day in access logs (Common or Combined Log Format, plain\n"
  "or gzip-compressed; no LOG or '-' reads standard input) and writes the counts\n"
  "of five consecutive days, one per line, to Daily_pagehit_extracted.txt.\n"
  "\n"
  "  --from YYYY-MM-DD  first of the five days (default: the earliest in the logs)\n"
  "  --pages            count page views only, leaving out static assets\n"
  "  --utc              date each hit in UTC instead of the server's local time\n"
  "  -o FILE            write to FILE instead ('-' for standard output)\n"
  "  -j N               worker threads (default: one per CPU it may run on)\n"
  "  --quiet            print errors only\n"
  "  --help             print this help\n"
  "  --version          print the version\n"
  "  --                 end of options: what follows are logs\n";

struct Options
{
  CountOptions count;
  std::optional<Day> from;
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

Options ParseArguments(int argc, char** argv)
{
  Options options;
  options.count.threads = std::min(UsableCpus(), kMaxThreads);
  constexpr const char* kValue = "a value (see --help)";
  options.logs = ParseCommandLine(
    argc,
    argv,
    {
      { "from", 0, kValue, [&](const char* value) { options.from = ParseDay("--from", value); } },
      { "pages", 0, nullptr, [&](const char*) { options.count.pagesOnly = true; } },
      { "utc", 0, nullptr, [&](const char*) { options.count.utc = true; } },
      { nullptr, 'o', kValue, [&](const char* value) { options.output = value; } },
      { nullptr,
        'j',
        kValue,
        [&](const char* value) {
          const std::string_view text = value;
          unsigned threads = 0;
          const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), threads);
          if (error != std::errc() || end != text.data() + text.size() || threads < 1 ||
              threads > kMaxThreads) {
            throw UsageError("bad -j " + Quoted(text) + ": expected 1 to " +
                             std::to_string(kMaxThreads));
          }
          options.count.threads = threads;
        } },
      { "quiet", 'q', nullptr, [&](const char*) { options.quiet = true; } },
      { "help", 'h', nullptr, [&](const char*) { options.help = true; } },
      { "version", 0, nullptr, [&](const char*) { options.version = true; } },
    });
  if (options.logs.empty()) {
    options.logs.emplace_back("-"); // standard input
  }
  return options;
}

// What all the logs come to.
struct Tally
{
  std::map<Day, std::uint64_t> hits;
  bool anyValid = false;
  Day earliestValid = 0;
  std::uint64_t lines = 0;
  std::uint64_t blanks = 0;
  std::uint64_t assets = 0;
  std::uint64_t invalid = 0;
  std::vector<std::pair<std::string, InvalidLine>> firstInvalid; // in input order
};

Tally Sum(const std::vector<LogCount>& logs)
{
  Tally tally;
  for (const auto& [name, log] : logs) {
    for (const auto& [day, count] : log.hits) {
      tally.hits[day] += count;
    }
    if (log.anyValid && (!tally.anyValid || log.earliestValid < tally.earliestValid)) {
      tally.earliestValid = log.earliestValid;
      tally.anyValid = true;
    }
    tally.lines += log.lines;
    tally.blanks += log.blanks;
    tally.assets += log.assets;
    tally.invalid += log.invalid;
    for (const InvalidLine& line : log.firstInvalid) {
      if (tally.firstInvalid.size() < LogTally::kInvalidKept) {
        tally.firstInvalid.emplace_back(name, line);
      }
    }
  }
  return tally;
}

void PrintSummary(const Tally& tally,
                  Day first,
                  const WrittenCounts& counts,
                  const Options& options)
{
  std::cerr << "hits per day, written to "
            << (options.output == "-" ? "standard output" : options.output) << ":\n";
  std::uint64_t counted = 0;
  for (const auto& [day, hits] : tally.hits) {
    counted += hits;
  }
  std::uint64_t inWindow = 0;
  for (std::size_t i = 0; i < kDayCount; ++i) {
    std::cerr << "  " << FormatDay(first + static_cast<Day>(i)) << "  " << counts[i] << '\n';
    inWindow += counts[i];
  }
  std::cerr << "lines read: " << tally.lines << '\n'
            << "hits outside the window: " << counted - inWindow << '\n';
  if (options.count.pagesOnly) {
    std::cerr << "static assets left out: " << tally.assets << '\n';
  }
  std::cerr << "blank lines skipped: " << tally.blanks << '\n'
            << "invalid lines: " << tally.invalid << '\n';
  for (const auto& [file, line] : tally.firstInvalid) {
    std::cerr << "  " << (file == "-" ? "(standard input)" : file) << ':' << line.line << ": "
              << line.reason << '\n';
  }
  if (tally.invalid > tally.firstInvalid.size()) {
    std::cerr << "  ... and " << tally.invalid - tally.firstInvalid.size() << " more\n";
  }
  if (std::all_of(counts.begin(), counts.end(), [](std::uint64_t count) {
        return count < static_cast<std::uint64_t>(kHitsPerUnit);
      })) {
    std::cerr << "note: all five counts are below " << kHitsPerUnit
              << " and the chart draws whole thousands: its bars will show nothing\n";
  }
}

// A word for the shell, quoted unless it is plainly safe as it stands.
std::string ShellWord(const std::string& word)
{
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./+") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The viewer's labels are fixed text; the snapshot can carry the dates. It
// reads the data file of its working directory, so the command says where to
// run it, or that it needs the counts under the data file's name.
std::string ChartHint(const std::string& output, Day first)
{
  const std::string command = "pagehit-snapshot --first-day " + FormatDay(first) + " chart.html";
  const std::filesystem::path path(output);
  if (output == "-" || path.filename() != kPageHitFileName) {
    return std::string("to chart these days with their dates, put the counts in a file named ") +
           kPageHitFileName + " and run beside it: " + command;
  }
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty() || folder == ".") {
    return "to chart these days with their dates: " + command;
  }
  return "to chart these days with their dates: cd " + ShellWord(folder.string()) + " && " +
         command;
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

  Tally tally;
  try {
    tally = Sum(CountLogs(options.logs, options.count));
  } catch (const InputError& error) {
    return Fail(error.what());
  }
  if (!options.from && !tally.anyValid) {
    return Fail("no valid log line in the input, so no first day (give one with --from)");
  }
  const Day first = options.from.value_or(tally.earliestValid);
  WrittenCounts counts{};
  for (std::size_t i = 0; i < kDayCount; ++i) {
    const auto found = tally.hits.find(first + static_cast<Day>(i));
    counts[i] = found == tally.hits.end() ? 0 : found->second;
  }

  const std::string text = PageHitFileText(counts);
  if (options.output == "-") {
    std::cout << text << std::flush;
    if (!std::cout) {
      return Fail("cannot write to standard output");
    }
  } else {
    std::string error;
    if (!ReplaceFile(options.output, text, error)) {
      return Fail(error);
    }
  }

  if (!options.quiet) {
    PrintSummary(tally, first, counts, options);
    for (std::size_t i = 0; i < kDayCount; ++i) {
      if (counts[i] > static_cast<std::uint64_t>(kMaxDailyCount)) {
        std::cerr << "warning: " << FormatDay(first + static_cast<Day>(i)) << " has " << counts[i]
                  << " hits, written exactly; the viewer shows at most " << kMaxDailyCount << '\n';
      }
    }
    std::cerr << ChartHint(options.output, first) << '\n';
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  return GuardedMain("pagehit-extract", Run, argc, argv);
}
