// --version of the command-line tools: the project's version, on standard
// output, and nothing else done.
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Program
{
  const char* name;
  const char* path;
};

void PrintTo(const Program& program, std::ostream* out)
{
  *out << program.name;
}

class VersionOption : public testing::TestWithParam<Program>
{};

TEST_P(VersionOption, PrintsTheNameAndProjectVersionAndDoesNothingElse)
{
  const ScratchDir dir;
  // An output named as well changes nothing: --version only prints.
  const auto result =
    ChildProcess(GetParam().path, { "--version", "out.txt" }, dir.Path()).Finish(10s);
  EXPECT_EQ(result.status, std::optional<int>(0));
  EXPECT_EQ(result.out, std::string(GetParam().name) + " " PAGEHIT_VERSION "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(Tools,
                         VersionOption,
                         testing::Values(Program{ "pagehit-snapshot", PAGEHIT_SNAPSHOT },
                                         Program{ "pagehit-extract", PAGEHIT_EXTRACT }),
                         [](const auto& info) {
                           return std::string(info.param.name).substr(sizeof "pagehit-" - 1);
                         });

} // namespace
