// Both drawing programs under a limit on their address space (ulimit -v),
// from 200 MB to 3 GB. Where it leaves too little for the toolkit and the
// driver, they say so in one line, naming the limit, and end with 1 before
// anything is drawn; where it leaves enough, they draw and end with 0 (the
// viewer with the driver's drawing threads, whose stacks and memory arenas
// would fill it, kept in bounds). Never an abort or a crash, which the driver
// gave at limits in between.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace {

const std::filesystem::path kViewer = PAGEHIT_VIEWER;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;
const std::string kGlxErrorShim = PAGEHIT_GLX_ERROR_SHIM;

enum class Outcome
{
  kDraws,
  kRefused,
  kEither, // near what drawing takes: refused or drawn, but not a crash
};

struct Limit
{
  int kib;
  Outcome outcome;
};

struct Program
{
  const char* name;
  std::filesystem::path path;
  const char* output; // the snapshot's picture; nullptr: the viewer's window
};

void PrintTo(const Program& program, std::ostream* out)
{
  *out << program.name;
}

void PrintTo(const Limit& limit, std::ostream* out)
{
  *out << limit.kib << " KiB";
}

struct Ending
{
  std::optional<int> status;
  std::string err;
};

// command run under a limit of kib KiB, as the shell's ulimit -v sets it; a
// viewer that shows its window is closed with 'q'.
Ending RunUnderLimit(const Program& program,
                     int kib,
                     const std::filesystem::path& dir,
                     const std::vector<std::string>& environment = {})
{
  std::vector<std::string> args = environment;
  args.insert(args.end(),
              { "/bin/sh",
                "-c",
                "ulimit -v " + std::to_string(kib) + R"( && exec "$0" "$@")",
                program.path.string() });
  if (program.output != nullptr) {
    args.emplace_back(program.output);
    const auto result = ChildProcess("/usr/bin/env", args, dir).Finish(60s);
    return { result.status, result.err };
  }
  ChildProcess viewer("/usr/bin/env", args, dir);
  // A refusal comes before any window.
  auto status = viewer.Wait(2s);
  if (!status && RunCommand("timeout 20 xdotool search --sync --onlyvisible --name "
                            "'^Visualization Toolkit' windowfocus --sync key q")) {
    status = viewer.Wait(10s);
  }
  return { status, viewer.Stderr() };
}

// Refused in one line that says the limit is what is short.
void ExpectRefusedForMemory(const Ending& ending, const Program& program)
{
  EXPECT_EQ(ending.status, std::optional<int>(1)) << ending.err;
  EXPECT_EQ(std::count(ending.err.begin(), ending.err.end(), '\n'), 1) << ending.err;
  EXPECT_EQ(ending.err.rfind(std::string(program.name) + ": ", 0), 0U) << ending.err;
  EXPECT_NE(ending.err.find("address space"), std::string::npos) << ending.err;
  EXPECT_NE(ending.err.find("ulimit -v"), std::string::npos) << ending.err;
}

class MemoryLimit : public testing::TestWithParam<std::tuple<Program, Limit>>
{
protected:
  void SetUp() override
  {
    if (kSanitized) {
      GTEST_SKIP() << "a memory limit stops the sanitizers before the program starts";
    }
    dir_.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
  }

  ScratchDir dir_;
};

TEST_P(MemoryLimit, DrawsOrSaysSoInOneLine)
{
  const auto& [program, limit] = GetParam();
  const Ending ending = RunUnderLimit(program, limit.kib, dir_.Path());
  const bool drawn = ending.status == std::optional<int>(0);
  if (limit.outcome == Outcome::kDraws || (limit.outcome == Outcome::kEither && drawn)) {
    EXPECT_EQ(ending.status, std::optional<int>(0)) << ending.err;
    EXPECT_EQ(ending.err, "");
    if (program.output != nullptr) {
      EXPECT_TRUE(std::filesystem::exists(dir_.Path() / program.output));
    }
    return;
  }
  ExpectRefusedForMemory(ending, program);
  if (program.output != nullptr) {
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / program.output));
  }
}

INSTANTIATE_TEST_SUITE_P(
  Limits,
  MemoryLimit,
  testing::Combine(testing::Values(Program{ "pagehit-viewer", kViewer, nullptr },
                                   Program{ "pagehit-snapshot", kSnapshot, "chart.png" }),
                   // In KiB. Refused where the probe's driver ran out and the
                   // picture blamed the display; near the need, the driver
                   // crashed (360000: 139 for the viewer), or aborted (420000,
                   // the viewer; 500000, the snapshot); above, it crashed with
                   // a drawing thread a processor (560000 on 15 processors,
                   // and with a memory arena each up to 2500000).
                   testing::Values(Limit{ 200000, Outcome::kRefused },
                                   Limit{ 300000, Outcome::kRefused },
                                   Limit{ 360000, Outcome::kEither },
                                   Limit{ 420000, Outcome::kEither },
                                   Limit{ 500000, Outcome::kEither },
                                   Limit{ 560000, Outcome::kDraws },
                                   Limit{ 700000, Outcome::kDraws },
                                   Limit{ 1250000, Outcome::kDraws },
                                   Limit{ 1750000, Outcome::kDraws },
                                   Limit{ 2500000, Outcome::kDraws },
                                   Limit{ 3000000, Outcome::kDraws })),
  [](const testing::TestParamInfo<MemoryLimit::ParamType>& info) {
    const std::string program = std::get<0>(info.param).name;
    return std::string(program == "pagehit-viewer" ? "Viewer" : "Snapshot") + "Under" +
           std::to_string(std::get<1>(info.param).kib) + "KiB";
  });

// A driver that crashes under a limit, where what drawing takes was thought
// to fit, is taken for one that ran out of memory.
TEST(MemoryLimitCrash, ADriverThatCrashesUnderALimitRanOutOfMemory)
{
  if (kSanitized) {
    GTEST_SKIP() << "a memory limit stops the sanitizers before the program starts";
  }
  ScratchDir dir;
  dir.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
  const Program viewer{ "pagehit-viewer", kViewer, nullptr };
  const Ending ending = RunUnderLimit(
    viewer, 3000000, dir.Path(), { "LD_PRELOAD=" + kGlxErrorShim, "GLX_SHIM_CRASH=1" });
  ExpectRefusedForMemory(ending, viewer);
  EXPECT_NE(ending.err.find("not enough memory to draw: the OpenGL driver failed"),
            std::string::npos)
    << ending.err;
}

} // namespace
