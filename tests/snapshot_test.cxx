// pagehit-snapshot's output rules: where the picture goes, its size, and how
// each failure is reported without leaving anything behind.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "image_diff.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;
const std::filesystem::path kBaselineDir = PAGEHIT_BASELINE_DIR;

constexpr const char* kCounts = "1500\n4200\n9999\n3000\n6543\n";
constexpr const char* kOldPicture = "an older picture";

using Result = ChildProcess::Outcome;

Result RunSnapshot(const ScratchDir& dir, std::vector<std::string> args, bool withDisplay = true)
{
  std::filesystem::path program = kSnapshot;
  if (!withDisplay) {
    args.insert(args.begin(), { "-u", "DISPLAY", kSnapshot.string() });
    program = "/usr/bin/env";
  }
  return ChildProcess(program, args, dir.Path()).Finish(60s);
}

std::set<std::string> Listing(const std::filesystem::path& folder)
{
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(std::filesystem::relative(entry.path(), folder).string());
  }
  return names;
}

std::string Contents(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return { std::istreambuf_iterator<char>(file), {} };
}

class Snapshot : public testing::Test
{
protected:
  void SetUp() override { dir_.Write(kPageHitFileName, kCounts); }
  ScratchDir dir_;
};

TEST_F(Snapshot, WritesTheDefaultPictureInTheWorkingDirectory)
{
  const Result result = RunSnapshot(dir_, {});
  EXPECT_EQ(result.status, std::optional<int>(0));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(PngSize(dir_.Path() / "pagehit-chart.png"), (std::array<int, 2>{ 1000, 1000 }));
  EXPECT_EQ(Listing(dir_.Path()), (std::set<std::string>{ kPageHitFileName, "pagehit-chart.png" }));
}

TEST_F(Snapshot, WritesTheNamedPictureAtTheGivenSize)
{
  std::filesystem::create_directory(dir_.Path() / "out");
  const Result result = RunSnapshot(dir_, { "--size", "640x480", "out/chart.png" });
  EXPECT_EQ(result.status, std::optional<int>(0));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(PngSize(dir_.Path() / "out" / "chart.png"), (std::array<int, 2>{ 640, 480 }));
  EXPECT_EQ(Listing(dir_.Path() / "out"), (std::set<std::string>{ "chart.png" }));
}

TEST_F(Snapshot, ReplacesAnExistingPictureWithAWholeNewOne)
{
  dir_.Write("pagehit-chart.png", kOldPicture);
  EXPECT_EQ(RunSnapshot(dir_, {}).status, std::optional<int>(0));
  EXPECT_EQ(PngSize(dir_.Path() / "pagehit-chart.png"), (std::array<int, 2>{ 1000, 1000 }));
  EXPECT_EQ(Listing(dir_.Path()), (std::set<std::string>{ kPageHitFileName, "pagehit-chart.png" }));
}

TEST_F(Snapshot, PrintsItsUsage)
{
  const Result result = RunSnapshot(dir_, { "--help" });
  EXPECT_EQ(result.status, std::optional<int>(0));
  EXPECT_EQ(
    result.out.rfind("usage: pagehit-snapshot [--size WxH] [--first-day YYYY-MM-DD] [OUTPUT]\n", 0),
    0U)
    << result.out;
  EXPECT_EQ(Listing(dir_.Path()), (std::set<std::string>{ kPageHitFileName }));
}

TEST_F(Snapshot, WritesTheModelAndThePageWithoutADisplay)
{
  dir_.Write("chart.html", kOldPicture);
  for (const char* name : { "chart.gltf", "chart.html", "CHART.HTML" }) {
    const Result result = RunSnapshot(dir_, { "--first-day", "2024-03-10", name }, false);
    EXPECT_EQ(result.status, std::optional<int>(0)) << name << ": " << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(Listing(dir_.Path()),
            (std::set<std::string>{ kPageHitFileName, "chart.gltf", "chart.html", "CHART.HTML" }));
  EXPECT_EQ(Contents(dir_.Path() / "chart.gltf").rfind("{\"accessors\":", 0), 0U);
  const std::string page = Contents(dir_.Path() / "chart.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0U);
  EXPECT_NE(page.find("<th scope=\"row\">March 14, 2024</th><td>6543</td>"), std::string::npos);
  EXPECT_EQ(page, Contents(dir_.Path() / "CHART.HTML"));
}

TEST_F(Snapshot, MatchesTheBaselinePicture)
{
  ASSERT_EQ(RunSnapshot(dir_, {}).status, std::optional<int>(0));
  // Drawn by the same code on the same kind of X server: only edge pixels may
  // differ, and at most 0.01% of them by more than 16 levels in some channel.
  const auto diff =
    CompareImages(dir_.Path() / "pagehit-chart.png", kBaselineDir / "viewer.png", 16);
  ASSERT_TRUE(diff);
  EXPECT_LE(diff->Fraction(), 1e-4) << diff->differing << " pixels differ";
}

struct Failure
{
  const char* name;
  std::vector<std::string> args;
  const char* message; // part of the one line on standard error
  bool withDisplay = true;
};

void PrintTo(const Failure& failure, std::ostream* out)
{
  *out << failure.name;
}

class SnapshotFailure
  : public Snapshot
  , public testing::WithParamInterface<Failure>
{};

TEST_P(SnapshotFailure, SaysWhyInOneLineAndWritesNothing)
{
  dir_.Write("pagehit-chart.png", kOldPicture);
  dir_.Write("notes.txt", "a file, not a folder");
  std::filesystem::create_directory(dir_.Path() / "taken.png");
  const auto before = Listing(dir_.Path());

  const Result result = RunSnapshot(dir_, GetParam().args, GetParam().withDisplay);
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_EQ(Listing(dir_.Path()), before);
  EXPECT_EQ(Contents(dir_.Path() / "pagehit-chart.png"), kOldPicture);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  SnapshotFailure,
  testing::Values(
    Failure{ "MissingFolder", { "missing/chart.png" }, "No such file or directory" },
    Failure{ "FolderIsAFile", { "notes.txt/chart.png" }, "Not a directory" },
    Failure{ "FolderNotWritable", { "/proc/chart.png" }, "cannot write to the folder" },
    Failure{ "OutputIsAFolder", { "taken.png" }, "is a folder" },
    Failure{ "OutputEndsInASlash", { "taken/" }, "cannot tell the format of 'taken/'" },
    Failure{ "SizeWithoutValue", { "--size" }, "--size needs a value" },
    Failure{ "SizeZero", { "--size", "0x100" }, "bad --size '0x100'" },
    Failure{ "SizeOneNumber", { "--size", "100" }, "bad --size '100'" },
    Failure{ "SizeNegative", { "--size", "-5x5" }, "bad --size '-5x5'" },
    Failure{ "SizeTrailingJunk", { "--size", "10x10px" }, "bad --size '10x10px'" },
    Failure{ "SizeTooLarge", { "--size", "100000x10" }, "bad --size '100000x10'" },
    Failure{ "UnknownOption", { "--colour", "red" }, "unknown option '--colour'" },
    Failure{ "TwoOutputs", { "a.png", "b.png" }, "more than one output" },
    Failure{ "UnknownFormat",
             { "chart.jpg" },
             "cannot tell the format of 'chart.jpg': its name must end in .png, .gltf or .html" },
    Failure{ "NoExtension", { "chart" }, "must end in .png, .gltf or .html" },
    Failure{ "FirstDayWithoutValue", { "--first-day" }, "--first-day needs a date" },
    Failure{ "FirstDayNotReal", { "--first-day", "2023-02-29" }, "bad --first-day '2023-02-29'" },
    Failure{ "FirstDayInWords", { "--first-day", "March 10" }, "bad --first-day 'March 10'" },
    Failure{ "PageInAMissingFolder", { "missing/chart.html" }, "No such file or directory", false },
    Failure{ "NoDisplay", { "chart.png" }, "run it under xvfb-run", false }),
  [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

} // namespace
