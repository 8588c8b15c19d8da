// Both drawing programs on an X server that takes the connection and never
// answers: a stopped server, and a listener that never replies, as a dead
// ssh -X tunnel is. Xlib would wait for the answer forever; the programs give
// up after a few seconds, with one line and status 1.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <tuple>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::filesystem::path kViewer = PAGEHIT_VIEWER;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;
// The programs' time limit is 5 s; the rest is for a busy machine.
constexpr auto kWithin = 9s;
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
    const std::vector<std::string> args = { "-displayfd", "1",    "-nolisten", "tcp",
                                            "-nolisten",  "unix", "-nolock" };
    server_ =
      std::make_unique<ChildProcess>("/usr/bin/Xvfb", args, std::filesystem::temp_directory_path());
    const auto number = server_->ReadLine(20s);
    ASSERT_TRUE(number) << "Xvfb did not start: " << server_->Stderr();
    stopped_ = ":" + *number;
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
  dir_.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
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

} // namespace
