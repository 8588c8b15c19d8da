// The viewer under a limit on its address space (ulimit -v), where the
// driver's drawing threads, a stack and a memory arena each, would leave the
// driver too little and crash it: it opens its window and ends with 0.
#include "chart/page_hit_file.h"
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::filesystem::path kViewer = PAGEHIT_VIEWER;

class MemoryLimit
  : public ViewerWindow
  , public testing::WithParamInterface<int>
{};

TEST_P(MemoryLimit, TheViewerRunsAndEndsWithZero)
{
  if (kSanitized) {
    GTEST_SKIP() << "a memory limit stops the sanitizers before the program starts";
  }
  dir_.Write(kPageHitFileName, "1500\n4200\n9999\n3000\n6543\n");
  Start("/bin/sh",
        { "-c", "ulimit -v " + std::to_string(GetParam()) + " && exec " + kViewer.string() });
  QuitCleanly();
}

// In KiB: limits at which the driver crashed with a drawing thread a processor.
INSTANTIATE_TEST_SUITE_P(Limits,
                         MemoryLimit,
                         testing::Values(1250000, 1750000, 2500000),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "KiB";
                         });

} // namespace
