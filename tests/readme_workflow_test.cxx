// The README's commands run as written. Its shell blocks marked
// "<!-- tested -->" and its crontab blocks marked "<!-- tested: crontab -->"
// run one after the other, as a reader would, in a scratch folder that stands
// in for /var: the logs of 15 days ending today, as nginx's and Debian's
// Apache's rotations leave them, with the build's programs first on PATH. Each
// must end with status 0, and what it writes must hold the fixture's counts of
// the latest days.
#include "chart/count_record.h"
#include "chart/day_labels.h"
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "image_diff.h"
#include "page_rows.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kReadme = PAGEHIT_README;
const std::filesystem::path kPrograms[] = { PAGEHIT_EXTRACT, PAGEHIT_SNAPSHOT, PAGEHIT_VIEWER };

constexpr int kLogDays = 15;
constexpr const char* kBrowser =
  "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";

struct Block
{
  bool crontab = false;
  int line = 0; // of the README, where the block's text starts
  std::string text;
};

// The marked blocks, in their order. A marker that no block follows fails.
std::vector<Block> TestedBlocks(const std::string& readme)
{
  std::vector<Block> blocks;
  std::istringstream lines(readme);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line != "<!-- tested -->" && line != "<!-- tested: crontab -->") {
      continue;
    }
    Block block{ line.find("crontab") != std::string::npos, number + 2, {} };
    std::getline(lines, line);
    ++number;
    if (line != (block.crontab ? "```crontab" : "```sh")) {
      ADD_FAILURE() << "README.md:" << number << ": the marker is not followed by a "
                    << (block.crontab ? "```crontab" : "```sh") << " block";
      continue;
    }
    while (std::getline(lines, line) && line != "```") {
      ++number;
      block.text += line + "\n";
    }
    ++number;
    blocks.push_back(block);
  }
  return blocks;
}

// The command that cron runs for a crontab line: what follows the five time
// fields, with "\%" as "%". Cron ends the command at an unescaped "%".
std::string CronCommand(const std::string& entry, std::string& problem)
{
  std::istringstream fields(entry);
  std::string field;
  for (int i = 0; i < 5; ++i) {
    fields >> field;
  }
  std::string rest;
  std::getline(fields, rest);
  std::string command;
  for (std::size_t at = 0; at < rest.size(); ++at) {
    if (rest[at] == '\\' && at + 1 < rest.size() && rest[at + 1] == '%') {
      command += '%';
      ++at;
    } else if (rest[at] == '%') {
      problem = "an unescaped % ends the command in cron: " + rest.substr(0, at + 1);
      return {};
    } else {
      command += rest[at];
    }
  }
  return command;
}

// A line of the fixture's day, the hit-th of it, as nginx and Apache log it.
std::string LogLine(Day day, int hit, const char* request, int status, const char* agent)
{
  const CivilDate date = CivilFromDay(day);
  std::array<char, 512> line{};
  std::snprintf(line.data(),
                line.size(),
                "203.0.113.%d - - [%02d/%.3s/%04d:%02d:%02d:00 +0000] \"%s HTTP/1.1\" %d 512 \"-\" "
                "\"%s\"\n",
                1 + hit % 250,
                date.day,
                kMonthNames[static_cast<std::size_t>(date.month - 1)].data(),
                date.year,
                hit / 60,
                hit % 60,
                request,
                status,
                agent);
  return line.data();
}

// Logs of the kLogDays days that end today. Each day holds its page views and
// five hits that are not page views: two assets, a crawler, a 404 and a HEAD
// by curl.
class Logs
{
public:
  explicit Logs(const std::filesystem::path& var) : today_(Today())
  {
    const auto nginx = var / "log/nginx";
    const auto apache = var / "log/apache2";
    std::filesystem::create_directories(nginx);
    std::filesystem::create_directories(apache);
    for (int back = 0; back < kLogDays; ++back) {
      const Day day = today_ - back;
      std::string pages;
      for (int hit = 0; hit < PageViews(day); ++hit) {
        pages += LogLine(
          day, hit, ("GET /blog/post-" + std::to_string(hit) + ".html").c_str(), 200, kBrowser);
      }
      const int next = PageViews(day);
      const std::string others = LogLine(day, next, "GET /style.css", 200, kBrowser) +
                                 LogLine(day, next + 1, "GET /logo.png", 304, kBrowser) +
                                 LogLine(day,
                                         next + 2,
                                         "GET /",
                                         200,
                                         "Mozilla/5.0 (compatible; Googlebot/2.1; "
                                         "+http://www.google.com/bot.html)") +
                                 LogLine(day, next + 3, "GET /missing.html", 404, kBrowser) +
                                 LogLine(day, next + 4, "HEAD /", 200, "curl/8.5.0");
      Rotated(nginx / "access.log", back, pages + others);
      // Debian's Apache: the default site's log holds a few lines a day, the
      // other virtual hosts' log the rest, each line after its host and port.
      const std::size_t split = pages.find('\n', pages.find('\n') + 1) + 1;
      std::string vhosts;
      std::istringstream rest(pages.substr(split) + others);
      for (std::string line; std::getline(rest, line);) {
        vhosts += "www.example.org:443 " + line + "\n";
      }
      Rotated(apache / "access.log", back, pages.substr(0, split));
      Rotated(apache / "other_vhosts_access.log", back, vhosts);
    }
    // The day before yesterday's log is there plain and compressed too, as
    // a rotation may leave it for a moment: counted once.
    const auto twice = nginx / "access.log.2";
    EXPECT_TRUE(RunCommand("gzip -dc '" + twice.string() + ".gz' > '" + twice.string() + "'"));
  }

  Day TodayDay() const { return today_; }
  // Different on each of the days logged, so that a window moved shows.
  static int PageViews(Day day) { return 10 + day % 17 * 3; }
  std::uint64_t Expected(Day day, bool pages) const
  {
    const bool logged = day <= today_ && day > today_ - kLogDays;
    return logged ? static_cast<std::uint64_t>(PageViews(day) + (pages ? 0 : 5)) : 0;
  }

private:
  static Day Today()
  {
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    localtime_r(&now, &date);
    return DayFromCivil(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
  }
  static void WriteFile(const std::filesystem::path& path, const std::string& text)
  {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A day's log as logrotate leaves it: NAME today, NAME.1 yesterday, then
  // NAME.2.gz on.
  static void Rotated(const std::filesystem::path& name, int back, const std::string& text)
  {
    const std::filesystem::path path =
      back == 0 ? name : std::filesystem::path(name.string() + "." + std::to_string(back));
    WriteFile(path, text);
    if (back >= 2) {
      EXPECT_TRUE(RunCommand("gzip -n '" + path.string() + "'")) << path;
    }
  }

  Day today_;
};

// The regular files below folder and when each was last written.
std::map<std::filesystem::path, std::filesystem::file_time_type> Files(
  const std::filesystem::path& folder)
{
  std::map<std::filesystem::path, std::filesystem::file_time_type> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path()] = entry.last_write_time();
    }
  }
  return files;
}

class ReadmeWorkflow : public testing::Test
{
protected:
  void SetUp() override
  {
    for (const auto* folder : { "bin", "home", "tmp", "var" }) {
      std::filesystem::create_directory(dir_.Path() / folder);
    }
    for (const auto& program : kPrograms) {
      std::filesystem::create_symlink(program, dir_.Path() / "bin" / program.filename());
    }
    logs_.emplace(dir_.Path() / "var");
  }

  // The block's text with /var/ in the scratch folder; nothing, and a
  // failure, where it names anything else of the machine: an absolute path
  // outside the scratch folder, or a command that installs or changes the
  // system.
  std::optional<std::string> InScratch(const Block& block)
  {
    std::string text =
      std::regex_replace(block.text, std::regex(R"((^|[\s"'=])/var/)"), "$1" + Var() + "/");
    static const std::regex kPath(R"((^|[\s"'=(])(/[^\s"';&|)]*))");
    for (std::sregex_iterator path(text.begin(), text.end(), kPath), end; path != end; ++path) {
      if ((*path)[2].str().rfind(dir_.Path().string(), 0) != 0) {
        ADD_FAILURE() << "README.md:" << block.line << ": a tested command names " << (*path)[2];
        return std::nullopt;
      }
    }
    static const std::regex kSystem(R"((^|[\s;&|(])(sudo|apt|apt-get|dpkg|dpkg-deb|crontab)\s)");
    if (std::regex_search(text, kSystem)) {
      ADD_FAILURE() << "README.md:" << block.line << ": a tested command changes the system";
      return std::nullopt;
    }
    return text;
  }

  std::string Var() const { return (dir_.Path() / "var").string(); }

  // Runs one command line with the environment of an interactive shell or of
  // cron, starting in the home folder.
  void Run(const Block& block, const std::string& command)
  {
    const auto home = dir_.Path() / "home";
    std::vector<std::string> args = { "-i",
                                      "HOME=" + home.string(),
                                      "PATH=" + (dir_.Path() / "bin").string() + ":/usr/bin:/bin",
                                      "TMPDIR=" + (dir_.Path() / "tmp").string(),
                                      "LOGNAME=pagehit" };
    if (block.crontab) {
      args.insert(args.end(), { "SHELL=/bin/sh", "/bin/sh", "-c", command });
    } else {
      for (const char* name : { "DISPLAY", "XAUTHORITY" }) {
        if (const char* value = std::getenv(name)) {
          args.push_back(std::string(name) + "=" + value);
        }
      }
      args.insert(args.end(), { "/bin/bash", "-e", "-c", command });
    }
    const auto before = Files(dir_.Path());
    ChildProcess run("/usr/bin/env", args, home);
    const std::string where = "README.md:" + std::to_string(block.line) + ":\n" + block.text;
    if (command.find("pagehit-viewer") != std::string::npos) {
      UseTheWindow(run, where);
    }
    const auto result = run.Finish(120s);
    ASSERT_EQ(result.status, std::optional<int>(0)) << where << result.err;
    // Every message of the programs, an error, a warning or a record ignored,
    // starts a line with the program's name.
    EXPECT_FALSE(std::regex_search(result.err, std::regex("(^|\n)pagehit-")))
      << where << result.err;
    for (const auto& [path, written] : Files(dir_.Path())) {
      const auto old = before.find(path);
      if (old == before.end() || old->second != written) {
        CheckOutput(block, path, where);
      }
    }
  }

  // The viewer's window: it opens, shows its first view and quits on q.
  void UseTheWindow(ChildProcess& run, const std::string& where)
  {
    const auto found = RunCommand(
      "timeout 60 xdotool search --sync --onlyvisible --name '^Visualization Toolkit' | head -n 1");
    ASSERT_TRUE(found && !found->empty()) << where << "no viewer window appeared\n" << run.Stderr();
    const std::string window = found->substr(0, found->find('\n'));
    ASSERT_TRUE(RunCommand("xdotool windowfocus --sync " + window + " key u"));
    const auto report = run.ReadLine(10s);
    EXPECT_EQ(report.value_or("").rfind("Camera Position: ", 0), 0U) << where;
    ASSERT_TRUE(RunCommand("xdotool windowfocus --sync " + window + " key q"));
  }

  // What a block wrote: the data file of the latest five days (those that end
  // yesterday where it asks for yesterday) and its record, a page of them, a
  // picture of the size asked.
  void CheckOutput(const Block& block, const std::filesystem::path& path, const std::string& where)
  {
    const bool pages = block.text.find("--pages") != std::string::npos;
    const bool yesterday = block.text.find("yesterday") != std::string::npos;
    const Day first = logs_->TodayDay() - (yesterday ? 1 : 0) - Day{ kDayCount - 1 };
    const std::string name = path.filename().string();
    if (name == kPageHitFileName) {
      std::string expected;
      for (Day day = first; day < first + Day{ kDayCount }; ++day) {
        expected += std::to_string(logs_->Expected(day, pages)) + "\n";
      }
      EXPECT_EQ(Contents(path), expected) << where << "pages: " << pages;
      std::string problem;
      const auto record = ReadCountRecord(CountRecordPath(path), problem);
      ASSERT_TRUE(record) << where << problem;
      EXPECT_EQ(FormatDay(record->firstDay), FormatDay(first)) << where;
      EXPECT_EQ(record->pages, pages) << where;
    } else if (path.extension() == ".html") {
      const std::string page = Contents(path);
      for (Day day = first; day < first + Day{ kDayCount }; ++day) {
        EXPECT_EQ(RowCount(page, DayLabel(day)), std::to_string(logs_->Expected(day, pages)))
          << where << name;
      }
    } else if (path.extension() == ".png") {
      const auto size = PngSize(path);
      ASSERT_TRUE(size) << where << name << " is not a PNG picture";
      std::smatch asked;
      if (std::regex_search(block.text, asked, std::regex(R"(--size[ =](\d+)x(\d+))"))) {
        EXPECT_EQ((*size)[0], std::stoi(asked[1])) << where;
        EXPECT_EQ((*size)[1], std::stoi(asked[2])) << where;
      }
    } else if (name != "Daily_pagehit_extracted.json" && name != "Daily_pagehit_extracted.lock") {
      EXPECT_GT(std::filesystem::file_size(path), 0U) << where << name;
    }
  }

  ScratchDir dir_;
  std::optional<Logs> logs_;
};

// The README's workflow, as a reader follows it: from the logs to the
// window, the page and the picture, nightly from cron, and Debian's Apache
// logs, each command as written.
TEST_F(ReadmeWorkflow, TheMarkedCommandsRunAsWritten)
{
  const std::string readme = Contents(kReadme);
  const std::vector<Block> blocks = TestedBlocks(readme);
  // What the README must keep testing: the workflow's steps, each run here.
  std::string tested;
  for (const Block& block : blocks) {
    tested += block.text;
  }
  for (const char* step : { "pagehit-extract --pages",
                            "&& pagehit-viewer",
                            "pagehit-snapshot chart.html",
                            ".png",
                            "other_vhosts_access.log*" }) {
    EXPECT_NE(tested.find(step), std::string::npos) << "no tested block runs " << step;
  }
  EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.crontab; }))
    << "no tested crontab line";

  for (const Block& block : blocks) {
    const std::optional<std::string> text = InScratch(block);
    ASSERT_TRUE(text) << "not run";
    if (!block.crontab) {
      Run(block, *text);
      continue;
    }
    std::istringstream entries(*text);
    for (std::string entry; std::getline(entries, entry);) {
      if (entry.empty() || entry[0] == '#') {
        continue;
      }
      std::string problem;
      const std::string command = CronCommand(entry, problem);
      ASSERT_TRUE(problem.empty()) << "README.md:" << block.line << ": " << problem;
      Run(block, command);
    }
  }
}

} // namespace
