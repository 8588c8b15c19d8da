#include "common/quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case
{
  const char* name;
  std::string text;
  std::size_t limit;
  std::string quoted;
};

void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

class QuotedText : public testing::TestWithParam<Case>
{};

TEST_P(QuotedText, StaysOnOneLineAndShowsWhatItHides)
{
  EXPECT_EQ(Quoted(GetParam().text, GetParam().limit), GetParam().quoted);
}

constexpr std::size_t kAll = std::string::npos;

INSTANTIATE_TEST_SUITE_P(
  Cases,
  QuotedText,
  testing::Values(
    Case{ "plain", "access.log", kAll, "'access.log'" },
    Case{ "empty", "", kAll, "''" },
    Case{ "line_breaks", "a\nb\rc\td", kAll, "'a\\nb\\rc\\td'" },
    Case{ "quote_and_backslash", "it's a\\b", kAll, "'it\\'s a\\\\b'" },
    Case{ "control_bytes", std::string("\x1b[2J\x7f\x01", 6), kAll, "'\\x1b[2J\\x7f\\x01'" },
    Case{ "nul", std::string("a\0b", 3), kAll, "'a\\x00b'" },
    Case{ "utf8_kept", "caf\xc3\xa9.log", kAll, "'caf\xc3\xa9.log'" },
    Case{ "utf8_of_four_bytes_kept", "\xf0\x9f\x93\x88.log", kAll, "'\xf0\x9f\x93\x88.log'" },
    // A C1 control (here CSI, which a terminal takes as the start of an
    // escape sequence) in UTF-8, and the bytes of a name that is not UTF-8.
    Case{ "c1_control",
          "a\xc2\x9b"
          "2Jb",
          kAll,
          "'a\\xc2\\x9b2Jb'" },
    // The bidirectional controls, which would show the text after them
    // reordered (an excerpt "gpj.exe" read as "exe.jpg"), at both ends of
    // their two ranges; the characters around them are shown.
    Case{ "right_to_left_override",
          "a\xe2\x80\xae"
          "gpj.exe",
          kAll,
          "'a\\xe2\\x80\\xaegpj.exe'" },
    Case{ "bidirectional_embeddings_and_isolates",
          "\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9",
          kAll,
          "'\\xe2\\x80\\xaa\\xe2\\x81\\xa6\\xe2\\x81\\xa9'" },
    Case{ "next_to_bidirectional_controls_kept",
          "\xe2\x80\xaf\xe2\x81\xa5",
          kAll,
          "'\xe2\x80\xaf\xe2\x81\xa5'" },
    Case{ "latin1_bytes", "caf\xe9\x9b.log", kAll, "'caf\\xe9\\x9b.log'" },
    Case{ "overlong_form", "\xc0\xaf", kAll, "'\\xc0\\xaf'" },
    Case{ "cut_by_default",
          std::string(1000, 'x'),
          kQuotedLimit,
          "'" + std::string(256, 'x') + "...'" },
    Case{ "cut_at_limit", "(0 s) \"GET /index.html", 11, "'(0 s) \"GET ...'" },
    Case{ "exactly_the_limit", "abc", 3, "'abc'" }),
  [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A name is quoted only where a control byte, or a byte that is not UTF-8,
// would break the message or steer the terminal.
TEST(PlainOrQuoted, QuotesOnlyANameWithAControlOrAByteThatIsNotUtf8)
{
  EXPECT_EQ(PlainOrQuoted(":56"), ":56");
  EXPECT_EQ(PlainOrQuoted("it's caf\xc3\xa9.log"), "it's caf\xc3\xa9.log");
  EXPECT_EQ(PlainOrQuoted("a\nb"), "'a\\nb'");
  EXPECT_EQ(PlainOrQuoted(std::string("a\x7f", 2)), "'a\\x7f'");
  EXPECT_EQ(PlainOrQuoted("a\xc2\x85"
                          "b"),
            "'a\\xc2\\x85b'");
  EXPECT_EQ(PlainOrQuoted("caf\xe9.log"), "'caf\\xe9.log'");
  EXPECT_EQ(PlainOrQuoted("x\xe2\x80\xaegol.log"), "'x\\xe2\\x80\\xaegol.log'");
}

// A word of a command to copy reads back as the same bytes, in bash too.
TEST(ShellWord, IsPlainQuotedOrEscapedAsTheShellReadsIt)
{
  EXPECT_EQ(ShellWord("access.log.2.xz"), "access.log.2.xz");
  EXPECT_EQ(ShellWord("/var/log/nginx"), "/var/log/nginx");
  EXPECT_EQ(ShellWord("my logs"), "'my logs'");
  EXPECT_EQ(ShellWord("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellWord(""), "''");
  EXPECT_EQ(ShellWord("caf\xc3\xa9"), "'caf\xc3\xa9'");
  EXPECT_EQ(ShellWord("a\nb's"), "$'a\\nb\\'s'");
  EXPECT_EQ(ShellWord("\xe2\x80\xae"), "$'\\xe2\\x80\\xae'");
}

} // namespace
