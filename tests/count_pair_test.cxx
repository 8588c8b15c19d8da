// The data file and its record as a pair: two runs of pagehit-extract at
// once on one data file leave the counts and the record of one of them, and
// pagehit-snapshot reads the two while no run replaces them.
#include "chart/count_record.h"
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

const std::filesystem::path kExtract = PAGEHIT_EXTRACT;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

// Day d of the month (1 to 5) holds hits[d - 1] hits, an hour apart.
std::string FiveDays(const char* month, const std::array<int, kDayCount>& hits)
{
  std::string log;
  for (std::size_t day = 0; day < kDayCount; ++day) {
    for (int hit = 0; hit < hits.at(day); ++hit) {
      std::array<char, 128> line{};
      std::snprintf(line.data(),
                    line.size(),
                    "10.0.0.1 - - [%02zu/%s/2024:%02d:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n",
                    day + 1,
                    month,
                    hit + 1);
      log += line.data();
    }
  }
  return log;
}

// Two runs with other days and other counts, started at once on the same
// data file, many times: the record beside it is always the one of the run
// whose counts it holds.
TEST(CountPair, TwoRunsAtOnceLeaveTheCountsAndRecordOfOne)
{
  constexpr int kRuns = 100;
  ScratchDir dir;
  // Logs of the same length, so that the two runs end together.
  dir.Write("march.log", FiveDays("Mar", { 1, 2, 3, 4, 5 }));
  dir.Write("april.log", FiveDays("Apr", { 5, 4, 3, 2, 1 }));
  const std::array<std::pair<std::string, Day>, 2> runs = { {
    { "1\n2\n3\n4\n5\n", DayFromCivil(2024, 3, 1) },
    { "5\n4\n3\n2\n1\n", DayFromCivil(2024, 4, 1) },
  } };
  int mismatched = 0;
  for (int run = 0; run < kRuns; ++run) {
    ChildProcess march(kExtract, { "-q", "march.log" }, dir.Path());
    ChildProcess april(kExtract, { "-q", "april.log" }, dir.Path());
    ASSERT_EQ(march.Wait(60s), std::optional<int>(0)) << march.Stderr();
    ASSERT_EQ(april.Wait(60s), std::optional<int>(0)) << april.Stderr();
    const std::string counts = Contents(dir.Path() / kPageHitFileName);
    std::string problem;
    const auto record = ReadCountRecord(CountRecordPath(kPageHitFileName), problem);
    ASSERT_TRUE(record) << problem;
    const bool paired = std::any_of(runs.begin(), runs.end(), [&](const auto& one) {
      return counts == one.first && record->firstDay == one.second &&
             PageHitFileText(record->counts) == one.first;
    });
    mismatched += paired ? 0 : 1;
  }
  EXPECT_EQ(mismatched, 0) << "of " << kRuns << " runs";
}

// The snapshot waits while a run of pagehit-extract holds the pair's lock,
// and then reads the pair.
TEST(CountPair, TheSnapshotReadsThePairWhenNoRunReplacesIt)
{
  ScratchDir dir;
  dir.Write("march.log", FiveDays("Mar", { 1, 2, 3, 4, 5 }));
  ASSERT_EQ(ChildProcess(kExtract, { "-q", "march.log" }, dir.Path()).Wait(60s),
            std::optional<int>(0));
  std::optional<ChildProcess> snapshot;
  {
    const CountPairLock writing(kPageHitFileName, CountPairLock::Use::kWrite);
    snapshot.emplace(kSnapshot, std::vector<std::string>{ "chart.html" }, dir.Path());
    EXPECT_EQ(snapshot->Wait(500ms), std::nullopt) << "done while the pair was being replaced";
  }
  EXPECT_EQ(snapshot->Wait(60s), std::optional<int>(0)) << snapshot->Stderr();
  EXPECT_EQ(snapshot->Stderr(), "") << "the record is used";
  EXPECT_NE(Contents(dir.Path() / "chart.html").find("2024"), std::string::npos);
}

} // namespace
