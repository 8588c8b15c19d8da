// Both drawing programs where no window can be drawn: no display, a display
// with no server, an X server without GLX, and OpenGL that the toolkit cannot
// use. Each says why in one line and exits with 1 before the toolkit starts,
// which would otherwise crash or abort.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::filesystem::path kViewer = PAGEHIT_VIEWER;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

std::string ReadAll(const std::filesystem::path& path)
{
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A display that no X server listens on: neither its socket file nor its
// abstract socket exists.
std::string UnusedDisplay()
{
  const std::string sockets = ReadAll("/proc/net/unix");
  for (int number = 1000;; ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (!std::filesystem::exists(socket) &&
        sockets.find("@" + socket + "\n") == std::string::npos) {
      return ":" + std::to_string(number);
    }
  }
}

enum class Where
{
  NoDisplay,
  NoServer,
  ServerWithoutGlx,
  TestDisplay, // the test run's own X server, which has GLX
};

struct Failure
{
  const char* name;
  Where where;
  std::vector<std::string> environment; // more VAR=value for the program
  const char* problem;                  // part of the one line on standard error
};

void PrintTo(const Failure& failure, std::ostream* out)
{
  *out << failure.name;
}

struct Program
{
  const char* name;
  std::filesystem::path path;
  const char* wayOut;
};

void PrintTo(const Program& program, std::ostream* out)
{
  *out << program.name;
}

class DisplayFailure : public testing::TestWithParam<std::tuple<Program, Failure>>
{
protected:
  // An X server of the test's own, without GLX. It picks a free display
  // number and listens on an abstract socket only, taking no lock file, so
  // that it leaves nothing behind.
  static void SetUpTestSuite()
  {
    const std::vector<std::string> args = { "-displayfd", "1",       "-extension", "GLX",
                                            "-nolisten",  "tcp",     "-nolisten",  "unix",
                                            "-nolock",    "-screen", "0",          "640x480x24" };
    server_ =
      std::make_unique<ChildProcess>("/usr/bin/Xvfb", args, std::filesystem::temp_directory_path());
    const auto number = server_->ReadLine(20s);
    ASSERT_TRUE(number) << "Xvfb did not start: " << server_->Stderr();
    withoutGlx_ = ":" + *number;
  }

  static void TearDownTestSuite()
  {
    server_->Signal(SIGTERM);
    server_->Wait(10s);
    server_.reset();
  }

  // The program's environment, as arguments to env.
  static std::vector<std::string> Environment(const Failure& failure, std::string& display)
  {
    std::vector<std::string> args;
    switch (failure.where) {
      case Where::NoDisplay:
        args = { "-u", "DISPLAY" };
        break;
      case Where::NoServer:
        display = UnusedDisplay();
        break;
      case Where::ServerWithoutGlx:
        display = withoutGlx_;
        break;
      case Where::TestDisplay:
        if (const char* own = std::getenv("DISPLAY")) {
          display = own;
        }
        break;
    }
    if (!display.empty()) {
      args.push_back("DISPLAY=" + display);
    }
    args.insert(args.end(), failure.environment.begin(), failure.environment.end());
    return args;
  }

  inline static std::unique_ptr<ChildProcess> server_;
  inline static std::string withoutGlx_;
  ScratchDir dir_;
};

TEST_P(DisplayFailure, SaysWhyInOneLineAndExitsWithOne)
{
  const auto& [program, failure] = GetParam();
  dir_.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
  const auto before = Listing(dir_.Path());

  std::string display;
  std::vector<std::string> args = Environment(failure, display);
  args.push_back(program.path.string());
  const auto result = ChildProcess("/usr/bin/env", args, dir_.Path()).Finish(30s);

  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(result.out, "");
  ASSERT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind(std::string(program.name) + ": ", 0), 0U) << result.err;
  EXPECT_NE(result.err.find(failure.problem), std::string::npos) << result.err;
  if (!display.empty()) {
    EXPECT_NE(result.err.find("X display " + display), std::string::npos) << result.err;
  }
  EXPECT_NE(result.err.find(program.wayOut), std::string::npos) << result.err;
  // Nothing written, and no core file.
  EXPECT_EQ(Listing(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  DisplayFailure,
  testing::Combine(
    testing::Values(
      Program{ "pagehit-viewer",
               kViewer,
               "run it under xvfb-run, or use pagehit-snapshot on a machine without a screen" },
      Program{ "pagehit-snapshot", kSnapshot, "run it under xvfb-run" }),
    testing::Values(
      Failure{ "NoDisplay", Where::NoDisplay, {}, "DISPLAY is not set" },
      Failure{ "NoServer", Where::NoServer, {}, "cannot connect to X display" },
      Failure{ "ServerWithoutGlx", Where::ServerWithoutGlx, {}, "has no GLX extension" },
      // As over ssh -X: this server refuses indirect GLX, and the toolkit aborts.
      Failure{ "IndirectGlx",
               Where::TestDisplay,
               { "LIBGL_ALWAYS_INDIRECT=1" },
               "gives no usable OpenGL context" },
      // The toolkit would draw black pictures, or crash below 3.0.
      Failure{ "OpenGlTooOld",
               Where::TestDisplay,
               { "MESA_GL_VERSION_OVERRIDE=3.0" },
               "gives OpenGL 3.0 only" })),
  [](const testing::TestParamInfo<DisplayFailure::ParamType>& info) {
    std::string name = std::get<0>(info.param).name;
    name = name.substr(name.find('-') + 1);
    name[0] = static_cast<char>(std::toupper(name[0]));
    return name + std::get<1>(info.param).name;
  });

} // namespace
