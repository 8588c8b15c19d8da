// The real viewer in a real window, driven by key presses through xdotool.
#include "chart/page_hit_file.h"
#include "image_diff.h"
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>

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

void ExpectFramedFocalPoint(const std::string& line)
{
  const std::string prefix = "Camera Focal Point: 5.25 7.675 ";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
  EXPECT_LT(std::fabs(std::stod(line.substr(prefix.size()))), 1e-6) << line;
}

TEST_F(ViewerWindow, OpensAThousandPixelSquareAndIsSilentWithoutUserEvents)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start(kViewer);
  const auto geometry = RunCommand("xdotool getwindowgeometry " + window_);
  ASSERT_TRUE(geometry);
  EXPECT_NE(geometry->find("Geometry: 1000x1000"), std::string::npos) << *geometry;
  EXPECT_EQ(viewer_->ReadLine(1s), std::nullopt);
  QuitCleanly();
}

TEST_F(ViewerWindow, EachUserEventReportsTheFramedCameraAtOnce)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start(kViewer);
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
  Start(kViewer, { "--help", "-o", "other.txt", kPageHitFileName });
  Press("u");
  const auto lines = Report();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], kFramedPosition);
  QuitCleanly();
}

TEST_F(ViewerWindow, RunsWithoutADataFileAndDoesNotCreateOne)
{
  Start(kViewer);
  Press("u");
  EXPECT_EQ(Report().size(), 2U);
  QuitCleanly();
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / kPageHitFileName));
}

TEST_F(ViewerWindow, FirstFrameMatchesTheBaselinePicture)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start(kViewer);
  const auto shot = Screenshot();
  EXPECT_TRUE(
    SamePicture(shot, kBaselineDir / "viewer.png", kChannelTolerance, kMaxDifferingFraction));
  // A picture of other counts must fail the same comparison.
  const auto other = CompareImages(shot, kBaselineDir / "viewer-no-data.png", kChannelTolerance);
  ASSERT_TRUE(other);
  EXPECT_GT(other->Fraction(), kMaxDifferingFraction) << other->differing << " pixels differ";
  QuitCleanly();
}

// xdotool windowclose destroys the window, as a window manager's kill does;
// the viewer's event loop ends, and so does the viewer, as after 'q'.
TEST_F(ViewerWindow, EndsWhenAnotherClientDestroysItsWindow)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start(kViewer);
  Press("u");
  EXPECT_EQ(Report().size(), 2U);
  ASSERT_TRUE(RunCommand("xdotool windowclose " + window_));
  EXPECT_EQ(viewer_->Wait(10s), std::optional<int>(0));
  EXPECT_EQ(viewer_->Stderr(), "");
}

// The first window mapped on display from now on, as its client maps it;
// 0 if none comes within timeout.
Window NextMappedWindow(Display* display, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event{};
      XNextEvent(display, &event);
      if (event.type == MapNotify) {
        return event.xmap.window;
      }
    }
    pollfd ready{ ConnectionNumber(display), POLLIN, 0 };
    poll(&ready, 1, 50);
  }
  return 0;
}

// Closed the moment it is mapped, while the viewer draws its first frame into
// it, the window's loss ends the viewer with 0 all the same, every time.
TEST_F(ViewerWindow, EndsWithZeroWhenItsWindowIsClosedAsItShows)
{
  constexpr int kTries = 5;
  dir_.Write(kPageHitFileName, kCounts);
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  // The window may be gone already when this client destroys it.
  XSetErrorHandler([](Display* /*display*/, XErrorEvent* /*error*/) { return 0; });
  XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
  XSync(display.get(), False);
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    ChildProcess viewer(kViewer, {}, dir_.Path());
    const Window shown = NextMappedWindow(display.get(), 20s);
    ASSERT_NE(shown, 0U) << "try " << attempt << ": no window was mapped";
    XDestroyWindow(display.get(), shown);
    XSync(display.get(), False);
    EXPECT_EQ(viewer.Wait(10s), std::optional<int>(0)) << "try " << attempt;
    EXPECT_EQ(viewer.Stderr(), "") << "try " << attempt;
  }
}

// Started with descriptors 0 to 2 closed, as by 'pagehit-viewer <&- >&-': the
// X connection must not take one of their numbers, or the camera report is
// written into it and the viewer never hears from the server again.
struct Closed
{
  const char* name;
  const char* redirections;
};

void PrintTo(const Closed& closed, std::ostream* out)
{
  *out << closed.name;
}

class ViewerWithClosedDescriptors
  : public ViewerWindow
  , public testing::WithParamInterface<Closed>
{};

TEST_P(ViewerWithClosedDescriptors, ReportsAndQuitsWithZero)
{
  dir_.Write(kPageHitFileName, kCounts);
  Start("/bin/sh",
        { "-c", std::string("exec \"$0\" ") + GetParam().redirections, kViewer.string() });
  Press("u");
  Press("q");
  EXPECT_EQ(viewer_->Wait(10s), std::optional<int>(0)) << viewer_->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Descriptors,
                         ViewerWithClosedDescriptors,
                         testing::Values(Closed{ "InputAndOutput", "<&- >&-" },
                                         Closed{ "AllThree", "<&- >&- 2>&-" }),
                         [](const testing::TestParamInfo<Closed>& info) {
                           return std::string(info.param.name);
                         });

class SnapshotOfTheWindow
  : public ViewerWindow
  , public testing::WithParamInterface<const char*>
{};

TEST_P(SnapshotOfTheWindow, EqualsTheViewersFirstFrame)
{
  if (GetParam() != nullptr) {
    dir_.Write(kPageHitFileName, GetParam());
  }
  ChildProcess snapshot(kSnapshot, { "--as-viewer", "snapshot.png" }, dir_.Path());
  ASSERT_EQ(snapshot.Wait(60s), std::optional<int>(0)) << snapshot.Stderr();
  Start(kViewer);
  EXPECT_TRUE(SamePicture(
    dir_.Path() / "snapshot.png", Screenshot(), kChannelTolerance, kMaxDifferingFraction));
  QuitCleanly();
}

INSTANTIATE_TEST_SUITE_P(DataFiles,
                         SnapshotOfTheWindow,
                         testing::Values(kCounts, nullptr),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param != nullptr ? "Counts" : "NoDataFile");
                         });

} // namespace
