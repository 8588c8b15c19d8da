// The web page's text as the page writer makes it, in process: what the
// title, heading and table say of the days and the record, the counts with
// their separators, and that nothing a label, a log name or the model holds
// can become markup or end a script.
#include "snapshot/web_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The page's own elements that a value could add to if it were not escaped.
std::size_t Occurrences(const std::string& text, const std::string& what)
{
  // The search resumes one character past each hit, not past the whole match, so overlapping
  // matches would count too.
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The record that the tests start from and then change a field at a time. Its five counts belong
// to consecutive days from December 17, so the last one, 9803, is December 21's.
CountRecord Record()
{
  CountRecord record;
  record.firstDay = DayFromCivil(2026, 12, 17);
  record.counts = { 28619, 31207, 29950, 30412, 9803 };
  record.pages = true;
  // The names end in 0 to 14, so a test can tell from a name alone whether the order was kept and
  // where the list was cut.
  for (int i = 0; i < 15; ++i) {
    record.logs.push_back("access.log." + std::to_string(i));
  }
  // The second number of each end is seconds into that day: 29000 is 8 × 3600 + 200, or 08:03:20,
  // which the page writes as 08:03. This end falls on the last counted day and makes it a partial
  // one. The start lies nine days before the first counted day, so that day is whole.
  record.span = LogSpan{ { DayFromCivil(2026, 12, 8), 4 }, { DayFromCivil(2026, 12, 21), 29000 } };
  record.made = 1797926700; // 2026-12-22T08:05:00Z
  return record;
}

// Takes the first day apart from the record, so a test can give the page dates other than the
// record's own. The counts here equal those of Record(); a test that changes one side has to
// change the other where the two should agree.
ChartSource Dated(Day first, std::optional<CountRecord> record = std::nullopt)
{
  ChartSource source;
  // The labels are made from the same first day as the source's date below. A test that takes the
  // date away has to replace the labels as well.
  source.days = { { 28619, 31207, 29950, 30412, 9803 }, DatedDayLabels(first) };
  source.firstDay = first;
  source.record = std::move(record);
  return source;
}

// A report's layout of no labels: enough for what the page writes in its text.
const ReportLayout kNoLayout{};

std::string Page(const ChartSource& source, const std::string& gltf = "{}")
{
  // The null layout selects the viewer's scene rather than the report's; PageWriterWithoutRecord
  // passes a layout to get the other wording.
  return MakeWebPage(gltf, FirstView{}, source, nullptr, 1000, 1000);
}

// What a browser shows of html: the text without its tags.
std::string Text(const std::string& html)
{
  // Either angle bracket switches the state and neither is copied. Entities are left as they are
  // written, so an escaped character would show here as its entity.
  std::string text;
  bool inTag = false;
  for (const char c : html) {
    if (c == '<' || c == '>') {
      inTag = c == '<';
    } else if (!inTag) {
      text += c;
    }
  }
  return text;
}

// The text between the first open and the close after it.
std::string Between(const std::string& page, const std::string& open, const std::string& close)
{
  // Only the first occurrence of the opening text counts, so it has to be specific enough to find
  // the intended element.
  const std::size_t start = page.find(open);
  // A missing element gives a readable text rather than an empty one, which could pass for an
  // element with nothing in it. PageWriterWithoutRecord compares with this exact wording, so the
  // two change together.
  if (start == std::string::npos) {
    return "(no " + open + ")";
  }
  const std::size_t from = start + open.size();
  // If the closing text is missing, find gives npos and the length becomes huge; substr then stops
  // at the end of the page, and the comparison fails showing the rest of it.
  return page.substr(from, page.find(close, from) - from);
}

TEST(PageWriter, TellsThePeriodAndWhatWasCountedFromTheRecord)
{
  const std::string page = Page(Dated(DayFromCivil(2026, 12, 17), Record()));
  EXPECT_EQ(Between(page, "<title>", "</title>"), "Page views, December 17–21, 2026");
  // The heading holds the same words as the title but wraps the period in a span, so the tags are
  // part of what is compared.
  EXPECT_EQ(Between(page, "<h1>", "</h1>"),
            "Page views, <span class=\"period\">December 17–21, 2026</span>");
  EXPECT_EQ(Between(page, "<p class=\"about\">", "</p>"),
            "assets, errors and crawlers left out · 15 logs, December 8 to 21 · made December 22, "
            "2026, 08:05 UTC");
  EXPECT_EQ(Between(page, "aria-label=\"", "\""),
            "Page views, December 17–21, 2026: a bar chart of the five days, whose numbers are in "
            "the table");
  EXPECT_EQ(Between(page, "<caption>", "</caption>"), "Page views per day");
  EXPECT_NE(page.find("<th scope=\"col\">Page views</th>"), std::string::npos);
  // The fourth count goes with the fourth day, December 17 + 3, and a whole day's row has nothing
  // between its date and the end of the cell.
  EXPECT_NE(page.find("<th scope=\"row\">December 20, 2026</th><td>30,412</td>"),
            std::string::npos);
  // The time of day with its zone, as the chart's label has it.
  EXPECT_NE(page.find("<th scope=\"row\">December 21, 2026 <span class=\"coverage\">until "
                      "08:03 server time</span></th><td>9,803</td>"),
            std::string::npos);
  EXPECT_EQ(Between(page, "<details class=\"logs\">", "</details>"),
            "<summary>The 15 logs read</summary><ul><li>access.log.0</li><li>access.log.1</li>"
            "<li>access.log.2</li><li>access.log.3</li><li>access.log.4</li><li>access.log.5</li>"
            "<li>access.log.6</li><li>access.log.7</li><li>access.log.8</li><li>access.log.9</li>"
            "<li>access.log.10</li><li>access.log.11</li><li>access.log.12</li>"
            "<li>access.log.13</li><li>access.log.14</li></ul>");
}

// One number of logs and how the list under the table should begin and end for it.
struct LogListCase
{
  std::size_t logs;
  // Null where the page should have no list at all; last is then null too and must not be read.
  const char* summary;
  const char* last; // the list's last item
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter.
// Without it, a failure would show the struct's raw bytes.
void PrintTo(const LogListCase& c, std::ostream* out)
{
  *out << c.logs << " logs";
}

class PageWriterLogList : public testing::TestWithParam<LogListCase>
{};

TEST_P(PageWriterLogList, NamesTheLogsUnderTheTable)
{
  CountRecord record = Record();
  // Record() has 15 names, so a smaller number cuts the list and keeps access.log.0 first, while a
  // larger one appends plain access.log. With 50, the first 15 are numbered and the other 35 are
  // not.
  record.logs.resize(GetParam().logs, "access.log");
  const std::string page = Page(Dated(record.firstDay, record));
  // The case of no logs ends here, since the checks below would build strings from its null
  // pointers.
  if (GetParam().summary == nullptr) {
    EXPECT_EQ(page.find("<details"), std::string::npos);
    return;
  }
  const std::string list = Between(page, "<details class=\"logs\">", "</details>");
  EXPECT_EQ(Between(list, "<summary>", "</summary>"), GetParam().summary);
  // Between stops before the closing details tag, so what follows the last item's opening is that
  // item and the end of the list.
  EXPECT_EQ(list.substr(list.rfind("<li>")), std::string("<li>") + GetParam().last + "</li></ul>");
}

// The cases sit on both sides of the limit: 50 names are all listed, while 52 give 50 names and a
// closing item for the other 2. The summary still tells the full number, and a single log has its
// own wording.
INSTANTIATE_TEST_SUITE_P(Logs,
                         PageWriterLogList,
                         testing::Values(LogListCase{ 0, nullptr, nullptr },
                                         LogListCase{ 1, "The log read", "access.log.0" },
                                         LogListCase{ 50, "The 50 logs read", "access.log" },
                                         LogListCase{ 52, "The 52 logs read", "and 2 more" }));

// The record's settings that change the line under the heading, with the text a reader should see
// there.
struct AboutCase
{
  const char* name;
  bool pages;
  bool utc;
  std::size_t logs;
  bool span;
  const char* about;
};

void PrintTo(const AboutCase& c, std::ostream* out)
{
  *out << c.name;
}

class PageWriterAbout : public testing::TestWithParam<AboutCase>
{};

TEST_P(PageWriterAbout, SaysWhatWasCountedFromWhichLogs)
{
  CountRecord record = Record();
  record.pages = GetParam().pages;
  record.utc = GetParam().utc;
  // Both cases ask for fewer than the 15 logs of Record(), so this only shortens the list; the
  // line tells their number, not their names.
  record.logs.resize(GetParam().logs);
  if (!GetParam().span) {
    // A record without a span stands for logs in which no line was valid, and the page says so in
    // place of the dates.
    record.span.reset();
  }
  const std::string about =
    Between(Page(Dated(record.firstDay, record)), "<p class=\"about\">", "</p>");
  EXPECT_EQ(Text(about), GetParam().about);
}

// The last argument takes each test's name from its case. GoogleTest needs these names to be
// unique and made of letters and digits, hence the run-together words.
INSTANTIATE_TEST_SUITE_P(
  Records,
  PageWriterAbout,
  testing::Values(AboutCase{ "EveryHitInUtcFromOneLog",
                             false,
                             true,
                             1,
                             true,
                             "every request counted, assets, errors and crawlers too · days in UTC "
                             "· 1 log, December 8 to 21 · made December 22, 2026, 08:05 UTC" },
                  AboutCase{ "NoValidLine",
                             true,
                             false,
                             2,
                             false,
                             "assets, errors and crawlers left out · 2 logs, no valid line · made "
                             "December 22, 2026, 08:05 UTC" }),
  [](const testing::TestParamInfo<AboutCase>& info) { return std::string(info.param.name); });

TEST(PageWriter, NamesTheYearsOfALogSpanOutsideThePeriodsYear)
{
  CountRecord record = Record();
  record.firstDay = DayFromCivil(2026, 12, 30);
  // The last second of a day, 86399, still belongs to that day, so the span ends on January 3 and
  // not on the 4th. Both ends are named with their years because they differ.
  record.span = LogSpan{ { DayFromCivil(2026, 12, 1), 0 }, { DayFromCivil(2027, 1, 3), 86399 } };
  const std::string page = Page(Dated(record.firstDay, record));
  EXPECT_EQ(Between(page, "<title>", "</title>"),
            "Page views, December 30, 2026 – January 3, 2027");
  EXPECT_NE(page.find("15 logs, December 1, 2026 to January 3, 2027 ·"), std::string::npos);
}

// A first day and the title it should give; the period's end is the fourth day after it.
struct PeriodCase
{
  const char* name;
  int year;
  int month;
  int day;
  const char* title;
};

void PrintTo(const PeriodCase& c, std::ostream* out)
{
  *out << c.name;
}

class PageWriterPeriod : public testing::TestWithParam<PeriodCase>
{};

// Without a record the dates are --first-day's, and what was counted is not known.
TEST_P(PageWriterPeriod, NamesEachPartOnce)
{
  const std::string page =
    Page(Dated(DayFromCivil(GetParam().year, GetParam().month, GetParam().day)));
  EXPECT_EQ(Between(page, "<title>", "</title>"), GetParam().title);
  EXPECT_EQ(page.find("<p class=\"about\">"), std::string::npos) << "nothing to say about them";
}

// February 27, 2024 plus four days is March 2, because February 29 is counted; in a common year it
// would be March 3. The titles say hits, not views, since without a record nothing tells that only
// pages were counted.
INSTANTIATE_TEST_SUITE_P(
  Periods,
  PageWriterPeriod,
  testing::Values(
    PeriodCase{ "WithinAMonth", 2024, 3, 10, "Page hits, March 10–14, 2024" },
    PeriodCase{ "OverALeapDay", 2024, 2, 27, "Page hits, February 27 – March 2, 2024" },
    PeriodCase{ "OverAYearsEnd", 2026, 12, 30, "Page hits, December 30, 2026 – January 3, 2027" }),
  [](const testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

// Why no record is in use, together with the two things that decide what the days are called:
// whether they have dates and which scene is shown.
struct UnusedCase
{
  const char* name;
  UnusedRecord unused;
  bool dated; // by --first-day
  bool viewer;
  const char* about; // nothing: no line under the heading
};

void PrintTo(const UnusedCase& c, std::ostream* out)
{
  *out << c.name;
}

class PageWriterWithoutRecord : public testing::TestWithParam<UnusedCase>
{};

// Without a record in use, the line under the heading says whether there is
// none or why the one there is not used, and what the days are called.
TEST_P(PageWriterWithoutRecord, SaysWhyAndWhatTheDaysAre)
{
  ChartSource source = Dated(DayFromCivil(2024, 3, 10));
  // The date and the labels go together: Dated made the labels from the date, and leaving either
  // would give the page a dated source.
  if (!GetParam().dated) {
    source.firstDay.reset();
    source.days.labels = FixedDayLabels();
  }
  source.unused = GetParam().unused;
  const std::string page =
    MakeWebPage("{}", FirstView{}, source, GetParam().viewer ? nullptr : &kNoLayout, 1000, 1000);
  // For a null text the expected value is what Between returns when the paragraph is absent, so
  // the case checks that there is no line, not that it is empty.
  EXPECT_EQ(Between(page, "<p class=\"about\">", "</p>"),
            GetParam().about ? GetParam().about : "(no <p class=\"about\">)");
}

// With dates known, nothing needs saying of the days' names: only the trouble with the record
// remains, and with no record either, the line is left out.
INSTANTIATE_TEST_SUITE_P(
  States,
  PageWriterWithoutRecord,
  testing::Values(
    UnusedCase{ "NoneInTheViewersScene",
                UnusedRecord::kNone,
                false,
                true,
                "no record of the days' dates: the days carry the desktop viewer's fixed labels" },
    UnusedCase{ "NoneInTheReport",
                UnusedRecord::kNone,
                false,
                false,
                "no record of the days' dates: the days are numbered from the oldest" },
    UnusedCase{ "NoneWithDates", UnusedRecord::kNone, true, false, nullptr },
    UnusedCase{ "OfOtherCounts",
                UnusedRecord::kOtherCounts,
                false,
                false,
                "the record beside the data file does not match the counts: the days are "
                "numbered from the oldest" },
    UnusedCase{ "OfOtherCountsWithDates",
                UnusedRecord::kOtherCounts,
                true,
                true,
                "the record beside the data file does not match the counts" },
    UnusedCase{ "Unreadable",
                UnusedRecord::kUnreadable,
                false,
                true,
                "the record beside the data file cannot be read: the days carry the desktop "
                "viewer's fixed labels" }),
  [](const testing::TestParamInfo<UnusedCase>& info) { return std::string(info.param.name); });

TEST(PageWriter, WithoutDatesTitlesTheCountsAsOfDaysNotKnown)
{
  ChartSource source;
  source.days = { { 1, 2, 3, 4, 5 }, FixedDayLabels() };
  EXPECT_EQ(Between(Page(source), "<title>", "</title>"), "Page hits per day, dates not known");
}

// The record's partial days are its own dates': --first-day's days are others.
TEST(PageWriter, MarksPartialDaysOnlyOnTheRecordsDates)
{
  // The record's last day, December 21, is partial, but here the fifth day is March 14, 2024, and
  // must not take over its mark. The record is still in use for what was counted, so the title
  // says views.
  const std::string page = Page(Dated(DayFromCivil(2024, 3, 10), Record()));
  EXPECT_EQ(page.find("class=\"coverage\""), std::string::npos);
  EXPECT_EQ(Between(page, "<title>", "</title>"), "Page views, March 10–14, 2024");
}

struct CountCase
{
  std::int32_t count;
  const char* text;
};

void PrintTo(const CountCase& c, std::ostream* out)
{
  *out << c.count;
}

class PageWriterCount : public testing::TestWithParam<CountCase>
{};

TEST_P(PageWriterCount, WritesItWithThousandsSeparators)
{
  ChartSource source = Dated(DayFromCivil(2024, 3, 10));
  // Only the first day's count changes, so both checks look for the first row's value.
  source.days.counts[0] = GetParam().count;
  const std::string page = Page(source);
  EXPECT_NE(page.find(std::string("March 10, 2024</th><td>") + GetParam().text + "</td>"),
            std::string::npos);
  // The model passed in is an empty object, so this text can only come from what the page writer
  // adds itself.
  EXPECT_NE(page.find(std::string("\"text\":\"") + GetParam().text + "\""), std::string::npos)
    << "the bar's label";
}

// 999 and 1000 are the two sides of the first separator, and -1500 shows that the sign is no part
// of the grouping. The least value is written as a subtraction because 2147483648 does not fit in
// a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Counts,
                         PageWriterCount,
                         testing::Values(CountCase{ 0, "0" },
                                         CountCase{ 999, "999" },
                                         CountCase{ 1000, "1,000" },
                                         CountCase{ 28619, "28,619" },
                                         CountCase{ 123456, "123,456" },
                                         CountCase{ -1500, "-1,500" },
                                         // The data file's reader holds larger counts at
                                         // this, and smaller ones at its least.
                                         CountCase{ 2147483647, "2,147,483,647 or more" },
                                         CountCase{ -2147483647 - 1, "-2,147,483,648 or less" }));

// The data file's reader holds 3,000,000,000 at 2^31 - 1; the record that
// holds the same counts has it exactly, and the table writes it so.
TEST(PageWriter, WritesTheRecordsCountWhereTheDataFileCappedIt)
{
  CountRecord record = Record();
  record.counts[1] = 3000000000;
  ChartSource source = Dated(record.firstDay, record);
  // The source's own count is at its cap, which alone would be written as 2,147,483,647 or more.
  // Index 1 is December 18, the day after the first, in both lists.
  source.days.counts[1] = 2147483647;
  EXPECT_NE(Page(source).find("December 18, 2026</th><td>3,000,000,000</td>"), std::string::npos);
}

struct SmallCase
{
  std::int32_t count;
  bool note;
};

void PrintTo(const SmallCase& c, std::ostream* out)
{
  *out << c.count;
}

class PageWriterSmallCounts : public testing::TestWithParam<SmallCase>
{};

TEST_P(PageWriterSmallCounts, AreToldWhereOneDrawsNoBar)
{
  ChartSource source = Dated(DayFromCivil(2024, 3, 10));
  // The other four counts are all above 1,000, the least being 9803, so the third day alone
  // decides whether the note appears.
  source.days.counts[2] = GetParam().count;
  // Comparing the search's result with the flag checks both ways: the note is there when needed
  // and absent when not.
  EXPECT_EQ(Page(source).find("Bars are drawn in whole thousands: a count below 1,000 draws no "
                              "bar (the numbers are exact).") != std::string::npos,
            GetParam().note);
}

// The size counts, not the sign: -999 draws no bar just as 999 does, and -1000 draws one.
INSTANTIATE_TEST_SUITE_P(Counts,
                         PageWriterSmallCounts,
                         testing::Values(SmallCase{ 999, true },
                                         SmallCase{ 0, true },
                                         SmallCase{ -999, true },
                                         SmallCase{ 1000, false },
                                         SmallCase{ -1000, false }));

TEST(PageWriter, EscapesLabelsAndLogNamesAndKeepsTheModelInsideItsScript)
{
  // Holds the five characters that matter in HTML text and attributes. The entity already in it
  // must have its ampersand escaped again, or a browser would show a bare ampersand instead of the
  // label as given.
  const std::string bad = "<b id=\"x\">&amp;'s</b>";
  const std::string escaped = "&lt;b id=&quot;x&quot;&gt;&amp;amp;&#39;s&lt;/b&gt;";
  ChartSource source = Dated(DayFromCivil(2026, 12, 17), Record());
  source.days.labels[0] = bad;
  // A log named by a single dash is listed as standard input, so the second item checks that
  // wording beside the escaped name.
  source.record->logs = { bad, "-" };
  // The same page with harmless values, to compare against: the page has scripts and tags of its
  // own, so the counts below cannot be expected to be zero.
  const std::string clean = Page(Dated(DayFromCivil(2026, 12, 17), Record()));
  const std::string page = Page(source, R"({"x":"</script><script>alert(1)</script><!--"})");

  EXPECT_EQ(page.find(bad), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">" + escaped + "</th>"), std::string::npos);
  EXPECT_NE(page.find("<li>" + escaped + "</li><li>standard input</li>"), std::string::npos);
  // A value that became markup would raise one of these counts above the harmless page's. The last
  // pattern also matches longer tag names beginning with b, which is harmless as both pages are
  // counted alike.
  for (const char* markup : { "<script", "</script", "<!--", "<b" }) {
    EXPECT_EQ(Occurrences(page, markup), Occurrences(clean, markup)) << markup;
  }
  // Inside a script a browser looks for the closing tag before any JSON is read, so the less-than
  // sign is written as a JSON escape. A parser turns it back into the same character, and the
  // greater-than sign can stay.
  EXPECT_NE(page.find("{\"x\":\"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\\u003c!--\"}"),
            std::string::npos)
    << "the model's strings hold the same characters";
}

} // namespace
