// The Debian package: its declared dependencies, what it holds besides the
// programs, the viewer it unpacks, and lintian's verdict.
#include "chart/page_hit_file.h"
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path kCPackConfig = PAGEHIT_CPACK_CONFIG;
const std::filesystem::path kDocDir = "usr/share/doc/pagehit-viewer";

// lintian's information tags that stay:
// - binary-has-unneeded-section: the .comment section, the compiler's name and
//   version (40 bytes a program), is kept by strip as CMake runs it for cpack
//   and cmake --install --strip.
const std::set<std::string> kAcceptedTags = { "binary-has-unneeded-section" };

class DebianPackage : public ViewerWindow
{
protected:
  // Makes the package as the README says, in the scratch folder; its path, or
  // an empty one after a failure.
  std::filesystem::path Make()
  {
    const auto out = dir_.Path() / "package";
    const auto log = dir_.Path() / "cpack.log";
    if (!RunCommand("cpack -G DEB --config " + kCPackConfig.string() + " -B " + out.string() +
                    " >" + log.string() + " 2>&1")) {
      std::ifstream text(log);
      ADD_FAILURE() << "cpack failed:\n" << text.rdbuf();
      return {};
    }
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      if (entry.path().extension() == ".deb") {
        return entry.path();
      }
    }
    ADD_FAILURE() << "cpack made no .deb";
    return {};
  }

  std::string Field(const std::filesystem::path& package, const std::string& name)
  {
    return RunCommand("dpkg-deb -f " + package.string() + " " + name).value_or("");
  }
};

TEST_F(DebianPackage, DeclaresRuntimeDependenciesAndUnpacksAWorkingViewer)
{
  const auto package = Make();
  ASSERT_FALSE(package.empty());

  const auto depends = Field(package, "Depends");
  EXPECT_NE(depends.find("libvtk9.1"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libx11-6"), std::string::npos) << depends;
  // The JSON library that the glTF model is mended with.
  EXPECT_NE(depends.find("libjsoncpp25"), std::string::npos) << depends;
  EXPECT_EQ(depends.find("-dev"), std::string::npos) << depends;
  // Pictures on a machine without a screen are drawn under xvfb-run.
  EXPECT_EQ(Field(package, "Suggests"), "xvfb\n");

  const auto root = dir_.Path() / "root";
  ASSERT_TRUE(RunCommand("dpkg-deb -x " + package.string() + " " + root.string()));
  EXPECT_TRUE(std::filesystem::exists(root / "usr/bin/pagehit-snapshot"));

  dir_.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
  Start(root / "usr/bin/pagehit-viewer");
  Press("u");
  const auto lines = Report();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "Camera Position: 5.25 7.675 61.4925");
  QuitCleanly();

  // The web page's script and OGL are inside the program: it needs no
  // file of the package beside it.
  ChildProcess snapshot(root / "usr/bin/pagehit-snapshot", { "chart.html" }, dir_.Path());
  EXPECT_EQ(snapshot.Wait(60s), std::optional<int>(0)) << snapshot.Stderr();
  std::ifstream page(dir_.Path() / "chart.html");
  const std::string text{ std::istreambuf_iterator<char>(page), {} };
  EXPECT_NE(text.find("var PagehitOgl="), std::string::npos);
  EXPECT_NE(text.find("canvas.dataset.state = 'drawn'"), std::string::npos);
}

// The README, the example data file, a copyright file in Debian's
// machine-readable format (checked by python3-debian's parser; lintian reads
// that format only in source packages), and a changelog whose latest entry is
// the package's version.
TEST_F(DebianPackage, HoldsItsDocumentsAndAChangelogOfItsVersion)
{
  const auto package = Make();
  ASSERT_FALSE(package.empty());
  const auto root = dir_.Path() / "root";
  ASSERT_TRUE(RunCommand("dpkg-deb -x " + package.string() + " " + root.string()));

  EXPECT_TRUE(std::filesystem::exists(root / kDocDir / "README.md.gz"));
  EXPECT_TRUE(std::filesystem::exists(root / kDocDir / "examples" / kPageHitFileName));
  const auto copyright = ChildProcess("/usr/bin/python3",
                                      { "-c",
                                        "import sys, debian.copyright as c\n"
                                        "c.Copyright(open(sys.argv[1]), strict=True)",
                                        (root / kDocDir / "copyright").string() },
                                      dir_.Path())
                           .Finish(30s);
  EXPECT_EQ(copyright.status, std::optional<int>(0)) << copyright.err;
  const auto changelog = dir_.Path() / "changelog";
  ASSERT_TRUE(RunCommand("gzip -dc " + (root / kDocDir / "changelog.Debian.gz").string() + " >" +
                         changelog.string()));
  const auto logged = RunCommand("dpkg-parsechangelog -l " + changelog.string() + " -S Version");
  ASSERT_TRUE(logged);
  EXPECT_EQ(*logged, Field(package, "Version"));
}

// Every error and warning fails, and so does every information tag (also the
// pedantic ones) that is not accepted above. A hardened build also has no
// hardening tag.
TEST_F(DebianPackage, PassesLintian)
{
  const auto package = Make();
  ASSERT_FALSE(package.empty());
  // lintian unpacks into TMPDIR: the scratch folder.
  const auto report = ChildProcess("/usr/bin/env",
                                   { "TMPDIR=" + dir_.Path().string(),
                                     "lintian",
                                     "--pedantic",
                                     "--display-info",
                                     package.string() },
                                   dir_.Path())
                        .Finish(300s);
  ASSERT_TRUE(report.status.has_value()) << "lintian did not finish";
  std::istringstream lines(report.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      continue;
    }
    // "I: pagehit-viewer: tag-name context"
    std::istringstream words(line);
    std::string severity;
    std::string package;
    std::string tag;
    words >> severity >> package >> tag;
    const bool accepted =
      (severity == "I:" || severity == "P:") &&
      (kAcceptedTags.count(tag) == 1 || (!PAGEHIT_HARDENED && tag.rfind("hardening-", 0) == 0));
    EXPECT_TRUE(accepted) << line;
  }
  EXPECT_EQ(report.status, std::optional<int>(0)) << report.err;
}

} // namespace
