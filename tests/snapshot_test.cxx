// pagehit-snapshot's output rules: where the picture goes, its size, and how
// each failure is reported without leaving anything behind.
#include "chart/count_record.h"
#include "chart/page_hit_file.h"
#include "chart/scene.h"
#include "child_process.h"
#include "image_diff.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    result.out.rfind(
      "usage: pagehit-snapshot [--size WxH] [--first-day YYYY-MM-DD] [--as-viewer] [OUTPUT]\n", 0),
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
  EXPECT_NE(page.find("<th scope=\"row\">March 14, 2024</th><td>6,543</td>"), std::string::npos);
  EXPECT_EQ(page, Contents(dir_.Path() / "CHART.HTML"));
}

TEST_F(Snapshot, DatesTheLastDaysADateNames)
{
  const Result result = RunSnapshot(dir_, { "--first-day", "9999-12-27", "chart.gltf" }, false);
  EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_NE(Contents(dir_.Path() / "chart.gltf").find("\"bar 9999-12-31\""), std::string::npos);
}

TEST_F(Snapshot, MatchesTheBaselinePicture)
{
  ASSERT_EQ(RunSnapshot(dir_, { "--as-viewer" }).status, std::optional<int>(0));
  // Drawn by the same code on the same kind of X server: only edge pixels may
  // differ, and at most 0.01% of them by more than 16 levels in some channel.
  EXPECT_TRUE(
    SamePicture(dir_.Path() / "pagehit-chart.png", kBaselineDir / "viewer.png", 16, 1e-4));
}

// The picture's shape, width by height.
class SnapshotShape
  : public Snapshot
  , public testing::WithParamInterface<std::array<int, 2>>
{};

TEST_P(SnapshotShape, ShowsTheWholeChartInsideAMargin)
{
  const auto [width, height] = GetParam();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  ASSERT_EQ(RunSnapshot(dir_, { "--as-viewer", "--size", size }).status, std::optional<int>(0));
  const auto picture = dir_.Path() / "pagehit-chart.png";
  std::array<int, 3> background{};
  for (int c = 0; c < 3; ++c) {
    background[c] = static_cast<int>(std::lround(255 * kBackground[c]));
  }
  const auto drawn = DrawnBox(picture, background, 2);
  ASSERT_TRUE(drawn);
  // Nothing drawn within 2% of the picture's side from its edge.
  const int marginX = width / 50;
  const int marginY = height / 50;
  if (drawn->left < marginX || drawn->right >= width - marginX || drawn->bottom < marginY ||
      drawn->top >= height - marginY) {
    ADD_FAILURE() << "drawn: columns " << drawn->left << " to " << drawn->right << ", rows "
                  << drawn->bottom << " to " << drawn->top << " of " << size << ", margins "
                  << marginX << " and " << marginY
                  << "; got: " << KeepPicture(picture, "got").string();
  }
}

// The report chart takes the picture, whatever its shape, but for a margin.
TEST_P(SnapshotShape, ReportFillsThePictureButForItsMargin)
{
  const auto [width, height] = GetParam();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  ASSERT_EQ(RunSnapshot(dir_, { "--size", size }).status, std::optional<int>(0));
  const auto picture = dir_.Path() / "pagehit-chart.png";
  const auto background = PixelColor(picture, 0, 0);
  ASSERT_TRUE(background);
  const auto drawn = DrawnBox(picture, *background, 8);
  ASSERT_TRUE(drawn);
  const int marginX = width / 50;
  const int marginY = height / 50;
  if (drawn->left < marginX || drawn->right >= width - marginX || drawn->bottom < marginY ||
      drawn->top >= height - marginY || drawn->right - drawn->left < 0.9 * width ||
      drawn->top - drawn->bottom < 0.9 * height) {
    ADD_FAILURE() << "drawn: columns " << drawn->left << " to " << drawn->right << ", rows "
                  << drawn->bottom << " to " << drawn->top << " of " << size
                  << "; got: " << KeepPicture(picture, "got").string();
  }
}

// A size that --size takes but that some drivers cannot draw: Mesa's llvmpipe
// draws nothing into a framebuffer of more than 2^27 pixels and says so only
// through OpenGL. The picture is then refused, never written black.
TEST_F(Snapshot, DrawsAPictureBeyondTheDriversLimitOrSaysItCannot)
{
  constexpr int kWidth = 16384;
  constexpr int kHeight = 8193;
  dir_.Write("pagehit-chart.png", kOldPicture);
  const auto before = Listing(dir_.Path());
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const Result result = RunSnapshot(dir_, { "--size", size });
  const auto picture = dir_.Path() / "pagehit-chart.png";
  if (result.status == std::optional<int>(0)) {
    std::array<int, 3> background{};
    for (int c = 0; c < 3; ++c) {
      background[c] = static_cast<int>(std::lround(255 * kBackground[c]));
    }
    // The chart on its background: the corners are background.
    const auto drawn = DrawnBox(picture, background, 2);
    if (!drawn || drawn->left == 0 || drawn->right == kWidth - 1 || drawn->bottom == 0 ||
        drawn->top == kHeight - 1) {
      ADD_FAILURE() << "status 0, but the picture's corners are not the background; got: "
                    << KeepPicture(picture, "got").string();
    }
    return;
  }
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("cannot draw a " + size + " picture"), std::string::npos) << result.err;
  EXPECT_EQ(Listing(dir_.Path()), before);
  EXPECT_EQ(Contents(picture), kOldPicture);
}

// A picture that cannot be drawn is refused before anything is drawn, so
// that the refusal costs neither the memory nor the time of drawing it: one
// that the driver cannot hold (16384 x 16384 would have taken 11 s and 6.4 GB
// before Mesa's llvmpipe said no), and one that would not fit in the memory
// that an address space limit leaves.
struct Impossible
{
  const char* name;
  const char* size;
  std::vector<std::string> limit; // prlimit's options, if any
  const char* message;
};

void PrintTo(const Impossible& impossible, std::ostream* out)
{
  *out << impossible.name;
}

class ImpossibleSize
  : public Snapshot
  , public testing::WithParamInterface<Impossible>
{};

TEST_P(ImpossibleSize, IsRefusedInOneLineBeforeDrawing)
{
  // Far less than any picture of these sizes would take.
  constexpr long kSmallPeakKb = 400 << 10;
#if defined(__SANITIZE_ADDRESS__)
  if (!GetParam().limit.empty()) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
  }
#endif
  dir_.Write("pagehit-chart.png", kOldPicture);
  const auto before = Listing(dir_.Path());
  std::vector<std::string> args = GetParam().limit;
  args.insert(args.end(), { kSnapshot.string(), "--size", GetParam().size });
  const Result result = ChildProcess("/usr/bin/prlimit", args, dir_.Path()).Finish(60s);
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind("pagehit-snapshot: cannot draw a " + std::string(GetParam().size) +
                               " picture: " + GetParam().message,
                             0),
            0U)
    << result.err;
  EXPECT_LT(result.peakMemoryKb, kSmallPeakKb);
  EXPECT_EQ(Listing(dir_.Path()), before);
  EXPECT_EQ(Contents(dir_.Path() / "pagehit-chart.png"), kOldPicture);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  ImpossibleSize,
  testing::Values(
    Impossible{ "BeyondTheDriver",
                "16384x16384",
                {},
                "the OpenGL driver has no framebuffer that large" },
    Impossible{ "BeyondTheMemoryLeft", "8000x8000", { "--as=3000000000" }, "it needs about " }),
  [](const testing::TestParamInfo<Impossible>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Sizes,
                         SnapshotShape,
                         testing::Values(std::array<int, 2>{ 400, 1000 },
                                         std::array<int, 2>{ 1000, 400 },
                                         std::array<int, 2>{ 1000, 1000 }),
                         [](const testing::TestParamInfo<std::array<int, 2>>& info) {
                           return std::string(info.param[0] < info.param[1]   ? "Tall"
                                              : info.param[0] > info.param[1] ? "Wide"
                                                                              : "Square");
                         });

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
  // The counts with their record, under other names too.
  CountRecord record;
  record.firstDay = DayFromCivil(2024, 3, 10);
  record.counts = { 1500, 4200, 9999, 3000, 6543 };
  dir_.Write(CountRecordPath(kPageHitFileName), CountRecordText(record));
  std::filesystem::create_symlink(kPageHitFileName, dir_.Path() / "data.html");
  std::filesystem::create_hard_link(dir_.Path() / kPageHitFileName, dir_.Path() / "counts.gltf");
  std::filesystem::create_symlink(CountRecordPath(kPageHitFileName), dir_.Path() / "record.png");
  std::filesystem::create_symlink("newdir/chart.html", dir_.Path() / "elsewhere.html");
  const auto before = Listing(dir_.Path());
  const std::string counts = Contents(dir_.Path() / kPageHitFileName);

  const Result result = RunSnapshot(dir_, GetParam().args, GetParam().withDisplay);
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_EQ(Listing(dir_.Path()), before);
  EXPECT_EQ(Contents(dir_.Path() / "pagehit-chart.png"), kOldPicture);
  EXPECT_EQ(Contents(dir_.Path() / kPageHitFileName), counts);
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
    // A line feed in a name would split the one line in two.
    Failure{ "UnknownFormatWithALineFeed",
             { "chart\n.jpg" },
             "cannot tell the format of 'chart\\n.jpg'" },
    Failure{ "MissingFolderWithALineFeed",
             { "missing\n/chart.html" },
             "cannot write to the folder of 'missing\\n/chart.html'",
             false },
    Failure{ "FirstDayWithoutValue", { "--first-day" }, "--first-day needs a date" },
    Failure{ "FirstDayNotReal", { "--first-day", "2023-02-29" }, "bad --first-day '2023-02-29'" },
    Failure{ "FirstDayInWords", { "--first-day", "March 10" }, "bad --first-day 'March 10'" },
    Failure{ "PageInAMissingFolder", { "missing/chart.html" }, "No such file or directory", false },
    // The folder named is the one that is missing, not the link's.
    Failure{ "LinkIntoAMissingFolder",
             { "elsewhere.html" },
             "cannot write to the folder of 'newdir/chart.html', where 'elsewhere.html' leads: No "
             "such file or directory",
             false },
    // The chart never takes the place of the counts it shows.
    Failure{ "OutputIsTheDataFileThroughALink",
             { "data.html" },
             "the output 'data.html' is the data file 'Daily_pagehit_extracted.txt': the counts "
             "are never written over",
             false },
    Failure{ "OutputIsTheDataFileByAnotherName",
             { "counts.gltf" },
             "the output 'counts.gltf' is the data file 'Daily_pagehit_extracted.txt'" },
    Failure{ "OutputIsTheRecordThroughALink",
             { "record.png" },
             "the output 'record.png' is the count record 'Daily_pagehit_extracted.json'" },
    // The extractor names no later days.
    Failure{ "FirstDayPastTheLastDayADateNames",
             { "--first-day", "9999-12-28", "chart.gltf" },
             "bad --first-day '9999-12-28': the five days from it run past 9999-12-31, the last "
             "day a date YYYY-MM-DD can name" }),
  [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// A data file that gives no counts: missing, or there but not to be read.
struct WithoutCounts
{
  const char* name;
  std::function<void(const ScratchDir& dir)> make;
  const char* line; // on standard error
  // Run as another user: one whose file is not to be read has no counts.
  bool anotherUser = false;
};

void PrintTo(const WithoutCounts& state, std::ostream* out)
{
  *out << state.name;
}

const WithoutCounts kWithoutCounts[] = {
  { "Missing",
    [](const ScratchDir&) {},
    "pagehit-snapshot: no 'Daily_pagehit_extracted.txt' in the working directory: "
    "pagehit-extract writes it\n" },
  { "Folder",
    [](const ScratchDir& dir) { std::filesystem::create_directory(dir.Path() / kPageHitFileName); },
    "pagehit-snapshot: cannot read 'Daily_pagehit_extracted.txt': it is a folder\n" },
  { "LoopOfLinks",
    [](const ScratchDir& dir) {
      std::filesystem::create_symlink(kPageHitFileName, dir.Path() / kPageHitFileName);
    },
    "pagehit-snapshot: cannot read 'Daily_pagehit_extracted.txt': Too many levels of symbolic "
    "links\n" },
  { "PipeWithoutAWriter",
    [](const ScratchDir& dir) { mkfifo((dir.Path() / kPageHitFileName).c_str(), 0600); },
    "pagehit-snapshot: cannot read 'Daily_pagehit_extracted.txt': it is a pipe that no program "
    "wrote to within 250 ms\n" },
  // As a cron job run as www-data finds the file of a user's run.
  { "AnotherUsersFile",
    [](const ScratchDir& dir) {
      dir.Write(kPageHitFileName, kCounts);
      chmod((dir.Path() / kPageHitFileName).c_str(), 0);
      chmod(dir.Path().c_str(), 0777);
    },
    "pagehit-snapshot: cannot read 'Daily_pagehit_extracted.txt': Permission denied\n",
    true },
};

// Without counts, a chart of zeros would pass for real: each output is
// refused in one line that names the file and says why, and nothing is
// written; the viewer's scene draws its zeros, as the viewer does, with the
// same line.
class SnapshotWithoutData
  : public testing::Test
  , public testing::WithParamInterface<std::tuple<WithoutCounts, const char*>>
{
protected:
  Result Run(std::vector<std::string> args) const
  {
    if (!std::get<0>(GetParam()).anotherUser || getuid() != 0) {
      return RunSnapshot(dir_, args);
    }
    // Root reads any file: the program runs as a user of no files.
    const std::string user = std::to_string(60000 + getpid() % 5000);
    args.insert(args.begin(),
                { "--reuid=" + user, "--regid=" + user, "--clear-groups", kSnapshot.string() });
    return ChildProcess("/usr/bin/setpriv", args, dir_.Path()).Finish(60s);
  }

  ScratchDir dir_;
};

TEST_P(SnapshotWithoutData, SaysWhyInOneLine)
{
  const auto& [state, output] = GetParam();
  state.make(dir_);
  const auto before = Listing(dir_.Path());
  const Result refused = Run({ output });
  EXPECT_EQ(refused.status, std::optional<int>(1));
  EXPECT_EQ(refused.err, state.line);
  EXPECT_EQ(Listing(dir_.Path()), before);

  const Result viewer = Run({ "--as-viewer", output });
  EXPECT_EQ(viewer.status, std::optional<int>(0));
  EXPECT_EQ(viewer.err, state.line);
  auto drawn = before;
  drawn.insert(output);
  EXPECT_EQ(Listing(dir_.Path()), drawn);
}

INSTANTIATE_TEST_SUITE_P(States,
                         SnapshotWithoutData,
                         testing::Combine(testing::ValuesIn(kWithoutCounts),
                                          testing::Values("chart.png", "chart.gltf", "chart.html")),
                         [](const testing::TestParamInfo<SnapshotWithoutData::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::string(std::get<1>(info.param)).substr(sizeof "chart." - 1);
                         });

// A pipe under the data file's name is charted with what its writer gives
// it, read once, by the data file's reader.
TEST(SnapshotOfAPipe, ChartsWhatItsWriterGives)
{
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir.Path() / kPageHitFileName).c_str(), 0600), 0);
  std::thread writer([&dir] {
    const int fd = open((dir.Path() / kPageHitFileName).c_str(), O_WRONLY);
    EXPECT_EQ(write(fd, kCounts, std::strlen(kCounts)), static_cast<ssize_t>(std::strlen(kCounts)));
    close(fd);
  });
  const Result result = RunSnapshot(dir, { "--first-day", "2024-03-10", "chart.html" }, false);
  writer.join();
  EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_NE(
    Contents(dir.Path() / "chart.html").find("<th scope=\"row\">March 14, 2024</th><td>6,543</td>"),
    std::string::npos);
}

class SnapshotInterrupted
  : public Snapshot
  , public testing::WithParamInterface<int>
{};

// Signalled at points across its run, the snapshot leaves the folder as it
// was: the old picture, and no temporary file. A signal that comes after the
// new picture is in place (late in the run, or while the process exits)
// leaves the new picture, whole, and nothing else.
TEST_P(SnapshotInterrupted, LeavesTheFolderAsItWas)
{
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunSnapshot(dir_, {}).status, std::optional<int>(0));
  const auto whole = std::chrono::steady_clock::now() - start;

  const auto picture = dir_.Path() / "pagehit-chart.png";
  const auto before = Listing(dir_.Path());
  int interrupted = 0;
  for (const double part : { 0.1, 0.3, 0.5, 0.7, 0.9 }) {
    dir_.Write("pagehit-chart.png", kOldPicture);
    ChildProcess snapshot(kSnapshot, {}, dir_.Path());
    std::this_thread::sleep_for(
      std::chrono::duration_cast<std::chrono::microseconds>(whole * part));
    snapshot.Signal(GetParam());
    const auto status = snapshot.Wait(60s);
    EXPECT_EQ(Listing(dir_.Path()), before) << "signalled at " << part << " of the run";
    if (Contents(picture) == kOldPicture) {
      ++interrupted;
      EXPECT_EQ(status, std::optional<int>(128 + GetParam())) << part;
    } else {
      EXPECT_EQ(PngSize(picture), (std::array<int, 2>{ 1000, 1000 })) << part;
    }
  }
  // Most signals come while the chart is being drawn.
  EXPECT_GE(interrupted, 3);
}

INSTANTIATE_TEST_SUITE_P(Signals,
                         SnapshotInterrupted,
                         testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

} // namespace
