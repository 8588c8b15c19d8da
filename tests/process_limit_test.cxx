// The viewer and the snapshot's exports under a process limit (prlimit
// --nproc), as in a container's pids limit, where each thread the toolkit or
// the driver starts counts and a refused one must not abort the program or
// leave it waiting. Each runs as a user of its own, whose threads the limit
// counts alone.
#include "chart/page_hit_file.h"
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::filesystem::path kViewer = PAGEHIT_VIEWER;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

struct Program
{
  const char* name;
  const char* output; // the snapshot's; nullptr: the viewer
};

void PrintTo(const Program& program, std::ostream* out)
{
  *out << program.name;
}

// Where the program runs under a limit of processes, as a user of its own.
class UnderALimit : public ViewerWindow
{
protected:
  // setpriv's arguments that run what follows them so; empty where the test
  // cannot.
  std::vector<std::string> Limited(int processes)
  {
    if (getuid() != 0) {
      return {};
    }
    dir_.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
    chmod(dir_.Path().c_str(), 0777);
    const std::string user = std::to_string(60000 + getpid() % 5000);
    return { "--reuid=" + user,
             "--regid=" + user,
             "--clear-groups",
             "/usr/bin/prlimit",
             "--nproc=" + std::to_string(processes) };
  }
};

constexpr const char* kNotRoot = "the limit counts all the threads of a user; only root can run "
                                 "the program as a user that has no others";

class ProcessLimit
  : public UnderALimit
  , public testing::WithParamInterface<std::tuple<Program, int>>
{};

TEST_P(ProcessLimit, RunsAndEndsWithZero)
{
  const auto& [program, processes] = GetParam();
  std::vector<std::string> args = Limited(processes);
  if (args.empty()) {
    GTEST_SKIP() << kNotRoot;
  }
  if (program.output == nullptr) {
    args.push_back(kViewer.string());
    Start("/usr/bin/setpriv", args);
    Press("q");
    EXPECT_EQ(viewer_->Wait(10s), std::optional<int>(0)) << viewer_->Stderr();
    EXPECT_EQ(viewer_->Stderr(), "");
    return;
  }
  args.insert(args.end(), { kSnapshot.string(), program.output });
  const auto result = ChildProcess("/usr/bin/setpriv", args, dir_.Path()).Finish(60s);
  EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_GT(std::filesystem::file_size(dir_.Path() / program.output), 0U);
}

// A few, and just more than the driver's threads (one a processor) with the
// display check's two processes beside it, or just fewer.
std::vector<int> Limits()
{
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  const std::set<int> limits = { 4, 8, cpus + 1, cpus + 2 };
  return { limits.begin(), limits.end() };
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         ProcessLimit,
                         testing::Combine(testing::Values(Program{ "Model", "chart.gltf" },
                                                          Program{ "Page", "chart.html" },
                                                          Program{ "Picture", "chart.png" },
                                                          Program{ "Viewer", nullptr }),
                                          testing::ValuesIn(Limits())),
                         [](const testing::TestParamInfo<ProcessLimit::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "Under" +
                                  std::to_string(std::get<1>(info.param)) + "Processes";
                         });

// Too few processes for the display check's probe: one line that names the
// limit, and nothing written.
class TooFewProcesses
  : public UnderALimit
  , public testing::WithParamInterface<std::tuple<Program, int>>
{};

TEST_P(TooFewProcesses, IsSaidInOneLine)
{
  const auto& [program, processes] = GetParam();
  if (kSanitized && processes == 1) {
    GTEST_SKIP() << "LeakSanitizer's check at the program's end needs a process of its own";
  }
  std::vector<std::string> args = Limited(processes);
  if (args.empty()) {
    GTEST_SKIP() << kNotRoot;
  }
  const std::filesystem::path run = program.output == nullptr ? kViewer : kSnapshot;
  args.push_back(run.string());
  if (program.output != nullptr) {
    args.emplace_back(program.output);
  }
  const auto before = Listing(dir_.Path());
  const auto result = ChildProcess("/usr/bin/setpriv", args, dir_.Path()).Finish(60s);
  EXPECT_EQ(result.status, std::optional<int>(1));
  EXPECT_EQ(result.err,
            run.filename().string() +
              ": cannot probe the X display: the process limit (ulimit -u) of " +
              std::to_string(processes) + " is reached\n");
  EXPECT_EQ(Listing(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         TooFewProcesses,
                         testing::Combine(testing::Values(Program{ "Picture", "chart.png" },
                                                          Program{ "Viewer", nullptr }),
                                          testing::Values(1, 2)),
                         [](const testing::TestParamInfo<TooFewProcesses::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "Under" +
                                  std::to_string(std::get<1>(info.param)) + "Processes";
                         });

} // namespace
