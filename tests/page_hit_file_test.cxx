#include "chart/page_hit_file.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A pipe under the name is read for what a writer gives it within a short
// time; without a writer the counts are 0, and the reader does not wait for
// one.
TEST(PageHitFile, APipeIsReadWithoutWaitingForAWriter)
{
  ScratchDir dir;
  ASSERT_EQ(mkfifo(kPageHitFileName, 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadPageHitFile(), Counts{});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // A writer that comes a little later, and one that holds the pipe open
  // after its lines.
  for (const bool staysOpen : { false, true }) {
    std::thread writer([staysOpen] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPipeWaitMs / 5));
      const int fd = open(kPageHitFileName, O_WRONLY);
      const std::string lines = "1\n2\n3\n4\n5\n";
      EXPECT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
      if (staysOpen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kPipeWaitMs));
      }
      close(fd);
    });
    EXPECT_EQ(ReadPageHitFile(), (Counts{ 1, 2, 3, 4, 5 })) << "stays open: " << staysOpen;
    writer.join();
  }
}

struct DataFileCase
{
  const char* name;
  std::string content;
  const char* problem; // "" for a data file
};

void PrintTo(const DataFileCase& c, std::ostream* out)
{
  *out << c.name;
}

class DataFileText : public testing::TestWithParam<DataFileCase>
{};

// What pagehit-extract may write over: a file of a few counts, as the viewer
// reads them, and nothing else.
TEST_P(DataFileText, IsAFewCountsOrBlankLines)
{
  ScratchDir dir;
  dir.Write("counts.txt", GetParam().content);
  EXPECT_EQ(DataFileProblem("counts.txt"), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  DataFileText,
  testing::Values(
    DataFileCase{ "Counts", "1500\n4200\n9999\n3000\n6543\n", "" },
    DataFileCase{ "Empty", "", "" },
    DataFileCase{ "SignsBlanksAndCrLf", "  -12\r\n+7 \t\n\n   \r\n42", "" },
    DataFileCase{ "TenLines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "" },
    DataFileCase{ "ElevenLines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n\n", "holds more than 10 lines" },
    DataFileCase{ "ALogLine",
                  "1\n10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n",
                  "holds a line that is not a count (line 2)" },
    DataFileCase{ "WordsAfterTheDigits", "12abc\n", "holds a line that is not a count (line 1)" },
    DataFileCase{ "AFraction", "3.9\n", "holds a line that is not a count (line 1)" },
    DataFileCase{ "ASignAlone", "-\n", "holds a line that is not a count (line 1)" },
    DataFileCase{ "ALineLongerThanTheReaderTakes",
                  std::string(kLineBufferSize, '7'),
                  "holds a line that is not a count (line 1)" },
    DataFileCase{ "Larger",
                  std::string(10 * kLineBufferSize + 1, '\n'),
                  "is larger than a data file" }),
  [](const testing::TestParamInfo<DataFileCase>& info) { return std::string(info.param.name); });

} // namespace
