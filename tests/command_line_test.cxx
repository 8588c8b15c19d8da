/*
 * Checks ParseCommandLine by turning all it did with one command line into a single string.
 * Callbacks add each option as they are called, the operands follow a bar, and an error puts its
 * message in place of the whole. Two tables, one of accepted forms and one of errors, run through
 * the same test body, and a separate test parses twice in a row.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Arguments
{
  // Inserts the program name before any pointer is taken, since a later insertion could move the
  // strings and leave argv pointing at freed memory. The options under test thus begin at index 1.
  explicit Arguments(std::vector<std::string> args) : text(std::move(args))
  {
    text.insert(text.begin(), "tool");
    argv.reserve(text.size() + 1);
    for (std::string& arg : text) {
      argv.push_back(arg.data());
    }
    // As in main, a null pointer ends argv and Count() leaves it out: { "-q" } gives a count of 2
    // and three pointers.
    argv.push_back(nullptr);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  int Count() const { return static_cast<int>(text.size()); }

  std::vector<std::string> text;
  std::vector<char*> argv;
};

// What a command line made of the options below: the options taken, in
// order, each as name or name=value, then the operands; or the error.
std::string Parse(Arguments& args)
{
  std::string taken;
  // A null value marks a flag and gives the bare name, while an empty value keeps its equals sign,
  // so "--from=" shows as "from= ".
  auto record = [&](const char* name) {
    return [&taken, name](const char* value) {
      taken += std::string(name) + (value != nullptr ? std::string("=") + value : "") + " ";
    };
  };
  try {
    // The third item of a row is null for a flag, otherwise the end of the message "--from needs
    // ...". from and first both begin with f, so "--f" fits two options.
    const std::vector<std::string> operands =
      ParseCommandLine(args.Count(),
                       args.argv.data(),
                       {
                         { "from", 0, "a value (see --help)", record("from") },
                         { "first", 0, "a value (see --help)", record("first") },
                         { "pages", 0, nullptr, record("pages") },
                         { nullptr, 'o', "a value (see --help)", record("o") },
                         { nullptr, 'j', "a value (see --help)", record("j") },
                         { "quiet", 'q', nullptr, record("quiet") },
                       });
    taken += "|";
    for (const std::string& operand : operands) {
      taken += " " + operand;
    }
  } catch (const UsageError& error) {
    return std::string("error: ") + error.what();
  }
  return taken;
}

std::string Parse(std::vector<std::string> args)
{
  Arguments arguments(std::move(args));
  return Parse(arguments);
}

struct Case
{
  const char* name;
  std::vector<std::string> args;
  std::string parsed;
};

void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

class CommandLine : public testing::TestWithParam<Case>
{};

TEST_P(CommandLine, TakesTheGnuForms)
{
  EXPECT_EQ(Parse(GetParam().args), GetParam().parsed);
}

// getopt_long remembers where it stood inside a bundle of short options.
TEST(CommandLine, StartsAfreshAfterAnErrorInsideABundle)
{
  // The first parse stops at x with j unread, and the second must not go on from there. stopped
  // outlives both parses, so a position kept inside "-qxj" still points at living memory.
  Arguments stopped({ "-qxj" });
  EXPECT_EQ(Parse(stopped), "error: unknown option '-x' (see --help)");
  EXPECT_EQ(Parse({ "a.log" }), "| a.log");
}

// -o takes the rest of its bundle as the value, or the next argument when nothing is left, even
// one that starts with a dash. "--fro" is enough for from, as first differs at the second letter.
INSTANTIATE_TEST_SUITE_P(
  Forms,
  CommandLine,
  testing::Values(
    Case{ "long_with_equals", { "--from=2024-03-01" }, "from=2024-03-01 |" },
    Case{ "long_then_value", { "--from", "2024-03-01" }, "from=2024-03-01 |" },
    Case{ "long_with_empty_value", { "--from=" }, "from= |" },
    Case{ "short_attached", { "-j4" }, "j=4 |" },
    Case{ "short_then_value", { "-j", "4" }, "j=4 |" },
    Case{ "bundled_then_value", { "-qo", "-" }, "quiet o=- |" },
    Case{ "bundled_attached", { "-qo-" }, "quiet o=- |" },
    Case{ "abbreviated", { "--pa", "--fro", "x" }, "pages from=x |" },
    Case{ "value_starting_with_a_dash", { "-o", "-x", "--from", "-5" }, "o=-x from=-5 |" },
    Case{ "operands_anywhere", { "a.log", "--pages", "b.log", "-q" }, "pages quiet | a.log b.log" },
    Case{ "double_dash_ends_options", { "--quiet", "--", "--pages", "-q" }, "quiet | --pages -q" },
    Case{ "dash_is_an_operand", { "-", "-q" }, "quiet | -" },
    Case{ "repeated", { "-q", "--quiet", "-j1", "-j2" }, "quiet quiet j=1 j=2 |" }),
  [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// An ambiguous "--f" is reported like an unknown option. In the last case 256 characters of the
// argument are kept, the two dashes and 254 x, before the dots.
INSTANTIATE_TEST_SUITE_P(
  Errors,
  CommandLine,
  testing::Values(
    Case{ "unknown_long", { "--colour" }, "error: unknown option '--colour' (see --help)" },
    Case{ "unknown_long_with_value",
          { "--colour=red" },
          "error: unknown option '--colour' (see --help)" },
    Case{ "unknown_short", { "-x" }, "error: unknown option '-x' (see --help)" },
    Case{ "unknown_in_a_bundle", { "-qx" }, "error: unknown option '-x' (see --help)" },
    Case{ "ambiguous", { "--f", "x" }, "error: unknown option '--f' (see --help)" },
    Case{ "long_without_value", { "a.log", "--from" }, "error: --from needs a value (see --help)" },
    Case{ "short_without_value", { "-q", "-o" }, "error: -o needs a value (see --help)" },
    Case{ "bundled_without_value", { "-qo" }, "error: -o needs a value (see --help)" },
    Case{ "value_for_a_flag", { "--pages=yes" }, "error: --pages takes no value (see --help)" },
    Case{ "value_for_a_flag_with_a_letter",
          { "--quiet=1" },
          "error: --quiet takes no value (see --help)" },
    Case{ "newline_in_an_unknown_option",
          { "--a\nb" },
          "error: unknown option '--a\\nb' (see --help)" },
    // No name before the value: the whole argument is shown.
    Case{ "value_without_a_name", { "--=x" }, "error: unknown option '--=x' (see --help)" },
    // A huge argument is cut in the message.
    Case{ "huge_unknown_option",
          { "--" + std::string(100000, 'x') },
          "error: unknown option '--" + std::string(254, 'x') + "...' (see --help)" }),
  [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
