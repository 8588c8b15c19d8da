// The Debian package: its declared dependencies, and the viewer it unpacks.
#include "chart/page_hit_file.h"
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::filesystem::path kCPackConfig = PAGEHIT_CPACK_CONFIG;

class DebianPackage : public ViewerWindow
{};

TEST_F(DebianPackage, DeclaresRuntimeDependenciesAndUnpacksAWorkingViewer)
{
  const auto out = dir_.Path() / "package";
  ASSERT_TRUE(RunCommand("cpack -G DEB --config " + kCPackConfig.string() + " -B " + out.string() +
                         " >/dev/null"));
  const auto deb = RunCommand("ls " + out.string() + "/*.deb");
  ASSERT_TRUE(deb && !deb->empty());
  const std::string package = deb->substr(0, deb->find('\n'));

  const auto depends = RunCommand("dpkg-deb -f " + package + " Depends");
  ASSERT_TRUE(depends);
  EXPECT_NE(depends->find("libvtk9.1"), std::string::npos) << *depends;
  EXPECT_NE(depends->find("libx11-6"), std::string::npos) << *depends;
  // The JSON library that the glTF model is mended with.
  EXPECT_NE(depends->find("libjsoncpp25"), std::string::npos) << *depends;
  EXPECT_EQ(depends->find("-dev"), std::string::npos) << *depends;

  const auto root = dir_.Path() / "root";
  ASSERT_TRUE(RunCommand("dpkg-deb -x " + package + " " + root.string()));
  EXPECT_TRUE(std::filesystem::exists(root / "usr/bin/pagehit-snapshot"));

  dir_.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
  Start(root / "usr/bin/pagehit-viewer");
  Press("u");
  const auto lines = Report();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "Camera Position: 5.25 7.675 61.4925");
  QuitCleanly();

  // The web page's script and three.js are inside the program: it needs no
  // file of the package beside it.
  ChildProcess snapshot(root / "usr/bin/pagehit-snapshot", { "chart.html" }, dir_.Path());
  EXPECT_EQ(snapshot.Wait(60s), std::optional<int>(0)) << snapshot.Stderr();
  std::ifstream page(dir_.Path() / "chart.html");
  const std::string text{ std::istreambuf_iterator<char>(page), {} };
  EXPECT_NE(text.find("var PagehitThree="), std::string::npos);
  EXPECT_NE(text.find("new T.OrbitControls(camera, canvas)"), std::string::npos);
}

} // namespace
