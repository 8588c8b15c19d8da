/*
 * Checks the JSON record of five days' counts: writing and parsing it, the words a chart takes
 * from it, and the lock and file names that go with it. Most tests start from one sample record,
 * change a part of it and compare what a single function returns. Tables of cases cover shortened
 * names, the part of each day the logs cover, the zone of the times shown, and damaged records.
 * The tests of locks and of reading files use relative names, so their scratch directory has to be
 * the current one while they run.
 */
#include "chart/count_record.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// 2026-12-17 to 2026-12-21.
const Day kFirst = DayFromCivil(2026, 12, 17);

// Seconds count from the day's midnight, and a second of 60 is let through: 23:59:60 gives 86340 +
// 60 = 86400, one past the last ordinary second, so a leap second stays apart from 23:59:59.
LogTime At(int year, int month, int day, int hour, int minute, int second = 0)
{
  return { DayFromCivil(year, month, day), hour * 3600 + minute * 60 + second };
}

// Holds values that are easy to lose on the way through text: a zero count, one too large for 32
// bits, quotes, a line feed and an accented letter in log names, and a leap second.
// CountRecordRejects searches the text made from it for fixed pieces, so a value changed here may
// have to change there too.
CountRecord Sample()
{
  CountRecord record;
  record.firstDay = kFirst;
  record.counts = { 28619, 0, 4294967296, 7, 685 };
  record.pages = true;
  record.sites = { "www.example.com", "blog.example.org:80" };
  record.logs = {
    "/var/log/nginx/access.log", "access.log.2.gz", "it's \"odd\"\n.log", "caf\xc3\xa9.log", "-"
  };
  // Offsets are minutes east of UTC: 60 is written as +01:00, and -330, five and a half hours
  // west, as -05:30.
  record.span = LogSpan{ At(2026, 12, 8, 6, 25, 1), At(2026, 12, 21, 23, 59, 60), 60, -330 };
  record.made = 1797926700; // 2026-12-22T08:05:00Z
  return record;
}

TEST(CountRecord, ReadsBackWhatItWrote)
{
  const CountRecord written = Sample();
  const std::string text = CountRecordText(written);
  std::string problem;
  const auto read = ParseCountRecord(text, problem);
  // Ends the test here on failure, since the lines below dereference the optional.
  ASSERT_TRUE(read) << problem << '\n' << text;
  EXPECT_EQ(read->firstDay, written.firstDay);
  EXPECT_EQ(read->counts, written.counts);
  EXPECT_EQ(read->pages, written.pages);
  EXPECT_EQ(read->utc, written.utc);
  EXPECT_EQ(read->sites, written.sites);
  EXPECT_EQ(read->logs, written.logs);
  ASSERT_TRUE(read->span);
  EXPECT_EQ(read->span->first.day, written.span->first.day);
  EXPECT_EQ(read->span->first.seconds, written.span->first.seconds);
  EXPECT_EQ(read->span->last.day, written.span->last.day);
  EXPECT_EQ(read->span->last.seconds, 86400) << "a leap second stays one";
  EXPECT_EQ(read->span->firstOffset, std::optional(60));
  EXPECT_EQ(read->span->lastOffset, std::optional(-330));
  EXPECT_EQ(read->made, written.made);
  // What other programs read: the dates and times as text.
  EXPECT_NE(text.find("\"2026-12-17\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"2026-12-08T06:25:01\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"2026-12-22T08:05:00Z\""), std::string::npos) << text;
  // The blank before the colon is part of the text as written; the replacements in
  // CountRecordRejects count on it as well.
  EXPECT_NE(text.find("\"first_offset\" : \"+01:00\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"last_offset\" : \"-05:30\""), std::string::npos) << text;
  EXPECT_NE(text.find("4294967296"), std::string::npos) << text;
}

// A record of every site holds none, as before sites were chosen; the
// heading names those chosen.
TEST(CountRecord, NamesTheSitesItCounts)
{
  CountRecord record = Sample();
  EXPECT_EQ(OfSites(record), " of www.example.com and blog.example.org:80");
  record.sites.emplace_back("shop.example.net");
  EXPECT_EQ(OfSites(record), " of www.example.com, blog.example.org:80 and shop.example.net");
  // Beyond three, how many more; and each name at most as long as a heading shows.
  record.sites.emplace_back(kShownNameLength + 1, 'a');
  EXPECT_EQ(OfSites(record),
            " of www.example.com, blog.example.org:80, shop.example.net and 1 other site");
  // The overlong name now stands among the three that are shown, so it must come out shortened.
  // With b.example there are five sites, which leaves two unnamed and needs the plural.
  record.sites[0] = record.sites.back();
  record.sites.emplace_back("b.example");
  EXPECT_EQ(OfSites(record),
            " of " + ShownName(record.sites[0]) +
              ", blog.example.org:80, shop.example.net and 2 other sites");
  // With no sites the heading gains no words and the text has no such key at all, so the parser
  // has to take a missing key as an empty list.
  record.sites.clear();
  EXPECT_EQ(OfSites(record), "");
  const std::string text = CountRecordText(record);
  EXPECT_EQ(text.find("sites"), std::string::npos) << text;
  std::string problem;
  const auto read = ParseCountRecord(text, problem);
  ASSERT_TRUE(read) << problem;
  EXPECT_TRUE(read->sites.empty());
}

// Repeats a whole string, which the count constructor of std::string cannot do for a character of
// several bytes such as é.
std::string Times(std::size_t count, const std::string& text)
{
  std::string repeated;
  for (std::size_t i = 0; i < count; ++i) {
    repeated += text;
  }
  return repeated;
}

struct ShownNameCase
{
  const char* name;
  std::string full;
  std::string shown;
};

void PrintTo(const ShownNameCase& c, std::ostream* out)
{
  *out << c.name;
}

class CountRecordShownName : public testing::TestWithParam<ShownNameCase>
{};

// Half of the characters left beside the ellipsis before it, half after it.
constexpr std::size_t kHead = (kShownNameLength - 1) / 2;
// Taking the rest by subtraction gives the tail the odd character: for a length of 80 the head
// would be 79 / 2 = 39 and the tail 40, which with the ellipsis makes 80 again.
constexpr std::size_t kTail = kShownNameLength - 1 - kHead;

TEST_P(CountRecordShownName, KeepsANameOrItsEndsUpToItsLength)
{
  EXPECT_EQ(ShownName(GetParam().full), GetParam().shown);
}

// Lengths count characters, not bytes: the last case is kept whole although it has nearly three
// times as many bytes as characters. In the path case the head is the 9 characters of "/var/log/"
// filled up with x, and the tail ends in the 16 of "/access.log.2.gz". kHead must therefore be at
// least 9 and kTail at least 16, or the unsigned subtractions would wrap.
INSTANTIATE_TEST_SUITE_P(
  Names,
  CountRecordShownName,
  testing::Values(
    ShownNameCase{ "as_long_as_shown", Times(kShownNameLength, "a"), Times(kShownNameLength, "a") },
    ShownNameCase{ "one_longer",
                   Times(kShownNameLength + 1, "a"),
                   Times(kHead, "a") + "…" + Times(kTail, "a") },
    ShownNameCase{ "a_path_keeps_its_folder_and_file",
                   "/var/log/" + Times(1 << 20, "x") + "/access.log.2.gz",
                   "/var/log/" + Times(kHead - 9, "x") + "…" + Times(kTail - 16, "x") +
                     "/access.log.2.gz" },
    // Cut between characters, never inside one: é is two bytes, 日 three.
    ShownNameCase{ "characters_of_many_bytes",
                   Times(kShownNameLength, "é") + "日",
                   Times(kHead, "é") + "…" + Times(kTail - 1, "é") + "日" },
    ShownNameCase{ "as_many_characters_of_many_bytes",
                   Times(kShownNameLength - 1, "日") + "é",
                   Times(kShownNameLength - 1, "日") + "é" }));

TEST(CountRecord, WithoutASpanReadsBackWithoutOne)
{
  CountRecord written = Sample();
  written.span.reset();
  std::string problem;
  const auto read = ParseCountRecord(CountRecordText(written), problem);
  ASSERT_TRUE(read) << problem;
  EXPECT_FALSE(read->span);
}

struct CoverageCase
{
  const char* name;
  LogTime first;
  LogTime last;
  std::array<const char*, kDayCount> coverage;
};

void PrintTo(const CoverageCase& c, std::ostream* out)
{
  *out << c.name;
}

class CountRecordCoverage : public testing::TestWithParam<CoverageCase>
{};

TEST_P(CountRecordCoverage, MarksTheDaysTheLogsCoverInPartOrNotAtAll)
{
  CountRecord record = Sample();
  // Leaves both offsets unset, and the expected texts of DayCoverage name no zone.
  record.span = LogSpan{ GetParam().first, GetParam().last };
  for (std::size_t i = 0; i < kDayCount; ++i) {
    EXPECT_EQ(DayCoverage(record, i), GetParam().coverage[i]) << "day " << i;
  }
}

// Empty text means the day is covered whole. Coverage goes by the minute, with seconds cut off: a
// first time of 00:00:59 still makes a whole day and 00:01 does not, a last time of 23:59:00 does
// and 23:58:59 gives "until 23:58". For the leap second, 86400 / 60 would be minute 1440, or
// 24:00, so it has to be held to 23:59.
INSTANTIATE_TEST_SUITE_P(
  Spans,
  CountRecordCoverage,
  testing::Values(
    CoverageCase{ "whole_days",
                  At(2026, 12, 8, 0, 0, 7),
                  At(2026, 12, 22, 8, 3),
                  { "", "", "", "", "" } },
    CoverageCase{ "last_day_ends_early",
                  At(2026, 12, 8, 0, 0),
                  At(2026, 12, 21, 8, 3, 59),
                  { "", "", "", "", "until 08:03" } },
    CoverageCase{ "first_day_starts_late",
                  At(2026, 12, 17, 16, 10, 30),
                  At(2026, 12, 21, 23, 59, 0),
                  { "from 16:10", "", "", "", "" } },
    CoverageCase{ "logs_inside_one_day",
                  At(2026, 12, 19, 6, 25),
                  At(2026, 12, 19, 8, 3),
                  { "before the logs begin",
                    "before the logs begin",
                    "from 06:25 until 08:03",
                    "after the logs end",
                    "after the logs end" } },
    CoverageCase{ "first_minute_and_last_minute_count_as_whole",
                  At(2026, 12, 18, 0, 0, 59),
                  At(2026, 12, 20, 23, 59, 0),
                  { "before the logs begin", "", "", "", "after the logs end" } },
    // A leap second is in the last minute of its day.
    CoverageCase{ "leap_second_first",
                  At(2026, 12, 17, 23, 59, 60),
                  At(2026, 12, 21, 23, 59, 60),
                  { "from 23:59", "", "", "", "" } },
    CoverageCase{
      "one_minute_late_and_one_early",
      At(2026, 12, 18, 0, 1),
      At(2026, 12, 20, 23, 58, 59),
      { "before the logs begin", "from 00:01", "", "until 23:58", "after the logs end" } }),
  [](const testing::TestParamInfo<CoverageCase>& info) { return info.param.name; });

struct ZoneCase
{
  // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores and
  // must not repeat within the table.
  const char* name;
  bool utc;
  LogSpan span;
  std::array<const char*, kDayCount> coverage;
};

void PrintTo(const ZoneCase& c, std::ostream* out)
{
  *out << c.name;
}

class CountRecordZone : public testing::TestWithParam<ZoneCase>
{};

TEST_P(CountRecordZone, FollowsEachTimeOfDayForAReaderAnywhere)
{
  CountRecord record = Sample();
  record.utc = GetParam().utc;
  record.span = GetParam().span;
  for (std::size_t i = 0; i < kDayCount; ++i) {
    EXPECT_EQ(ZonedDayCoverage(record, i), GetParam().coverage[i]) << "day " << i;
  }
}

// An offset of 0 is shown as UTC, and -570 as -09:30. Without offsets the zone comes from utc: UTC
// when it is set, otherwise the words "server time". When the first and last time fall on one day,
// equal offsets are named once at the end, and different ones after each time.
INSTANTIATE_TEST_SUITE_P(
  Offsets,
  CountRecordZone,
  testing::Values(ZoneCase{ "logs_at_an_offset",
                            false,
                            { At(2026, 12, 17, 6, 25), At(2026, 12, 21, 8, 3), 60, 60 },
                            { "from 06:25 +01:00", "", "", "", "until 08:03 +01:00" } },
                  ZoneCase{ "logs_west_of_utc",
                            false,
                            { At(2026, 12, 17, 6, 25), At(2026, 12, 21, 8, 3), -570, -570 },
                            { "from 06:25 -09:30", "", "", "", "until 08:03 -09:30" } },
                  ZoneCase{ "logs_at_utc",
                            false,
                            { At(2026, 12, 17, 6, 25), At(2026, 12, 21, 8, 3), 0, 0 },
                            { "from 06:25 UTC", "", "", "", "until 08:03 UTC" } },
                  ZoneCase{ "days_in_utc",
                            true,
                            { At(2026, 12, 17, 6, 25), At(2026, 12, 21, 8, 3), 0, 0 },
                            { "from 06:25 UTC", "", "", "", "until 08:03 UTC" } },
                  ZoneCase{ "days_in_utc_before_offsets_were_kept",
                            true,
                            { At(2026, 12, 17, 6, 25), At(2026, 12, 21, 8, 3) },
                            { "from 06:25 UTC", "", "", "", "until 08:03 UTC" } },
                  ZoneCase{ "before_offsets_were_kept",
                            false,
                            { At(2026, 12, 17, 6, 25), At(2026, 12, 21, 8, 3) },
                            { "from 06:25 server time", "", "", "", "until 08:03 server time" } },
                  ZoneCase{ "one_day_one_offset",
                            false,
                            { At(2026, 12, 19, 6, 25), At(2026, 12, 19, 8, 3), 60, 60 },
                            { "before the logs begin",
                              "before the logs begin",
                              "from 06:25 until 08:03 +01:00",
                              "after the logs end",
                              "after the logs end" } },
                  // The clocks went forward between the two.
                  ZoneCase{ "one_day_two_offsets",
                            false,
                            { At(2026, 12, 19, 1, 30), At(2026, 12, 19, 8, 3), 60, 120 },
                            { "before the logs begin",
                              "before the logs begin",
                              "from 01:30 +01:00 until 08:03 +02:00",
                              "after the logs end",
                              "after the logs end" } }),
  [](const testing::TestParamInfo<ZoneCase>& info) { return info.param.name; });

// As pagehit-extract wrote it before the span's offsets were kept.
TEST(CountRecord, ARecordWithoutOffsetsIsReadAndTellsTheServersTime)
{
  // The stored coverage says "from 06:25" without a zone, while the answers below add "server
  // time", so they cannot be copies of it. The days start on 2 March, which makes 5 and 6 March,
  // the ends of the span, indexes 3 and 4.
  const std::string text = R"({
  "counts" : [ 0, 0, 0, 1, 1 ],
  "coverage" : [ "before the logs begin", "before the logs begin", "before the logs begin",
                 "from 06:25", "until 08:03" ],
  "days" : [ "2024-03-02", "2024-03-03", "2024-03-04", "2024-03-05", "2024-03-06" ],
  "logs" : [ "access.log" ],
  "made" : "2026-12-26T07:48:46Z",
  "pages" : false,
  "span" : { "first" : "2024-03-05T06:25:00", "last" : "2024-03-06T08:03:00" },
  "utc" : false
})";
  std::string problem;
  const auto read = ParseCountRecord(text, problem);
  ASSERT_TRUE(read) << problem;
  ASSERT_TRUE(read->span);
  EXPECT_FALSE(read->span->firstOffset);
  EXPECT_FALSE(read->span->lastOffset);
  EXPECT_EQ(ZonedDayCoverage(*read, 3), "from 06:25 server time");
  EXPECT_EQ(ZonedDayCoverage(*read, 4), "until 08:03 server time");
}

TEST(CountRecord, WithoutASpanNoDayIsCovered)
{
  CountRecord record = Sample();
  record.span.reset();
  // A phrase of its own is needed here, as empty text would say that the day is covered whole.
  EXPECT_EQ(DayCoverage(record, 0), "no valid log line");
}

// The readers of the pair wait for its writer, and share the lock among
// themselves; a reader makes no lock file.
TEST(CountRecord, ReadersOfThePairWaitForItsWriter)
{
  const ScratchDir scratch;
  EXPECT_EQ(CountLockPath("counts.txt"), "counts.lock");
  {
    const CountPairLock reader(kPageHitFileName, CountPairLock::Use::kRead);
  }
  EXPECT_FALSE(std::filesystem::exists(CountLockPath(kPageHitFileName)));
  std::atomic<bool> read{ false };
  std::thread readers;
  {
    const CountPairLock writer(kPageHitFileName, CountPairLock::Use::kWrite);
    // Started while the writer holds the lock. The thread then holds both read locks at once; if
    // readers shut each other out, the second would never be granted and the join below would
    // hang.
    readers = std::thread([&read] {
      const CountPairLock first(kPageHitFileName, CountPairLock::Use::kRead);
      const CountPairLock second(kPageHitFileName, CountPairLock::Use::kRead);
      read = true;
    });
    // Gives the readers time to get in wrongly. A thread that starts late can hide such a failure
    // but not cause a false one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An ASSERT would return from here with the thread still joinable, and destroying such a
    // thread ends the whole program.
    EXPECT_FALSE(read) << "readers got in while the writer held the lock";
  }
  // Must come after the writer's block: inside it this thread would wait for the readers while
  // they wait for its lock.
  readers.join();
  EXPECT_TRUE(read);
}

// The .txt gives way to .json, and a name without an extension gets it added. A name that already
// ends in .json gets a second one, since replacing it would give the same path.
TEST(CountRecord, GoesBesideTheDataFileUnderItsNameWithJson)
{
  EXPECT_EQ(CountRecordPath("Daily_pagehit_extracted.txt"), "Daily_pagehit_extracted.json");
  EXPECT_EQ(CountRecordPath("/srv/www/counts"), "/srv/www/counts.json");
  EXPECT_EQ(CountRecordPath("out/counts.json"), "out/counts.json.json")
    << "never the data file itself";
}

// from is a piece of the good record's text, to is what takes its place, and problem is the exact
// message expected.
struct BadCase
{
  const char* name;
  const char* from;
  std::string to;
  const char* problem;
};

void PrintTo(const BadCase& c, std::ostream* out)
{
  *out << c.name;
}

class CountRecordRejects : public testing::TestWithParam<BadCase>
{};

// Each case changes one thing of a good record.
TEST_P(CountRecordRejects, SaysWhyItIsNotARecord)
{
  std::string text = CountRecordText(Sample());
  // Replaces the first match alone, so from has to be long enough to hit the intended place first;
  // "{" hits the outermost brace.
  const std::size_t at = text.find(GetParam().from);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, std::string(GetParam().from).size(), GetParam().to);
  std::string problem;
  EXPECT_FALSE(ParseCountRecord(text, problem)) << text;
  EXPECT_EQ(problem, GetParam().problem);
}

// Some changes keep the JSON well formed, so that the check of one field is what fails: in the two
// span cases a new key "spare" takes over the old object. Moving the span's start to 23 December
// puts it after its end on the 21st. The 5000 nested lists have matching brackets, yet they must
// end in an ordinary message.
INSTANTIATE_TEST_SUITE_P(
  Changes,
  CountRecordRejects,
  testing::Values(
    BadCase{ "not_json", "{", "[[", "is not JSON" },
    BadCase{ "four_counts", "28619,", "", "needs five counts and five days" },
    BadCase{ "negative_count", "28619", "-28619", "needs whole counts and five days in a row" },
    BadCase{ "days_not_in_a_row",
             "\"2026-12-18\"",
             "\"2026-12-19\"",
             "needs whole counts and five days in a row" },
    BadCase{ "not_a_date",
             "\"2026-12-17\"",
             "\"2026-12-32\"",
             "needs whole counts and five days in a row" },
    BadCase{ "pages_as_text",
             "\"pages\" : true",
             "\"pages\" : \"yes\"",
             "needs pages and utc as true or false" },
    BadCase{ "span_reversed",
             "2026-12-08T06:25:01",
             "2026-12-23T06:25:01",
             "needs a span of two times YYYY-MM-DDTHH:MM:SS, the first not after the last" },
    BadCase{ "span_not_an_object",
             "\"span\" :",
             "\"span\" : 5, \"spare\" :",
             "needs a span of two times YYYY-MM-DDTHH:MM:SS, the first not after the last" },
    BadCase{ "span_a_list",
             "\"span\" :",
             "\"span\" : [\"2026-12-08T06:25:01\"], \"spare\" :",
             "needs a span of two times YYYY-MM-DDTHH:MM:SS, the first not after the last" },
    BadCase{ "nested_past_the_readers_limit",
             "{",
             "{ \"deep\" : " + std::string(5000, '[') + std::string(5000, ']') + ",",
             "is not JSON" },
    BadCase{ "offset_a_number",
             "\"+01:00\"",
             "60",
             "needs the span's offsets as +HH:MM or -HH:MM" },
    BadCase{ "offset_without_a_sign",
             "\"+01:00\"",
             "\" 01:00\"",
             "needs the span's offsets as +HH:MM or -HH:MM" },
    BadCase{ "offset_of_24_hours",
             "\"+01:00\"",
             "\"+24:00\"",
             "needs the span's offsets as +HH:MM or -HH:MM" },
    BadCase{ "last_offset_of_60_minutes",
             "\"-05:30\"",
             "\"-05:60\"",
             "needs the span's offsets as +HH:MM or -HH:MM" },
    BadCase{ "offset_in_other_words",
             "\"-05:30\"",
             "\"-05.30\"",
             "needs the span's offsets as +HH:MM or -HH:MM" },
    BadCase{ "sites_not_names", "\"blog.example.org:80\"", "80", "needs sites as a list of names" },
    BadCase{ "made_without_zone",
             "08:05:00Z",
             "08:05:00",
             "needs made as a time YYYY-MM-DDTHH:MM:SSZ" },
    BadCase{ "made_with_more_after_the_zone",
             "08:05:00Z",
             "08:05:00Z+01",
             "needs made as a time YYYY-MM-DDTHH:MM:SSZ" },
    BadCase{ "made_without_seconds",
             "08:05:00Z",
             "08:05Z",
             "needs made as a time YYYY-MM-DDTHH:MM:SSZ" }),
  [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(CountRecord, ReadsOnlyARegularFileAndIsSilentWhereThereIsNone)
{
  const ScratchDir scratch;
  // Starts with text in it to show that a missing file clears the problem instead of leaving it as
  // it was.
  std::string problem = "left over";
  EXPECT_FALSE(ReadCountRecord("missing.json", problem));
  EXPECT_EQ(problem, "");
  ASSERT_EQ(symlink("nowhere.json", "dangling.json"), 0);
  EXPECT_FALSE(ReadCountRecord("dangling.json", problem));
  EXPECT_EQ(problem, "");

  // A link to itself exists but cannot be followed, so opening it fails in another way than for a
  // missing file and must be reported.
  ASSERT_EQ(symlink("loop.json", "loop.json"), 0);
  EXPECT_FALSE(ReadCountRecord("loop.json", problem));
  EXPECT_EQ(problem, "cannot be read") << "a name that leads nowhere is said";

  // A plain blocking open of a pipe for reading waits until something opens it for writing, and
  // nothing here does, so a reader that did so would hang the test.
  ASSERT_EQ(mkfifo("pipe.json", 0600), 0);
  EXPECT_FALSE(ReadCountRecord("pipe.json", problem)) << "must not wait for a writer";
  EXPECT_EQ(problem, "is not a regular file");

  // After the refusals, an ordinary file must still be read, with problem holding the last message
  // when the call starts.
  scratch.Write("good.json", CountRecordText(Sample()));
  const auto read = ReadCountRecord("good.json", problem);
  ASSERT_TRUE(read) << problem;
  EXPECT_EQ(read->counts, Sample().counts);
}

} // namespace
