// A fixture that runs a viewer binary in a real window, in a scratch working
// directory, and drives it by key presses through xdotool.
#ifndef PAGEHIT_TESTS_VIEWER_WINDOW_H
#define PAGEHIT_TESTS_VIEWER_WINDOW_H

#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ViewerWindow : public testing::Test
{
protected:
  void Start(const std::filesystem::path& program, const std::vector<std::string>& args = {})
  {
    viewer_.emplace(program, args, dir_.Path());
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
    auto shot = dir_.Path() / "window.png";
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

#endif
