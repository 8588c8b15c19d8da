#include "extract/summary.h"

#include "chart/page_hit_file.h"
#include "common/quoted.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

namespace {

// At most this many logs counted in another's place are named, one a line.
constexpr std::size_t kRepeatsShown = 10;

// The names of what --pages leaves out, by the slots of a day's tally.
constexpr std::array<const char*, kVerdicts> kLeftOut = {
  "", "not a page request", "not a success", "static assets", "crawlers and tools",
};

// A log's name as the summary shows it.
std::string LogName(const std::string& name)
{
  return name == "-" ? "(standard input)" : PlainOrQuoted(name);
}

// "2026-12-01 06:25:01".
std::string TimeText(const LogTime& time)
{
  const int seconds = std::min(time.seconds, 86399);
  std::array<char, 40> clock{};
  std::snprintf(clock.data(),
                clock.size(),
                " %02d:%02d:%02d",
                seconds / 3600,
                seconds / 60 % 60,
                time.seconds > seconds ? 60 : seconds % 60);
  return FormatDay(time.day) + clock.data();
}

std::string LineText(const InvalidLine& line)
{
  std::string text = Expected(line.fault);
  return line.found.empty() ? text : text + ", found " + line.found;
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

// The viewer's labels are fixed text; the snapshot carries the dates, from
// the record beside the data file of its working directory, or from
// --first-day. So the command says where to run it, or that it needs the
// counts under the data file's name.
std::string ChartHint(const Written& written)
{
  const std::filesystem::path path(written.output);
  std::string command = "pagehit-snapshot chart.html";
  if (!written.recordBeside || path.filename() != kPageHitFileName) {
    command = "pagehit-snapshot --first-day " + FormatDay(written.record.firstDay) + " chart.html";
  }
  if (written.output == "-" || path.filename() != kPageHitFileName) {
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

// "access.log:12: expected …, found '…'".
std::string InvalidLineText(const LogCount& log, const InvalidLine& line)
{
  return LogName(log.name) + ':' + std::to_string(line.line) + ": " + LineText(line);
}

} // namespace

LogTally SumOfLogs(const std::vector<LogCount>& logs)
{
  LogTally sum;
  for (const LogCount& log : logs) {
    LogTally counts = log.tally;
    counts.firstInvalid.clear();
    sum.Merge(counts);
  }
  return sum;
}

std::string SpanText(const LogSpan& span, bool utc)
{
  return TimeText(span.first) + " to " + TimeText(span.last) + (utc ? " UTC" : "");
}

std::string FirstInvalidLine(const std::vector<LogCount>& logs)
{
  for (const LogCount& log : logs) {
    if (!log.tally.firstInvalid.empty()) {
      return InvalidLineText(log, log.tally.firstInvalid.front());
    }
  }
  return "";
}

void PrintSummary(std::ostream& out,
                  const std::vector<LogCount>& logs,
                  const LogTally& all,
                  const Written& written)
{
  const CountRecord& record = written.record;
  out << (record.pages ? "page views" : "hits") << " per day, written to "
      << (written.output == "-" ? "standard output" : LogName(written.output)) << ":\n";
  for (std::size_t i = 0; i < kDayCount; ++i) {
    const std::string coverage = DayCoverage(record, i);
    out << "  " << FormatDay(record.firstDay + static_cast<Day>(i)) << "  " << record.counts[i]
        << (coverage.empty() ? "" : "  " + coverage) << '\n';
  }
  const auto files =
    std::count_if(logs.begin(), logs.end(), [](const LogCount& log) { return !log.sameAs; });
  out << "logs: " << files << (files == 1 ? " file" : " files");
  if (record.span) {
    out << ", " << SpanText(*record.span, record.utc);
  }
  out << "\nlines read: " << all.lines << '\n';

  // The valid lines within the five days, counted and left out, and outside.
  std::array<std::uint64_t, kVerdicts> within{};
  std::uint64_t outside = 0;
  for (const DayTally& day : all.days) {
    const bool in = day.day >= record.firstDay && day.day < record.firstDay + Day{ kDayCount };
    for (std::size_t v = 0; v < kVerdicts; ++v) {
      (in ? within[v] : outside) += day.lines[v];
    }
  }
  if (record.pages) {
    out << "left out in the five days:";
    for (std::size_t v = 1; v < kVerdicts; ++v) {
      out << (v == 1 ? " " : ", ") << kLeftOut[v] << ' ' << within[v];
    }
    out << '\n';
  }
  out << "valid lines outside the five days: " << outside << '\n'
      << "blank lines skipped: " << all.blanks << '\n'
      << "invalid lines: " << all.invalid << '\n';
  std::size_t shown = 0;
  for (const LogCount& log : logs) {
    for (const InvalidLine& line : log.tally.firstInvalid) {
      if (shown < LogTally::kInvalidKept) {
        out << "  " << InvalidLineText(log, line) << '\n';
        ++shown;
      }
    }
  }
  if (all.invalid > shown) {
    out << "  ... and " << all.invalid - shown << " more\n";
  }
  std::size_t repeats = 0;
  for (const LogCount& log : logs) {
    if (log.sameAs) {
      if (++repeats <= kRepeatsShown) {
        out << LogName(log.name) << (log.inside ? ": the start of " : ": the same log as ")
            << LogName(logs[*log.sameAs].name) << ", counted once\n";
      }
    } else if (!log.tally.AnyValid() && log.tally.invalid > 0) {
      out << LogName(log.name) << ": no valid line among " << log.tally.invalid << "; first: line "
          << log.tally.firstInvalid.front().line << ", " << LineText(log.tally.firstInvalid.front())
          << '\n';
    }
  }
  if (repeats > kRepeatsShown) {
    out << "... and " << repeats - kRepeatsShown << " more logs counted once with another\n";
  }
  if (all.lines == all.blanks) {
    out << "note: the logs hold no line but blank ones, so all five counts are 0\n";
  } else if (std::all_of(record.counts.begin(), record.counts.end(), [](std::uint64_t count) {
               return count < static_cast<std::uint64_t>(kHitsPerUnit);
             })) {
    out << "note: all five counts are below " << kHitsPerUnit
        << " and the chart draws whole thousands: its bars will show nothing\n";
  }
  for (std::size_t i = 0; i < kDayCount; ++i) {
    if (record.counts[i] > static_cast<std::uint64_t>(kMaxDailyCount)) {
      out << "warning: " << FormatDay(record.firstDay + static_cast<Day>(i)) << " has "
          << record.counts[i] << ' ' << (record.pages ? "page views" : "hits")
          << ", written exactly; the viewer shows at most " << kMaxDailyCount << '\n';
    }
  }
  out << ChartHint(written) << '\n';
}
