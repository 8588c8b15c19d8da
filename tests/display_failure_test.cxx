// Both drawing programs where no window can be drawn: no display, a display
// with no server, a server that refuses the program, an X server without GLX,
// a screen that is not there, OpenGL that the toolkit cannot use, and a
// driver that crashes. Each says why in one line and exits with 1 before the
// toolkit starts, which would otherwise crash or abort.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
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
// Preloaded, it makes GLX give a context with an X error and no legacy one,
// or crash (GLX_SHIM_CRASH).
const std::string kGlxErrorShim = PAGEHIT_GLX_ERROR_SHIM;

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
  NoServerNamedWithALineBreak, // whose name would split the message
  ServerWithoutGlx,
  ServerWithAuthorisation, // which the program has no cookie for
  NoSuchScreen,            // the test run's own X server, screen -1
  TestDisplay,             // the test run's own X server, which has GLX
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
  static void SetUpTestSuite()
  {
    withoutGlxServer_ = StartOwnXServer({ "-extension", "GLX" }, withoutGlx_);
    // A server that lets in only the holders of a cookie from its file.
    std::string pattern = (std::filesystem::temp_directory_path() / "pagehit-auth-XXXXXX").string();
    authDir_ = mkdtemp(pattern.data());
    WriteCookie(authDir_ / "server");
    authServer_ = StartOwnXServer({ "-auth", (authDir_ / "server").string() }, withAuth_);
  }

  static void TearDownTestSuite()
  {
    for (auto* server : { &withoutGlxServer_, &authServer_ }) {
      (*server)->Signal(SIGTERM);
      (*server)->Wait(10s);
      server->reset();
    }
    std::filesystem::remove_all(authDir_);
  }

  // An X authority file of one MIT-MAGIC-COOKIE-1 entry; the server takes its
  // cookie whatever display number the entry names.
  static void WriteCookie(const std::filesystem::path& file)
  {
    std::string entry;
    auto field = [&entry](const std::string& bytes) {
      entry += static_cast<char>(bytes.size() >> 8U);
      entry += static_cast<char>(bytes.size() & 0xffU);
      entry += bytes;
    };
    entry += std::string("\x01\x00", 2); // FamilyLocal
    field("localhost");
    field("0");
    field("MIT-MAGIC-COOKIE-1");
    field("pagehit-cookie-16");
    std::ofstream(file, std::ios::binary) << entry;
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
      case Where::NoServerNamedWithALineBreak:
        display = UnusedDisplay() + "\nsecond line";
        break;
      case Where::ServerWithoutGlx:
        display = withoutGlx_;
        break;
      case Where::ServerWithAuthorisation:
        display = withAuth_;
        args.push_back("XAUTHORITY=" + (authDir_ / "no-such-file").string());
        break;
      case Where::NoSuchScreen:
        if (const char* own = std::getenv("DISPLAY")) {
          display = std::string(own) + ".-1";
        }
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

  inline static std::unique_ptr<ChildProcess> withoutGlxServer_;
  inline static std::unique_ptr<ChildProcess> authServer_;
  inline static std::filesystem::path authDir_;
  inline static std::string withoutGlx_;
  inline static std::string withAuth_;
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
  if (!display.empty() && failure.where != Where::NoServerNamedWithALineBreak) {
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
      Failure{ "NameWithALineBreak", Where::NoServerNamedWithALineBreak, {}, "\\nsecond line'; " },
      Failure{ "ServerWithoutGlx", Where::ServerWithoutGlx, {}, "has no GLX extension" },
      // Xlib would print the server's reason at each of five tries.
      Failure{ "AuthorisationRefused",
               Where::ServerWithAuthorisation,
               {},
               "refused the connection: 'Authorization required" },
      Failure{ "NoSuchScreen", Where::NoSuchScreen, {}, "has no screen -1" },
      // The driver's own lines are the reason, inside ours.
      Failure{ "DriverMissing",
               Where::TestDisplay,
               { "LIBGL_DRIVERS_PATH=/nonexistent" },
               "gives no usable OpenGL context (the driver says 'libGL error: " },
      // The toolkit takes the error for a failure and falls back to a legacy
      // context, which this one does not give.
      Failure{ "ContextWithAnXError",
               Where::TestDisplay,
               { "LD_PRELOAD=" + kGlxErrorShim,
                 // AddressSanitizer would refuse a library loaded before it.
                 "ASAN_OPTIONS=verify_asan_link_order=0:halt_on_error=1" },
               "gives no usable OpenGL context" },
      // The probe's child dies, and the program says how.
      Failure{ "DriverCrashes",
               Where::TestDisplay,
               { "LD_PRELOAD=" + kGlxErrorShim,
                 "GLX_SHIM_CRASH=1",
                 // AddressSanitizer would report the crash and exit with 1.
                 "ASAN_OPTIONS=verify_asan_link_order=0:halt_on_error=1:handle_segv=0" },
               "gives no usable OpenGL context: its driver crashed (Segmentation fault)" },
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

// A server that is starting refuses the connection until it listens, so a
// refusal without the server's words is tried again: five tries, 100 ms
// apart, before the program gives up.
TEST(DisplayRefusal, IsTriedAgainBeforeTheProgramGivesUp)
{
  ScratchDir dir;
  dir.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
  const auto began = std::chrono::steady_clock::now();
  const auto result =
    ChildProcess("/usr/bin/env", { "DISPLAY=" + UnusedDisplay(), kSnapshot.string() }, dir.Path())
      .Finish(30s);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 400ms);
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_NE(result.err.find("cannot connect to X display"), std::string::npos) << result.err;
}

} // namespace
