// pagehit-snapshot and the count record beside the data file: a record that
// holds the data file's counts dates the chart as --first-day would, and
// --first-day overrides it; a record that is not the data file's, or not a
// record, is ignored in one line and the days keep the fixed labels, and the
// page says which of the two it is.
#include "chart/count_record.h"
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

constexpr const char* kCounts = "28619\n31207\n29950\n30412\n9803\n";
const std::string kRecordName = CountRecordPath(kPageHitFileName).string();

CountRecord Record(
  std::array<std::uint64_t, kDayCount> counts = { 28619, 31207, 29950, 30412, 9803 })
{
  CountRecord record;
  record.firstDay = DayFromCivil(2026, 12, 17);
  record.counts = counts;
  record.pages = true;
  record.logs = { "access.log", "access.log.1" };
  record.span = LogSpan{ { DayFromCivil(2026, 12, 8), 4 }, { DayFromCivil(2026, 12, 21), 29000 } };
  record.made = 1797926700; // 2026-12-22T08:05:00Z
  return record;
}

class SnapshotRecord : public testing::Test
{
protected:
  void SetUp() override { dir_.Write(kPageHitFileName, kCounts); }

  // The bytes of output as the snapshot writes it with these options; its
  // standard error goes to err.
  std::string Output(const std::string& output,
                     std::vector<std::string> options = {},
                     std::string* err = nullptr)
  {
    options.push_back(output);
    const auto result = ChildProcess(kSnapshot, options, dir_.Path()).Finish(60s);
    EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
    if (err != nullptr) {
      *err = result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
    std::string bytes = Contents(dir_.Path() / output);
    EXPECT_FALSE(bytes.empty()) << output;
    std::filesystem::remove(dir_.Path() / output);
    return bytes;
  }

  ScratchDir dir_;
};

// The picture and the model are the same as --first-day gives.
class SnapshotRecordFormat
  : public SnapshotRecord
  , public testing::WithParamInterface<const char*>
{};

TEST_P(SnapshotRecordFormat, DatesTheViewersSceneAsFirstDayDoes)
{
  const std::string dated = Output(GetParam(), { "--as-viewer", "--first-day", "2026-12-17" });
  ASSERT_NE(dated, Output(GetParam(), { "--as-viewer" })) << "the dates must change the output";
  dir_.Write(kRecordName, CountRecordText(Record()));
  EXPECT_EQ(Output(GetParam(), { "--as-viewer" }), dated);
}

INSTANTIATE_TEST_SUITE_P(Formats,
                         SnapshotRecordFormat,
                         testing::Values("chart.gltf", "chart.png"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(sizeof "chart." - 1);
                         });

struct UsedCase
{
  const char* name;
  const char* counts; // the data file
  std::array<std::uint64_t, kDayCount> recordCounts;
  std::vector<std::string> options;
  const char* firstDay; // of the model it must equal
};

void PrintTo(const UsedCase& c, std::ostream* out)
{
  *out << c.name;
}

class SnapshotRecordUsed
  : public SnapshotRecord
  , public testing::WithParamInterface<UsedCase>
{};

TEST_P(SnapshotRecordUsed, GivesTheViewersModelOfTheseDates)
{
  dir_.Write(kPageHitFileName, GetParam().counts);
  const std::string expected =
    Output("chart.gltf", { "--as-viewer", "--first-day", GetParam().firstDay });
  dir_.Write(kRecordName, CountRecordText(Record(GetParam().recordCounts)));
  std::vector<std::string> options = GetParam().options;
  options.insert(options.begin(), "--as-viewer");
  EXPECT_EQ(Output("chart.gltf", options), expected);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  SnapshotRecordUsed,
  testing::Values(
    // The data file's reader holds 4294967296 as 2147483647; so is the record's count held.
    UsedCase{ "CountsBeyond32Bits",
              "4294967296\n31207\n29950\n30412\n9803\n",
              { 4294967296, 31207, 29950, 30412, 9803 },
              {},
              "2026-12-17" },
    UsedCase{ "FirstDayOverridesTheRecord",
              kCounts,
              { 28619, 31207, 29950, 30412, 9803 },
              { "--first-day", "2024-03-10" },
              "2024-03-10" }),
  [](const testing::TestParamInfo<UsedCase>& info) { return std::string(info.param.name); });

constexpr const char* kOtherCounts = "the record beside the data file does not match the counts";
constexpr const char* kUnreadable = "the record beside the data file cannot be read";

struct IgnoredCase
{
  const char* name;
  std::vector<std::string> options;
  const char* message; // the one line on standard error
  const char* page;    // what the page says of the record
};

void PrintTo(const IgnoredCase& c, std::ostream* out)
{
  *out << c.name;
}

class SnapshotRecordIgnored
  : public SnapshotRecord
  , public testing::WithParamInterface<IgnoredCase>
{};

// Each case puts something under the record's name that is not the data
// file's record; the output is what it is without a record.
TEST_P(SnapshotRecordIgnored, InOneLineAndTheLabelsAreThoseWithoutIt)
{
  const std::string expected = Output("chart.gltf", GetParam().options);
  const std::string name = GetParam().name;
  if (name.rfind("DataFileChangedByHand", 0) == 0) {
    dir_.Write(kRecordName, CountRecordText(Record({ 28619, 31207, 29950, 30412, 9804 })));
  } else if (name == "NotJson") {
    dir_.Write(kRecordName, "28619\n");
  } else if (name == "NotARecord") {
    dir_.Write(kRecordName, "{\"counts\": [1, 2, 3, 4, 5]}");
  } else {
    std::filesystem::create_directory(dir_.Path() / kRecordName);
  }
  std::string err;
  EXPECT_EQ(Output("chart.gltf", GetParam().options, &err), expected);
  EXPECT_EQ(err, std::string("pagehit-snapshot: ") + GetParam().message + "\n");
  EXPECT_NE(Output("chart.html", GetParam().options, &err).find(GetParam().page), std::string::npos)
    << GetParam().page;
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  SnapshotRecordIgnored,
  testing::Values(
    IgnoredCase{ "DataFileChangedByHand",
                 {},
                 "ignoring 'Daily_pagehit_extracted.json', which has counts that are not those of "
                 "'Daily_pagehit_extracted.txt'; the days' dates are not known",
                 kOtherCounts },
    IgnoredCase{ "DataFileChangedByHandAsViewer",
                 { "--as-viewer" },
                 "ignoring 'Daily_pagehit_extracted.json', which has counts that are not those of "
                 "'Daily_pagehit_extracted.txt'; the days keep the fixed labels",
                 kOtherCounts },
    IgnoredCase{ "NotJson",
                 {},
                 "ignoring 'Daily_pagehit_extracted.json', which is not JSON; the days' dates are "
                 "not known",
                 kUnreadable },
    IgnoredCase{ "NotARecord",
                 { "--first-day", "2024-03-10" },
                 "ignoring 'Daily_pagehit_extracted.json', which needs five counts and five days",
                 kUnreadable },
    IgnoredCase{ "AFolder",
                 {},
                 "ignoring 'Daily_pagehit_extracted.json', which is not a regular file; the days' "
                 "dates are not known",
                 kUnreadable }),
  [](const testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.name); });

} // namespace
