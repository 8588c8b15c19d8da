#include "chart/page_hit_file.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <ostream>
#include <string>

namespace {

using Counts = DailyCounts;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct Case
{
  const char* name;
  std::string content;
  Counts expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

std::string Blanks(std::size_t n)
{
  return { std::string(n, ' ') };
}

class PageHitFileContent : public testing::TestWithParam<Case>
{};

TEST_P(PageHitFileContent, ReadsFiveCountsFromTheWorkingDirectory)
{
  ScratchDir dir;
  dir.Write(kPageHitFileName, GetParam().content);
  EXPECT_EQ(ReadPageHitFile(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  PageHitFileContent,
  testing::Values(
    Case{ "FiveLines", "1500\n4200\n9999\n3000\n6543\n", { 1500, 4200, 9999, 3000, 6543 } },
    Case{ "ShortFileGivesZeros", "1000\n2000\n3000\n", { 1000, 2000, 3000, 0, 0 } },
    Case{ "EmptyFile", "", { 0, 0, 0, 0, 0 } },
    Case{ "LinesAfterTheFifthIgnored", "1\n2\n3\n4\n5\n6\n7\n", { 1, 2, 3, 4, 5 } },
    Case{ "CrLfLineEnds", "10\r\n20\r\n30\r\n40\r\n50\r\n", { 10, 20, 30, 40, 50 } },
    Case{ "LastLineWithoutLineFeed", "1\n2\n3\n4\n5", { 1, 2, 3, 4, 5 } },
    Case{ "BlankLinesUseUpTheirDay", "\n   \n\t\n7\n", { 0, 0, 0, 7, 0 } },
    Case{ "SignsAndLeadingBlanks", "  -1500\n+700\n\t 42\n- 5\n+-3\n", { -1500, 700, 42, 0, 0 } },
    Case{ "JunkAfterDigits", "12abc\n3.9\n8 9\nabc\n0x10\n", { 12, 3, 8, 0, 0 } },
    Case{ "NulEndsTheNumber",
          std::string("4\0"
                      "5\n6\n",
                      5),
          { 4, 6, 0, 0, 0 } },
    Case{ "ThirtyTwoBitLimitsExact", "2147483647\n-2147483648\n", { kMax, kMin, 0, 0, 0 } },
    Case{ "OverflowClamps",
          "2147483648\n-2147483649\n99999999999999999999999\n-000000000000000000000123\n",
          { kMax, kMin, kMax, -123, 0 } },
    // 255 characters fill the buffer; the line feed after them is the next day's line.
    Case{ "ExactlyFullLineLeavesItsLineFeed",
          Blanks(250) + "12345\n" + "8\n9\n",
          { 12345, 0, 8, 9, 0 } },
    Case{ "LongerLineContinuesOnTheNextDay", Blanks(255) + "42\n7\n", { 0, 42, 7, 0, 0 } },
    Case{ "OneShortOfFullConsumesItsLineFeed",
          Blanks(249) + "12345\n" + "8\n",
          { 12345, 8, 0, 0, 0 } },
    Case{ "DigitsSplitAtTheBufferEdge", Blanks(253) + "1234\n", { 12, 34, 0, 0, 0 } }),
  [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PageHitFile, MissingFileReadsZerosAndIsNotCreated)
{
  ScratchDir dir;
  EXPECT_EQ(ReadPageHitFile(), Counts{});
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / kPageHitFileName));
}

// What is written reads back as it was; a count beyond the reader's range
// is written exactly and reads as the largest it has.
TEST(PageHitFile, WrittenCountsReadBack)
{
  ScratchDir dir;
  const WrittenCounts written = { 0, 1, 999, std::uint64_t(kMax), std::uint64_t(kMax) + 1 };
  const std::string text = PageHitFileText(written);
  EXPECT_EQ(text, "0\n1\n999\n2147483647\n2147483648\n");
  dir.Write(kPageHitFileName, text);
  EXPECT_EQ(ReadPageHitFile(), (Counts{ 0, 1, 999, kMax, kMax }));
}

TEST(PageHitFile, DirectoryUnderTheNameReadsZeros)
{
  ScratchDir dir;
  std::filesystem::create_directory(dir.Path() / kPageHitFileName);
  EXPECT_EQ(ReadPageHitFile(), Counts{});
}

} // namespace
