// From a web server's log to a shared chart: pagehit-extract's summary ends
// with the snapshot command that draws its five days with their dates.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path kExtract = PAGEHIT_EXTRACT;
const std::filesystem::path kMakeLog = PAGEHIT_MAKE_ACCESS_LOG;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

std::string Contents(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return { std::istreambuf_iterator<char>(file), {} };
}

TEST(ExtractThenChart, TheSummaryEndsWithTheCommandThatChartsTheDaysWithTheirDates)
{
  ScratchDir dir;
  const auto log = dir.Path() / "access.log";
  ASSERT_TRUE(RunCommand(kMakeLog.string() + " 300000 5 > " + log.string()));
  const auto result = ChildProcess(kExtract, { log.string() }, dir.Path()).Finish(120s);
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

} // namespace
