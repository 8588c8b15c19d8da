// The real viewer in a real window, driven by key presses through xdotool.
#include "chart/scene.h"
#include "child_process.h"
#include "image_diff.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kViewer = PAGEHIT_VIEWER;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;
const std::filesystem::path kBaselineDir = PAGEHIT_BASELINE_DIR;

constexpr const char* kCounts = "1500\n4200\n9999\n3000\n6543\n";
constexpr const char* kFramedPosition = "Camera Position: 5.25 7.675 61.4925";

// The window may differ from its baseline only in anti-aliased edges: at most
// 0.01% of its pixels by more than 16 levels in some channel.
constexpr int kChannelTolerance = 16;
constexpr double kMaxDifferingFraction = 1e-4;

class ViewerWindow : public testing::Test
{
protected:
  void Start(const std::vector<std::string>& args = {})
  {
    viewer_.emplace(kViewer, args, dir_.Path());
    const auto found = RunCommand(
      "timeout 20 xdotool search --sync --onlyvisible --name '^Visualization Toolkit' | head -n 1");
    ASSERT_TRUE(found && !found->empty()) << "no viewer window appeared";
    window_ = found->substr(0, found->find('\n'));
  }

  void Press(const char* key)
  {
    ASSERT_TRUE(RunCommand("xdotool windowfocus --sync " + window_ + " key " + key));
  }

  // A screenshot of the window once its first frame is on screen: a report
  // comes from the event loop, which starts after that frame.
  std::filesystem::path Screenshot()
  {
    Press("u");
    EXPECT_EQ(Report().size(), 2U);
    const auto shot = dir_.Path() / "window.png";
    EXPECT_TRUE(RunCommand("import -window " + window_ + " " + shot.string()));
    return shot;
  }

  // One camera report, read while the window is still open.
  std::vector<std::string> Report()
  {
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) {
      if (auto line = viewer_->ReadLine(10s)) {
        lines.push_back(*line);
      }
    }
    return lines;
  }

  // Quits with 'q' and checks the ending: status 0, nothing more on either stream.
  void QuitCleanly()
  {
    Press("q");
    EXPECT_EQ(viewer_->Wait(10s), std::optional<int>(0));
    EXPECT_EQ(viewer_->ReadRest(2s), "");
    EXPECT_EQ(viewer_->Stderr(), "");
  }

  ScratchDir dir_;
  std::optional<ChildProcess> viewer_;
  std::string window_;
};

void ExpectFramedFocalPoint(const std::string& line)
{
  const std::string prefix = "Camera Focal Point: 5.25 7.675 ";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
  EXPECT_LT(std::fabs(std::stod(line.substr(prefix.size()))), 1e-6) << line;
}

TEST_F(ViewerWindow, OpensAThousandPixelSquareAndIsSilentWithoutUserEvents)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start();
  const auto geometry = RunCommand("xdotool getwindowgeometry " + window_);
  ASSERT_TRUE(geometry);
  EXPECT_NE(geometry->find("Geometry: 1000x1000"), std::string::npos) << *geometry;
  EXPECT_EQ(viewer_->ReadLine(1s), std::nullopt);
  QuitCleanly();
}

TEST_F(ViewerWindow, EachUserEventReportsTheFramedCameraAtOnce)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start();
  for (int event = 0; event < 2; ++event) {
    Press("u");
    const auto lines = Report();
    ASSERT_EQ(lines.size(), 2U) << "event " << event;
    EXPECT_EQ(lines[0], kFramedPosition);
    ExpectFramedFocalPoint(lines[1]);
  }
  QuitCleanly();
}

TEST_F(ViewerWindow, IgnoresCommandLineArguments)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start({ "--help", "-o", "other.txt", kPageHitFileName });
  Press("u");
  const auto lines = Report();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], kFramedPosition);
  QuitCleanly();
}

TEST_F(ViewerWindow, RunsWithoutADataFileAndDoesNotCreateOne)
{
  Start();
  Press("u");
  EXPECT_EQ(Report().size(), 2U);
  QuitCleanly();
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / kPageHitFileName));
}

TEST_F(ViewerWindow, FirstFrameMatchesTheBaselinePicture)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start();
  const auto shot = Screenshot();
  const auto same = CompareImages(shot, kBaselineDir / "viewer.png", kChannelTolerance);
  ASSERT_TRUE(same);
  EXPECT_LE(same->Fraction(), kMaxDifferingFraction) << same->differing << " pixels differ";
  // A picture of other counts must fail the same comparison.
  const auto other = CompareImages(shot, kBaselineDir / "viewer-no-data.png", kChannelTolerance);
  ASSERT_TRUE(other);
  EXPECT_GT(other->Fraction(), kMaxDifferingFraction) << other->differing << " pixels differ";
  QuitCleanly();
}

class SnapshotOfTheWindow
  : public ViewerWindow
  , public testing::WithParamInterface<const char*>
{};

TEST_P(SnapshotOfTheWindow, EqualsTheViewersFirstFrame)
{
  if (GetParam() != nullptr) {
    dir_.Write(kPageHitFileName, GetParam());
  }
  ChildProcess snapshot(kSnapshot, { "snapshot.png" }, dir_.Path());
  ASSERT_EQ(snapshot.Wait(60s), std::optional<int>(0)) << snapshot.Stderr();
  Start();
  const auto diff = CompareImages(dir_.Path() / "snapshot.png", Screenshot(), kChannelTolerance);
  ASSERT_TRUE(diff);
  EXPECT_LE(diff->Fraction(), kMaxDifferingFraction) << diff->differing << " pixels differ";
  QuitCleanly();
}

INSTANTIATE_TEST_SUITE_P(DataFiles,
                         SnapshotOfTheWindow,
                         testing::Values(kCounts, nullptr),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param != nullptr ? "Counts" : "NoDataFile");
                         });

} // namespace
