// Both drawing programs on an X server that takes the connection and never
// answers: a stopped server, and a listener that never replies, as a dead
// ssh -X tunnel is; and on one that stops answering later, while the
// snapshot draws a large picture or the viewer its first frame. Xlib would
// wait for the answer forever; the programs give up after a few seconds
// without one, with one line and status 1. A server that answers late, and
// one that stops while the viewer's window is shown, are waited for. A
// connection lost, to a server that ends or to another client that kills it,
// is one line of the program's own.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::filesystem::path kViewer = PAGEHIT_VIEWER;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;
// The programs' time limit is 5 s; the rest is for a busy machine.
constexpr auto kWithin = 9s;
constexpr auto kBeyondTheLimit = 6s;
constexpr const char* kCounts = "1500\n4200\n9999\n3000\n6543\n";
// X displays on TCP listen on 6000 + their number.
constexpr int kFirstTcpPort = 6000;

enum class Silence
{
  StoppedServer,
  ListenerThatNeverAnswers,
};

void PrintTo(Silence silence, std::ostream* out)
{
  *out << (silence == Silence::StoppedServer ? "stopped server" : "listener that never answers");
}

struct Program
{
  const char* name;
  std::filesystem::path path;
};

void PrintTo(const Program& program, std::ostream* out)
{
  *out << program.name;
}

class SilentDisplay : public testing::TestWithParam<std::tuple<Program, Silence>>
{
protected:
  // An X server of the test's own, stopped once it listens.
  static void SetUpTestSuite()
  {
    server_ = StartOwnXServer({}, stopped_);
    server_->Signal(SIGSTOP);
  }

  static void TearDownTestSuite()
  {
    server_->Signal(SIGCONT);
    server_->Signal(SIGTERM);
    server_->Wait(10s);
    server_.reset();
  }

  // A TCP listener on the loopback address that never accepts: the kernel
  // completes each connection, and nothing is ever sent. Its display.
  std::string ListenerThatNeverAnswers()
  {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int port = kFirstTcpPort + 100; port < kFirstTcpPort + 1000; ++port) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          listen(listener_, 8) == 0) {
        return "127.0.0.1:" + std::to_string(port - kFirstTcpPort);
      }
    }
    ADD_FAILURE() << "no free port for a listener";
    return {};
  }

  void TearDown() override
  {
    if (listener_ >= 0) {
      close(listener_);
    }
  }

  inline static std::unique_ptr<ChildProcess> server_;
  inline static std::string stopped_;
  int listener_ = -1;
  ScratchDir dir_;
};

TEST_P(SilentDisplay, GivesUpWithinTheTimeLimitInOneLine)
{
  const auto& [program, silence] = GetParam();
  dir_.Write(kPageHitFileName, kCounts);
  const std::string display =
    silence == Silence::StoppedServer ? stopped_ : ListenerThatNeverAnswers();

  const auto start = std::chrono::steady_clock::now();
  const auto result =
    ChildProcess("/usr/bin/env", { "DISPLAY=" + display, program.path.string() }, dir_.Path())
      .Finish(kWithin);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_LT(took, kWithin);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind(
              std::string(program.name) + ": X display " + display + " does not answer; ", 0),
            0U)
    << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         SilentDisplay,
                         testing::Combine(testing::Values(Program{ "pagehit-viewer", kViewer },
                                                          Program{ "pagehit-snapshot", kSnapshot }),
                                          testing::Values(Silence::StoppedServer,
                                                          Silence::ListenerThatNeverAnswers)),
                         [](const testing::TestParamInfo<SilentDisplay::ParamType>& info) {
                           const std::string program = std::get<0>(info.param).name;
                           return std::string(program == "pagehit-viewer" ? "Viewer" : "Snapshot") +
                                  (std::get<1>(info.param) == Silence::StoppedServer
                                     ? "StoppedServer"
                                     : "ListenerThatNeverAnswers");
                         });

// The server stops, or ends, once a program is past the check: a client of
// the test's own sees the program's window made or mapped, then the server is
// stopped. Each test has a server of its own.
class StoppingServer : public testing::Test
{
protected:
  void SetUp() override
  {
    server_ = StartOwnXServer({}, display_);
    dir_.Write(kPageHitFileName, kCounts);
    watcher_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(watcher_, nullptr);
    XSelectInput(watcher_, DefaultRootWindow(watcher_), SubstructureNotifyMask);
    XSync(watcher_, False);
  }

  void TearDown() override
  {
    server_->Signal(SIGCONT);
    if (watcher_ != nullptr) {
      XCloseDisplay(watcher_);
    }
    server_->Signal(SIGTERM);
    server_->Wait(10s);
  }

  // Waits for the next top-level window to be made width pixels wide, or,
  // with a width of 0, to be mapped; the window made, or 0 where none came
  // within 20 s.
  Window AwaitWindow(int width)
  {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(watcher_) > 0) {
        XEvent event{};
        XNextEvent(watcher_, &event);
        if (width > 0 ? event.type == CreateNotify && event.xcreatewindow.width == width
                      : event.type == MapNotify) {
          return width > 0 ? event.xcreatewindow.window : event.xmap.window;
        }
      }
      pollfd ready{ ConnectionNumber(watcher_), POLLIN, 0 };
      poll(&ready, 1, 50);
    }
    return 0;
  }

  ChildProcess Start(const std::filesystem::path& program, const std::vector<std::string>& args)
  {
    std::vector<std::string> command = { "DISPLAY=" + display_, program.string() };
    command.insert(command.end(), args.begin(), args.end());
    return { "/usr/bin/env", command, dir_.Path() };
  }

  // xdotool's command on the viewer's window.
  bool Press(const char* key) const
  {
    return RunCommand("DISPLAY=" + display_ +
                      " timeout 20 xdotool search --sync --onlyvisible --name " +
                      "'^Visualization Toolkit' windowfocus --sync key " + key)
      .has_value();
  }

  void ExpectGivesUp(const ChildProcess::Outcome& result, const std::string& program) const
  {
    EXPECT_EQ(result.status, std::optional<int>(1));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind(program + ": X display " + display_ + " does not answer; ", 0), 0U)
      << result.err;
  }

  std::unique_ptr<ChildProcess> server_;
  std::string display_;
  Display* watcher_ = nullptr;
  ScratchDir dir_;
};

// Stopped 0.2 s into a 2000 x 2000 picture: for good, the snapshot gives up;
// for less than the time limit, it draws the picture.
struct Pause
{
  const char* name;
  std::chrono::milliseconds length; // 0: for good
};

void PrintTo(const Pause& pause, std::ostream* out)
{
  *out << pause.name;
}

class StoppingServerWhileDrawing
  : public StoppingServer
  , public testing::WithParamInterface<Pause>
{};

TEST_P(StoppingServerWhileDrawing, TheSnapshotGivesUpOnlyOnASilentServer)
{
  ChildProcess snapshot = Start(kSnapshot, { "--size", "2000x2000", "chart.png" });
  ASSERT_TRUE(AwaitWindow(2000)) << snapshot.Stderr();
  std::this_thread::sleep_for(200ms);
  server_->Signal(SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  if (GetParam().length.count() > 0) {
    std::this_thread::sleep_for(GetParam().length);
    server_->Signal(SIGCONT);
  }
  const auto result = snapshot.Finish(kWithin + GetParam().length);
  if (GetParam().length.count() > 0) {
    EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "chart.png"));
    return;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, kWithin);
  ExpectGivesUp(result, "pagehit-snapshot");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "chart.png"));
}

INSTANTIATE_TEST_SUITE_P(Pauses,
                         StoppingServerWhileDrawing,
                         testing::Values(Pause{ "ForGood", 0ms }, Pause{ "ForTwoSeconds", 2s }),
                         [](const testing::TestParamInfo<Pause>& info) {
                           return std::string(info.param.name);
                         });

// Stopped as the viewer's window is mapped, before its first frame is shown.
TEST_F(StoppingServer, TheViewerGivesUpBeforeItsFirstFrame)
{
  ChildProcess viewer = Start(kViewer, {});
  ASSERT_TRUE(AwaitWindow(0)) << viewer.Stderr();
  server_->Signal(SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  const auto result = viewer.Finish(kWithin);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, kWithin);
  EXPECT_EQ(result.out, "");
  ExpectGivesUp(result, "pagehit-viewer");
}

// Once the window is shown, the viewer waits for its server as any X client
// does, however long: the session goes on when the server does.
TEST_F(StoppingServer, TheViewerWaitsOnceItsWindowIsShown)
{
  ChildProcess viewer = Start(kViewer, {});
  ASSERT_TRUE(Press("u"));
  ASSERT_TRUE(viewer.ReadLine(10s)) << viewer.Stderr();
  server_->Signal(SIGSTOP);
  std::this_thread::sleep_for(kBeyondTheLimit);
  server_->Signal(SIGCONT);
  ASSERT_TRUE(Press("q"));
  EXPECT_EQ(viewer.Wait(10s), std::optional<int>(0)) << viewer.Stderr();
  EXPECT_EQ(viewer.Stderr(), "");
}

// The connection lost while a program draws, or once the viewer's window is
// shown: the server ends, or another client kills the program's connection
// (xdotool windowkill): one line of the program's own and status 1, not
// Xlib's lines.
enum class Loss
{
  ServerEnded,
  // While the program was stopped: the snapshot's watch of the server sees
  // the loss first.
  ServerEndedWhileStopped,
  ClientKilled,
};

const char* LossName(Loss loss)
{
  return loss == Loss::ServerEnded               ? "ServerEnded"
         : loss == Loss::ServerEndedWhileStopped ? "ServerEndedWhileStopped"
                                                 : "ClientKilled";
}

void PrintTo(Loss loss, std::ostream* out)
{
  *out << LossName(loss);
}

class LostConnection
  : public StoppingServer
  , public testing::WithParamInterface<std::tuple<Program, Loss>>
{};

TEST_P(LostConnection, IsSaidInOneLine)
{
  const auto& [program, loss] = GetParam();
  const bool viewer = program.path == kViewer;
  ChildProcess child =
    viewer ? Start(kViewer, {}) : Start(kSnapshot, { "--size", "2000x2000", "chart.png" });
  Window window = 0;
  if (viewer) {
    // Shown, and answering its keys.
    ASSERT_TRUE(Press("u"));
    ASSERT_TRUE(child.ReadLine(10s)) << child.Stderr();
    window = std::stoul(RunCommand("DISPLAY=" + display_ +
                                   " xdotool search --onlyvisible --name '^Visualization Toolkit'")
                          .value_or("0"));
  } else {
    window = AwaitWindow(2000);
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_NE(window, 0U) << child.Stderr();
  if (loss == Loss::ClientKilled) {
    XKillClient(watcher_, window);
    XSync(watcher_, False);
  } else {
    const bool stopped = loss == Loss::ServerEndedWhileStopped;
    if (stopped) {
      child.Signal(SIGSTOP);
    }
    // Xlib would end the test on its lost connection.
    XCloseDisplay(std::exchange(watcher_, nullptr));
    server_->Signal(SIGKILL);
    if (stopped) {
      std::this_thread::sleep_for(2s);
      child.Signal(SIGCONT);
    }
  }
  const auto result = child.Finish(kWithin);
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(result.err,
            std::string(program.name) + ": the connection to X display " + display_ +
              " is lost: its server ended, or another client closed it\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "chart.png"));
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         LostConnection,
                         testing::Combine(testing::Values(Program{ "pagehit-viewer", kViewer },
                                                          Program{ "pagehit-snapshot", kSnapshot }),
                                          testing::Values(Loss::ServerEnded,
                                                          Loss::ServerEndedWhileStopped,
                                                          Loss::ClientKilled)),
                         [](const testing::TestParamInfo<LostConnection::ParamType>& info) {
                           const std::string program = std::get<0>(info.param).name;
                           return std::string(program == "pagehit-viewer" ? "Viewer" : "Snapshot") +
                                  LossName(std::get<1>(info.param));
                         });

} // namespace
