/*
 * Turns finished counts into the text the user reads: the days, the logs, what the rules left out,
 * invalid lines, and a shell command for charting. PrintSummary writes it all to one stream in a
 * fixed order; the helpers build a piece of a line or print a section, and none keeps state.
 * Totals come from the tally summed over the logs, which SumOfLogs makes beforehand, while
 * whatever must name a log comes from that log's own tally.
 */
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

// The names of what the built-in rules leave out, by their verdicts.
constexpr std::array<const char*, kBuiltInVerdicts> kLeftOut = {
  "",
  "other sites",
  "not a page request",
  "not a success",
  "paths for programs",
  "static assets",
  "downloads",
  "crawlers and tools",
};
// The sites of a virtual-host log named with their share, the most at first.
constexpr std::size_t kSitesNamed = 5;

// A log's name as the summary shows it.
std::string LogName(const std::string& name)
{
  return name == "-" ? "(standard input)" : PlainOrQuoted(name);
}

// "2026-12-01 06:25:01".
std::string TimeText(const LogTime& time)
{
  // A leap second is clamped so that hour and minute stay within the day, then shown as second 60:
  // 86400 gives 23:59:60, not 24:00:00.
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
  // An empty word is quoted too, as '', since the shell would otherwise drop it.
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./+") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) {
    // Nothing can be escaped within single quotes, so an apostrophe closes them, stands escaped by
    // a backslash and opens them again: it's becomes 'it'\''s'.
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
  // A record beside a data file of another name does not help the snapshot, so then too the first
  // day goes into the command.
  if (!written.recordBeside || path.filename() != kPageHitFileName) {
    command = "pagehit-snapshot --first-day " + FormatDay(written.record.firstDay) + " chart.html";
  }
  if (written.output == "-" || path.filename() != kPageHitFileName) {
    return std::string("to chart these days with their dates, put the counts in a file named ") +
           kPageHitFileName + " and run beside it: " + command;
  }
  // A bare file name has an empty parent path, and ./ before it gives a dot: neither needs a cd.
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

std::string Joined(const std::vector<std::string>& parts)
{
  std::string joined;
  for (const std::string& part : parts) {
    joined += (joined.empty() ? "" : ", ") + part;
  }
  return joined;
}

// "3 %", or "<1 %" for a share that rounds to nothing.
std::string Share(std::uint64_t part, std::uint64_t whole)
{
  // Adding half of whole before dividing rounds to the nearest percent, halves up: 1 of 200 gives
  // 400 / 400 = 1, but 1 of 201 gives 401 / 402 = 0 and so "<1 %". whole must not be 0.
  const std::uint64_t percent = (200 * part + whole) / (2 * whole);
  return percent == 0 ? "<1 %" : std::to_string(percent) + " %";
}

// The sites that the lines of virtual-host logs name, with their share of
// the valid lines, where they are more than one: so that the user learns of
// --site.
void PrintSites(std::ostream& out, const LogTally& all, const CountRules& rules)
{
  std::uint64_t valid = 0;
  for (const DayTally& day : all.days) {
    valid += day.Valid();
  }
  std::vector<SiteLines> sites = all.sites;
  // Becomes the number of lines that name a site, whether it is kept by name or only in the total
  // of others; valid less this is the lines without one.
  std::uint64_t named = all.otherSites;
  for (const SiteLines& site : sites) {
    named += site.lines;
  }
  const bool others = all.otherSites > 0 || named < valid;
  // A single site that accounts for every valid line is not worth a line, but one site beside
  // lines without a site is still shown.
  if (sites.empty() || (sites.size() == 1 && !others)) {
    return;
  }
  std::sort(sites.begin(), sites.end(), [](const SiteLines& a, const SiteLines& b) {
    return a.lines != b.lines ? a.lines > b.lines : a.site < b.site;
  });
  std::vector<std::string> shares;
  // Sites past the first five join those the tally holds only as a total: of seven sites, the two
  // with the fewest lines are added here.
  std::uint64_t more = all.otherSites;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (i < kSitesNamed) {
      shares.push_back(PlainOrQuoted(sites[i].site) + ' ' + Share(sites[i].lines, valid));
    } else {
      more += sites[i].lines;
    }
  }
  if (more > 0) {
    shares.push_back("other sites " + Share(more, valid));
  }
  if (named < valid) {
    shares.push_back("lines without a site " + Share(valid - named, valid));
  }
  out << "sites of the valid lines: " << Joined(shares)
      << (rules.sites.empty() ? "; --site NAME counts one alone" : "") << '\n';
}

// The paths counted most in the five days, with their counts.
void PrintTopPaths(std::ostream& out, const PathCounts::Top& top, const CountRecord& record)
{
  out << "paths counted most in the five days";
  if (top.shortBy > 0) {
    out << " (more paths than could be kept: each count may lack up to " << top.shortBy
        << ", and a path counted as often may be missing)";
  }
  out << ":\n";
  for (const PathCounts::Path& path : top.paths) {
    out << "  " << path.count << "  " << PlainOrQuoted(path.path) << '\n';
  }
  if (top.paths.empty()) {
    out << "  none: no " << (record.pages ? "page view" : "hit") << " in the five days\n";
  }
}

} // namespace

LogTally SumOfLogs(const std::vector<LogCount>& logs)
{
  LogTally sum;
  for (const LogCount& log : logs) {
    sum.Merge(log.tally);
  }
  // Invalid lines are reported with the name of their log, which a sum has lost, so they are taken
  // from each log's own list instead.
  sum.firstInvalid.clear();
  return sum;
}

std::string SpanText(const LogSpan& span, bool utc)
{
  return TimeText(span.first) + " to " + TimeText(span.last) + (utc ? " UTC" : "");
}

std::string FirstInvalidLine(const std::vector<LogCount>& logs)
{
  // The search goes by the order of the logs, not by time, and gives an empty text when no log has
  // an invalid line.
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
                  const Written& written,
                  const Asked& asked)
{
  const CountRecord& record = written.record;
  out << (record.pages ? "page views" : "hits") << OfSites(record) << " per day, written to "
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
  PrintSites(out, all, asked.rules);

  // The valid lines within the five days, counted and left out, and outside.
  const CountRules& rules = asked.rules;
  std::array<std::uint64_t, kBuiltInVerdicts> within{};
  // One counter for each of the user's rules, paths before agents: with two paths and one agent,
  // index 2 is the agent. The tally's excluded counts must follow the same order and be no longer,
  // as their index is used directly.
  std::vector<std::uint64_t> excluded(rules.excludedPaths.size() + rules.excludedAgents.size());
  std::uint64_t outside = 0;
  for (const DayTally& day : all.days) {
    // The range is half open: from first day D, the days D to D + 4 are in and D + 5 is out.
    const bool in = day.day >= record.firstDay && day.day < record.firstDay + Day{ kDayCount };
    for (std::size_t v = 0; v < kBuiltInVerdicts; ++v) {
      (in ? within[v] : outside) += day.lines[v];
    }
    for (std::size_t rule = 0; rule < day.excluded.size(); ++rule) {
      (in ? excluded[rule] : outside) += day.excluded[rule];
    }
  }
  if (rules.Any()) {
    std::vector<std::string> leftOut;
    for (std::size_t v = 1; v < kBuiltInVerdicts; ++v) {
      // A rule in force is listed even when it left out 0 lines, and one not in force is not
      // listed at all: the site rule depends on --site, the other built-in ones on counting page
      // views.
      const bool applies =
        v == static_cast<std::size_t>(LineVerdict::OtherSite) ? !rules.sites.empty() : rules.pages;
      if (applies) {
        leftOut.push_back(kLeftOut[v] + (' ' + std::to_string(within[v])));
      }
    }
    for (std::size_t rule = 0; rule < excluded.size(); ++rule) {
      const bool path = rule < rules.excludedPaths.size();
      leftOut.push_back(
        (path ? "--exclude-path " + rules.excludedPaths[rule]
              : "--exclude-agent " + rules.excludedAgents[rule - rules.excludedPaths.size()]) +
        ' ' + std::to_string(excluded[rule]));
    }
    out << "left out in the five days: " << Joined(leftOut) << '\n';
  }
  if (asked.topPaths > 0) {
    PrintTopPaths(out, all.paths.Most(asked.topPaths, record.firstDay), record);
  }
  out << "valid lines outside the five days: " << outside << '\n'
      << "blank lines skipped: " << all.blanks << '\n'
      << "invalid lines: " << all.invalid << '\n';
  // The limit holds for all logs together, so an early log with many invalid lines can use it up.
  // What was shown is then taken from the total: 25 invalid lines with 10 shown leave 15 more.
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
      // Counting goes on past the limit for the closing line: of 13 repeats, 10 are named and 3
      // are left to mention.
      if (++repeats <= kRepeatsShown) {
        out << LogName(log.name) << (log.inside ? ": the start of " : ": the same log as ")
            << LogName(logs[*log.sameAs].name) << ", counted once\n";
      }
    } else if (!log.tally.AnyValid() && log.tally.invalid > 0) {
      // Names a log from which nothing could be counted, even where its invalid lines fell beyond
      // the limit above. Calling front() relies on a tally with invalid lines having kept at least
      // one.
      out << LogName(log.name) << ": no valid line among " << log.tally.invalid << "; first: line "
          << log.tally.firstInvalid.front().line << ", " << LineText(log.tally.firstInvalid.front())
          << '\n';
    }
  }
  if (repeats > kRepeatsShown) {
    out << "... and " << repeats - kRepeatsShown << " more logs counted once with another\n";
  }
  // This also holds when no line was read at all, as 0 equals 0. The note on small counts is then
  // skipped, though it would apply too.
  if (all.lines == all.blanks) {
    out << "note: the logs hold no line but blank ones, so all five counts are 0\n";
  } else if (std::all_of(record.counts.begin(), record.counts.end(), [](std::uint64_t count) {
               return count < static_cast<std::uint64_t>(kHitsPerUnit);
             })) {
    out << "note: all five counts are below " << kHitsPerUnit
        << " and the chart draws whole thousands: its bars will show nothing\n";
  }
  for (std::size_t i = 0; i < kDayCount; ++i) {
    // A day exactly at the limit gets no warning, since the viewer can still show it in full.
    if (record.counts[i] > static_cast<std::uint64_t>(kMaxDailyCount)) {
      out << "warning: " << FormatDay(record.firstDay + static_cast<Day>(i)) << " has "
          << record.counts[i] << ' ' << (record.pages ? "page views" : "hits")
          << ", written exactly; the viewer shows at most " << kMaxDailyCount << '\n';
    }
  }
  out << ChartHint(written) << '\n';
}
