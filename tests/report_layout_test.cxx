// The report chart in process: what it says of the days from the record or
// without one, its scale's round steps, and its layout for every size of
// count and shape of picture: bars in proportion and thick, no label over
// another or out of the picture, nothing that is not a number.
#include "chart/report_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// A width for text as a font of fixed-width letters would take it: ten
// twentieths of the size per letter, the bold title a little more.
double TestWidth(const std::string& text, int fontPixels, bool bold)
{
  std::size_t widest = 0;
  std::size_t line = 0;
  for (const char c : text) {
    line = c == '\n' ? 0 : line + 1;
    widest = std::max(widest, line);
  }
  return static_cast<double>(widest) * fontPixels * (bold ? 0.6 : 0.5);
}

CountRecord Record(bool utc = false)
{
  CountRecord record;
  record.firstDay = DayFromCivil(2026, 12, 18);
  record.counts = { 0, 3000000000, 11457, 10073, 2361 };
  record.pages = true;
  record.utc = utc;
  record.logs = { "access.log" };
  // From 06:25 on the second day to 08:03 on the last.
  record.span =
    LogSpan{ { DayFromCivil(2026, 12, 19), 23100 }, { DayFromCivil(2026, 12, 22), 29000 } };
  return record;
}

TEST(ReportWords, TellWhatWasCountedOverWhichDaysAndWhatTheLogsLack)
{
  const CountRecord record = Record();
  const ChartReport report =
    MakeReport({ 0, 2147483647, 11457, 10073, 2361 }, record.firstDay, &record);
  EXPECT_EQ(report.title, "Page views, December 18–22, 2026");
  EXPECT_EQ(report.period, "December 18–22, 2026");
  const std::vector<std::array<std::string, 4>> expected = {
    { "December 18", "2026-12-18", "0", "before the logs begin" },
    // The record's count, where the data file's reader holds it at 2^31 - 1.
    { "December 19", "2026-12-19", "3,000,000,000", "from 06:25 server time" },
    { "December 20", "2026-12-20", "11,457", "" },
    { "December 21", "2026-12-21", "10,073", "" },
    { "December 22", "2026-12-22", "2,361", "until 08:03 server time" },
  };
  for (std::size_t i = 0; i < kDayCount; ++i) {
    const ReportDay& day = report.days[i];
    EXPECT_EQ((std::array<std::string, 4>{ day.date, day.id, CountText(day), day.coverage }),
              expected[i]);
  }
  const CountRecord utc = Record(true);
  EXPECT_EQ(MakeReport({}, utc.firstDay, &utc).days[4].coverage, "until 08:03 UTC");
}

struct WordsCase
{
  const char* name;
  std::optional<Day> firstDay;
  bool record;
  bool pages;
  const char* title;
  const char* firstDate;
  const char* firstCoverage;
};

void PrintTo(const WordsCase& c, std::ostream* out)
{
  *out << c.name;
}

class ReportWordsOf : public testing::TestWithParam<WordsCase>
{};

TEST_P(ReportWordsOf, SayOnlyWhatIsKnown)
{
  CountRecord record = Record();
  record.pages = GetParam().pages;
  const ChartReport report = MakeReport(
    { 1, 2147483647, 3, 4, 5 }, GetParam().firstDay, GetParam().record ? &record : nullptr);
  EXPECT_EQ(report.title, GetParam().title);
  EXPECT_EQ(report.days[0].date, GetParam().firstDate);
  EXPECT_EQ(report.days[0].coverage, GetParam().firstCoverage);
  if (!GetParam().record) {
    // Without a record the data file's count is all there is.
    EXPECT_EQ(CountText(report.days[1]), "2,147,483,647 or more");
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  ReportWordsOf,
  testing::Values(WordsCase{ "Hits",
                             DayFromCivil(2026, 12, 18),
                             true,
                             false,
                             "Hits, December 18–22, 2026",
                             "December 18",
                             "before the logs begin" },
                  // Another day's dates are not the record's: its coverage is not theirs.
                  WordsCase{ "FirstDayOverTheRecord",
                             DayFromCivil(2024, 2, 27),
                             true,
                             true,
                             "Page views, February 27 – March 2, 2024",
                             "February 27",
                             "" },
                  WordsCase{ "FirstDayAlone",
                             DayFromCivil(2026, 12, 30),
                             false,
                             false,
                             "Page hits, December 30, 2026 – January 3, 2027",
                             "December 30",
                             "" },
                  // No year invented: the days are numbered.
                  WordsCase{ "NoDates",
                             std::nullopt,
                             false,
                             false,
                             "Page hits per day, dates not known",
                             "Day 1",
                             "" }),
  [](const testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.name); });

TEST(ScaleStep, GivesThreeToSixRoundTicksWithRoomForTheirValues)
{
  const auto width = [](std::int64_t value) { return TestWidth(WithSeparators(value), 20, false); };
  // Up to the largest count a record can give.
  std::vector<std::int64_t> tops;
  for (double top = 2; top < 9e18; top *= 1.37) {
    tops.push_back(static_cast<std::int64_t>(top));
  }
  tops.push_back(std::numeric_limits<std::int64_t>::max());
  for (const double length : { 150.0, 600.0, 2000.0 }) {
    for (const std::int64_t most : tops) {
      const std::int64_t step = ScaleStep(most, length, width);
      // Three to six ticks: two to five steps.
      EXPECT_GE(most / step, 2) << most << " over " << length;
      EXPECT_LE(most / step, 5) << most << " over " << length;
      std::int64_t power = 1;
      while (step / power >= 10) {
        power *= 10;
      }
      EXPECT_EQ(step % power, 0) << step;
      EXPECT_TRUE(step / power == 1 || step / power == 2 || step / power == 5) << step;
      // Each value clear of the next by half the widest, else the coarsest
      // step that gives three ticks; and no smaller step would do.
      const auto roomy = [&](std::int64_t step) {
        const double spacing = length * static_cast<double>(step) / static_cast<double>(most);
        return spacing >= 1.5 * width(most / step * step);
      };
      const std::int64_t larger = step / power == 2 ? 5 * power : 2 * step;
      EXPECT_TRUE(roomy(step) || most / larger < 2)
        << most << " over " << length << ": step " << step;
      const std::int64_t smaller = step / power == 1   ? power / 2
                                   : step / power == 2 ? power
                                                       : 2 * power;
      if (smaller > 0 && smaller < step && roomy(step)) {
        EXPECT_TRUE(most / smaller > 5 || !roomy(smaller))
          << most << " over " << length << ": step " << smaller << " would do";
      }
    }
  }
}

struct Rectangle
{
  double left, bottom, right, top;
};

// Where a label's text is, in world units, by the test's widths.
Rectangle Extent(const ChartLabel& label, double pixelsPerUnit)
{
  const std::size_t lines =
    1 + static_cast<std::size_t>(std::count(label.text.begin(), label.text.end(), '\n'));
  const double width =
    TestWidth(label.text, label.fontPixels, label.role == LabelRole::Title) / pixelsPerUnit;
  const double height = 1.2 * label.fontSize * static_cast<double>(lines);
  const double x = label.anchor[0];
  const double left = label.align == LabelAlign::Left    ? x + label.gap
                      : label.align == LabelAlign::Right ? x - label.gap - width
                                                         : x - width / 2;
  return { left, label.anchor[1] - height / 2, left + width, label.anchor[1] + height / 2 };
}

struct LayoutCase
{
  const char* name;
  std::array<std::int64_t, kDayCount> counts;
  int width;
  int height;
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
  *out << c.name;
}

class ReportLayoutOf : public testing::TestWithParam<LayoutCase>
{};

TEST_P(ReportLayoutOf, KeepsEveryLabelClearAndInsideAndTheBarsInProportion)
{
  ChartReport report = MakeReport({}, DayFromCivil(2026, 9, 27), nullptr);
  for (std::size_t i = 0; i < kDayCount; ++i) {
    report.days[i].count = GetParam().counts[i];
  }
  report.days[4].coverage = "from 06:25 until 08:03 server time";
  const int width = GetParam().width;
  const int height = GetParam().height;
  for (const ReportFrame frame : { ReportFrame::Picture, ReportFrame::Page }) {
    const ReportLayout layout = LayOutReport(report, width, height, frame, TestWidth);
    const double pixelsPerUnit = height / layout.frameHeight;
    const double frameWidth = layout.frameHeight * width / height;
    EXPECT_DOUBLE_EQ(layout.focalPoint[0], frameWidth / 2);
    EXPECT_DOUBLE_EQ(layout.focalPoint[1], layout.frameHeight / 2);

    std::vector<Rectangle> extents;
    for (const ChartLabel& label : layout.labels) {
      const Rectangle r = Extent(label, pixelsPerUnit);
      EXPECT_TRUE(r.left >= 0 && r.right <= frameWidth && r.bottom >= 0 &&
                  r.top <= layout.frameHeight)
        << label.name << " out of the picture";
      for (std::size_t other = 0; other < extents.size(); ++other) {
        const Rectangle& q = extents[other];
        EXPECT_TRUE(r.right <= q.left || q.right <= r.left || r.top <= q.bottom ||
                    q.top <= r.bottom)
          << label.name << " over " << layout.labels[other].name;
      }
      extents.push_back(r);
    }
    // The page has the title in its heading.
    EXPECT_EQ(layout.labels.front().role == LabelRole::Title, frame == ReportFrame::Picture);

    // A bar for each count above zero, from the scale's zero, in proportion.
    std::vector<const ChartPart*> bars;
    for (const ChartPart& part : layout.parts) {
      for (const auto& box : part.boxes) {
        for (const double value : box) {
          EXPECT_TRUE(std::isfinite(value)) << part.name;
        }
      }
      if (part.name.rfind("bar ", 0) == 0) {
        bars.push_back(&part);
      }
    }
    // The space between days, as their dates stand.
    std::vector<double> rows;
    for (const ChartLabel& label : layout.labels) {
      if (label.role == LabelRole::Date) {
        rows.push_back(label.anchor[1]);
      }
    }
    ASSERT_EQ(rows.size(), kDayCount);
    const double pitch = rows[0] - rows[1];
    // The world units per count, as the longest bar gives it.
    const std::int64_t most = *std::max_element(GetParam().counts.begin(), GetParam().counts.end());
    std::optional<double> unit;
    std::size_t bar = 0;
    for (const bool measure : { true, false }) {
      bar = 0;
      for (std::size_t i = 0; i < kDayCount; ++i) {
        const std::int64_t count = GetParam().counts[i];
        if (count <= 0) {
          continue;
        }
        ASSERT_LT(bar, bars.size());
        const auto& box = bars[bar++]->boxes.front();
        const double length = box[1] - box[0];
        if (measure) {
          if (count == most) {
            unit = length / static_cast<double>(count);
          }
          continue;
        }
        EXPECT_NEAR(length, static_cast<double>(count) * *unit, 1e-12 * frameWidth) << i;
        EXPECT_GE(box[3] - box[2], 0.35 * pitch);
        EXPECT_NEAR(box[5] - box[4], box[3] - box[2], 1e-12);
      }
    }
    EXPECT_EQ(bar, bars.size());
    EXPECT_GE(layout.ticks.size(), 3U);
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  ReportLayoutOf,
  testing::Values(LayoutCase{ "Small", { 48, 73, 61, 55, 70 }, 1000, 1000 },
                  LayoutCase{ "Billion", { 1000000000, 999999999, 5, 0, 123456789 }, 1000, 1000 },
                  LayoutCase{ "BillionWide", { 1000000000, 1, 1, 1, 999999999 }, 1000, 400 },
                  LayoutCase{ "BillionTall", { 1000000000, 1, 1, 1, 999999999 }, 400, 1000 },
                  LayoutCase{ "Zeros", { 0, 0, 0, 0, 0 }, 1000, 1000 },
                  // The largest a record can give.
                  LayoutCase{ "Largest",
                              { std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::max() - 1,
                                1,
                                0,
                                std::int64_t{ 1 } << 62 },
                              1000,
                              1000 },
                  LayoutCase{ "Ones", { 1, 1, 0, 1, 1 }, 640, 480 },
                  // Only a file written by hand holds them: no bar, the count at the zero.
                  LayoutCase{ "Negative", { -1500, 200, -2147483648, 3000, 0 }, 1000, 1000 }),
  [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

} // namespace
