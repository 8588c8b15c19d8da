// The manual pages: each renders without a warning from groff, and a tool's
// page describes every option that its --help lists.
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>

namespace {

const std::filesystem::path kManDir = PAGEHIT_MAN_DIR;

struct Page
{
  const char* name;
  const char* program; // the tool whose --help the page is checked against
};

void PrintTo(const Page& page, std::ostream* out)
{
  *out << page.name;
}

// The page as man shows it, as plain text (no bold or underline by overstrike).
ChildProcess::Outcome Render(const ScratchDir& dir, const Page& page)
{
  const auto source = kManDir / (std::string(page.name) + ".1");
  return ChildProcess("/bin/sh",
                      { "-c", "exec groff -man -Tutf8 -ww -P-cbou '" + source.string() + "'" },
                      dir.Path())
    .Finish(10s);
}

// The words of a help text that are options: "--size", "-o", "--from".
std::set<std::string> Options(std::string_view help)
{
  std::set<std::string> options;
  std::size_t at = 0;
  while ((at = help.find('-', at)) != std::string_view::npos) {
    const bool startsWord =
      at == 0 || std::string_view(" \t\n[|").find(help[at - 1]) != std::string_view::npos;
    const std::size_t end = help.find_first_of(" \t\n]|,", at);
    const std::string_view word = help.substr(at, end - at);
    if (startsWord && word.size() > 1 &&
        (std::isalpha(static_cast<unsigned char>(word[1])) != 0 || word[1] == '-')) {
      options.emplace(word);
    }
    at = end == std::string_view::npos ? help.size() : end;
  }
  return options;
}

class ManPage : public testing::TestWithParam<Page>
{
protected:
  ScratchDir dir_;
};

TEST_P(ManPage, RendersWithoutAWarning)
{
  const auto page = Render(dir_, GetParam());
  EXPECT_EQ(page.status, std::optional<int>(0));
  EXPECT_EQ(page.err, "");
  EXPECT_NE(page.out.find("EXIT STATUS"), std::string::npos);
}

// The viewer reads no options; the tools' pages are checked against their help.
class ToolManPage : public ManPage
{};

TEST_P(ToolManPage, DescribesEveryOptionOfTheHelp)
{
  const auto help = ChildProcess(GetParam().program, { "--help" }, dir_.Path()).Finish(10s);
  ASSERT_EQ(help.status, std::optional<int>(0));
  const auto options = Options(help.out);
  EXPECT_TRUE(options.count("--help") == 1 && options.count("--version") == 1) << help.out;
  const auto page = Render(dir_, GetParam());
  for (const auto& option : options) {
    EXPECT_NE(page.out.find(option), std::string::npos) << option << " is not in the page";
  }
}

const auto kName = [](const auto& info) {
  return std::string(info.param.name).substr(sizeof "pagehit-" - 1);
};
const Page kViewer{ "pagehit-viewer", nullptr };
const Page kSnapshot{ "pagehit-snapshot", PAGEHIT_SNAPSHOT };
const Page kExtract{ "pagehit-extract", PAGEHIT_EXTRACT };

INSTANTIATE_TEST_SUITE_P(Programs, ManPage, testing::Values(kViewer, kSnapshot, kExtract), kName);
INSTANTIATE_TEST_SUITE_P(Tools, ToolManPage, testing::Values(kSnapshot, kExtract), kName);

} // namespace
