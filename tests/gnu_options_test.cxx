// Both tools take their options in the GNU forms: a command line written in
// the short forms gives what the same command written out in full gives.
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs a tool twice for each Case, once with each of its two command lines, in two scratch
// directories that start with the same log and counts file. It then compares exit status, standard
// output, standard error and, where the case names one, the file written. Since each run has a
// directory of its own, neither can read or overwrite what the other wrote.
constexpr const char* kLog =
  "127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 2326\n"
  "127.0.0.1 - - [12/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 2326\n";

struct Case
{
  const char* name;
  const char* program;
  std::vector<std::string> gnu;     // the command line in the GNU forms
  std::vector<std::string> spelled; // the same, each option and value apart
  const char* output;               // a file both write, or null
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its name in messages,
// instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

class GnuOptions : public testing::TestWithParam<Case>
{};

TEST_P(GnuOptions, MeanWhatTheOptionsWrittenOutMean)
{
  const ScratchDir gnuDir;
  const ScratchDir spelledDir;
  for (const ScratchDir* dir : { &gnuDir, &spelledDir }) {
    dir->Write("access.log", kLog);
    dir->Write("Daily_pagehit_extracted.txt", "1500\n4200\n9999\n3000\n6543\n");
  }
  const auto gnu = ChildProcess(GetParam().program, GetParam().gnu, gnuDir.Path()).Finish(60s);
  const auto spelled =
    ChildProcess(GetParam().program, GetParam().spelled, spelledDir.Path()).Finish(60s);
  // Success is asked of one run; the equality below carries it to the other. Without this, two
  // runs that fail alike would pass.
  EXPECT_EQ(gnu.status, std::optional<int>(0)) << gnu.err;
  EXPECT_EQ(gnu.status, spelled.status);
  EXPECT_EQ(gnu.out, spelled.out);
  EXPECT_EQ(gnu.err, spelled.err);
  if (GetParam().output != nullptr) {
    const std::string written = Contents(gnuDir.Path() / GetParam().output);
    // Two empty files would compare equal, so one must first be shown to hold something.
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, Contents(spelledDir.Path() / GetParam().output));
  }
}

// In "-qo-" the q takes no value, so o follows in the same word and takes the rest, "-", as its
// value: --quiet -o - when spelled out.
INSTANTIATE_TEST_SUITE_P(
  Tools,
  GnuOptions,
  testing::Values(Case{ "extract_equals_attached_and_bundled",
                        PAGEHIT_EXTRACT,
                        { "--from=2000-10-10", "-j4", "-qo", "-", "access.log" },
                        { "--from", "2000-10-10", "-j", "4", "--quiet", "-o", "-", "access.log" },
                        nullptr },
                  Case{ "extract_abbreviated_after_the_log",
                        PAGEHIT_EXTRACT,
                        { "access.log", "--fr=2000-10-09", "-qo-" },
                        { "--from", "2000-10-09", "--quiet", "-o", "-", "access.log" },
                        nullptr },
                  Case{ "snapshot_equals",
                        PAGEHIT_SNAPSHOT,
                        { "--size=120x80", "--first-day=2024-03-10", "chart.gltf" },
                        { "--size", "120x80", "--first-day", "2024-03-10", "chart.gltf" },
                        "chart.gltf" },
                  Case{ "snapshot_double_dash",
                        PAGEHIT_SNAPSHOT,
                        { "--size=40x30", "--", "-chart.gltf" },
                        { "--size", "40x30", "./-chart.gltf" },
                        "-chart.gltf" }),
  [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
