// The snapshot's model and page, which need no display, under valgrind's
// memcheck: no read of memory that was never set, no bad free or overrun.
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

class Memcheck : public testing::TestWithParam<const char*>
{};

// The parameter is both the snapshot's only argument and the name of the file expected afterwards
// in the scratch directory, where the child runs.
TEST_P(Memcheck, FindsNothingInTheExport)
{
  ScratchDir dir;
  dir.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
  // env drops DISPLAY, so the run cannot lean on the tester's screen. Memcheck errors turn the
  // exit status into 99, and --quiet keeps valgrind's banner out of the stderr that must stay
  // empty.
  const auto result = ChildProcess("/usr/bin/env",
                                   { "-u",
                                     "DISPLAY",
                                     "valgrind",
                                     "--error-exitcode=99",
                                     "--quiet",
                                     std::string("--suppressions=") + PAGEHIT_VALGRIND_SUPPRESSIONS,
                                     kSnapshot.string(),
                                     GetParam() },
                                   dir.Path())
                        .Finish(300s);
  EXPECT_EQ(result.status, std::optional<int>(0));
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Exports,
                         Memcheck,
                         testing::Values("chart.gltf", "chart.html"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // Test names cannot contain the dot of "chart.gltf". Any value but that
                           // one becomes "Page", so a third export needs its own branch, or two
                           // names would collide.
                           return std::string(info.param) == "chart.gltf" ? "Model" : "Page";
                         });

} // namespace
