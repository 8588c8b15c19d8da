// From a web server's log to a shared chart: pagehit-extract's summary ends
// with the snapshot command that draws its five days with their dates.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "image_diff.h"
#include "page_rows.h"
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

// The last line of a summary.
std::string LastLine(const std::string& err)
{
  return err.substr(err.rfind('\n', err.size() - 2) + 1);
}

// The counts' record beside the data file gives the snapshot the dates: its
// picture is the one --first-day draws, and the summary's closing command
// needs no date. A data file changed by hand has the fixed labels.
TEST(ExtractThenChart, TheRecordGivesTheSnapshotTheDates)
{
  ScratchDir dir;
  const auto log = dir.Path() / "access.log";
  ASSERT_TRUE(RunCommand(kMakeLog.string() + " 300000 5 > " + log.string()));
  const auto result = ChildProcess(kExtract, { log.string() }, dir.Path()).Finish(120s);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(LastLine(result.err),
            "to chart these days with their dates: pagehit-snapshot chart.html\n");

  const auto snapshot = [&](const std::vector<std::string>& args) {
    ChildProcess run(kSnapshot, args, dir.Path());
    EXPECT_EQ(run.Wait(60s), std::optional<int>(0)) << run.Stderr();
    return run.Stderr();
  };
  snapshot({ "chart.png" });
  snapshot({ "--first-day", "2025-03-01", "dated.png" });
  EXPECT_TRUE(SamePicture(dir.Path() / "chart.png", dir.Path() / "dated.png", 0, 0.0));
  snapshot({ "chart.html" });
  const std::string page = Contents(dir.Path() / "chart.html");
  std::istringstream counts(Contents(dir.Path() / kPageHitFileName));
  for (int day = 1; day <= 5; ++day) {
    std::string count;
    std::getline(counts, count);
    // The page writes counts with thousands separators.
    for (auto at = count.size(); at > 3; at -= 3) {
      count.insert(at - 3, ",");
    }
    EXPECT_EQ(RowCount(page, "March " + std::to_string(day) + ", 2025"), count);
  }

  dir.Write(kPageHitFileName, "1000\n2000\n3000\n4000\n5000\n");
  EXPECT_NE(snapshot({ "hand.html" }).find("the days' dates are not known"), std::string::npos);
  EXPECT_NE(Contents(dir.Path() / "hand.html").find("<th scope=\"row\">Day 1</th>"),
            std::string::npos);
}

// The page of counts that --pages made says so in its title, gives the
// latest days, and marks the last day, which the logs cover until 08:03 of
// the server's time.
TEST(ExtractThenChart, ThePageSaysWhatWasCountedAndMarksAPartialDay)
{
  ScratchDir dir;
  dir.Write("access.log",
            "10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n"
            "10.0.0.1 - - [10/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n"
            "10.0.0.1 - - [12/Mar/2024:08:03:00 +0000] \"GET / HTTP/1.1\" 200 1\n"
            "10.0.0.1 - - [12/Mar/2024:08:03:10 +0000] \"GET /a.png HTTP/1.1\" 200 1\n");
  const auto result = ChildProcess(kExtract, { "--pages", "access.log" }, dir.Path()).Finish(60s);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  ChildProcess snapshot(kSnapshot, { "chart.html" }, dir.Path());
  ASSERT_EQ(snapshot.Wait(60s), std::optional<int>(0)) << snapshot.Stderr();
  const std::string page = Contents(dir.Path() / "chart.html");
  EXPECT_NE(page.find("<title>Page views, March 8–12, 2024</title>"), std::string::npos);
  EXPECT_EQ(
    RowCount(page, "March 12, 2024 <span class=\"coverage\">until 08:03 server time</span>"), "1");
}

// Run as printed, the closing command charts these counts, wherever -o put
// them; counts under another name are not what the snapshot reads, and the
// line says which name it needs.
struct HintCase
{
  const char* name;
  const char* output;      // -o
  const char* chartFolder; // where the printed command draws, or null
};

class ExtractHint : public testing::TestWithParam<HintCase>
{};

TEST_P(ExtractHint, TheClosingCommandChartsTheseCounts)
{
  ScratchDir dir;
  std::filesystem::create_directory(dir.Path() / "it's here");
  // A stale data file in the working directory must not be what gets charted.
  dir.Write(kPageHitFileName, "1\n2\n3\n4\n5\n");
  dir.Write("access.log",
            "10.0.0.1 - - [10/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n"
            "10.0.0.1 - - [11/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n");
  const auto result =
    ChildProcess(kExtract, { "-o", GetParam().output, "access.log" }, dir.Path()).Finish(60s);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  const std::string last = LastLine(result.err);
  // Where the record goes beside the data file, it gives the dates.
  const std::string command = GetParam().chartFolder == nullptr
                                ? "pagehit-snapshot --first-day 2024-03-07 chart.html\n"
                                : "pagehit-snapshot chart.html\n";
  ASSERT_GE(last.size(), command.size()) << last;
  ASSERT_EQ(last.substr(last.size() - command.size()), command) << last;

  if (GetParam().chartFolder == nullptr) {
    EXPECT_NE(last.find(std::string("a file named ") + kPageHitFileName), std::string::npos)
      << last;
    return;
  }
  const std::string shell = last.substr(last.find(": ") + 2);
  const std::string path = "PATH=" + kSnapshot.parent_path().string() + ":/usr/bin:/bin";
  ChildProcess run("/usr/bin/env", { path, "/bin/sh", "-c", shell }, dir.Path());
  ASSERT_EQ(run.Wait(60s), std::optional<int>(0)) << shell << "\n" << run.Stderr();
  const std::string page = Contents(dir.Path() / GetParam().chartFolder / "chart.html");
  EXPECT_EQ(RowCount(page, "March 10, 2024"), "1") << shell;
  EXPECT_EQ(RowCount(page, "March 11, 2024"), "1") << shell;
}

void PrintTo(const HintCase& hint, std::ostream* out)
{
  *out << hint.name;
}

INSTANTIATE_TEST_SUITE_P(
  Outputs,
  ExtractHint,
  testing::Values(HintCase{ "WorkingDirectory", kPageHitFileName, "." },
                  HintCase{ "AnotherFolder", "it's here/Daily_pagehit_extracted.txt", "it's here" },
                  HintCase{ "AnotherName", "counts.txt", nullptr },
                  HintCase{ "StandardOutput", "-", nullptr }),
  [](const testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

} // namespace
