// pagehit-snapshot's report chart for the counts of every size of site: in
// the model, a bar for each day that has a count, in proportion to it, thick
// and named for its day, which Khronos' validator passes; in the picture,
// each number where the model has it, as OCR reads it back, bars that stand
// out from the background, text large enough to read, and the frame filled.
#include "chart/count_record.h"
#include "chart/page_hit_file.h"
#include "child_process.h"
#include "gltf_document.h"
#include "image_diff.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;
const std::filesystem::path kValidator = PAGEHIT_GLTF_VALIDATOR;

constexpr int kSide = 1000;

struct CountSet
{
  const char* name;
  std::array<std::int64_t, kDayCount> counts;
  std::array<const char*, kDayCount> shown; // each count as the chart writes it
  // With a record: page views of December 18 to 22, 2026, from logs that
  // end at 08:03 on the 22nd. Without one, --first-day 2026-12-18, or no
  // dates at all.
  bool record;
  bool dated;
};

void PrintTo(const CountSet& set, std::ostream* out)
{
  *out << set.name;
}

// The sizes of site that real logs show, and the ends of the range.
const CountSet kSets[] = {
  { "Small", { 48, 73, 61, 55, 70 }, { "48", "73", "61", "55", "70" }, false, false },
  { "Close",
    { 2579, 2893, 2896, 2610, 2700 },
    { "2,579", "2,893", "2,896", "2,610", "2,700" },
    false,
    true },
  { "MediumWithAPartialDay",
    { 11103, 10886, 11457, 10073, 2361 },
    { "11,103", "10,886", "11,457", "10,073", "2,361" },
    true,
    true },
  { "Large",
    { 0, 1234567, 3500000, 987654, 2000000 },
    { "0", "1,234,567", "3,500,000", "987,654", "2,000,000" },
    false,
    true },
  { "Zeros", { 0, 0, 0, 0, 0 }, { "0", "0", "0", "0", "0" }, false, false },
  { "Billion",
    { 1000000000, 999999999, 5, 0, 123456789 },
    { "1,000,000,000", "999,999,999", "5", "0", "123,456,789" },
    false,
    true },
};

// The name of day (0 to 4) in the model.
std::string DayId(const CountSet& set, std::size_t day)
{
  return set.dated ? FormatDay(DayFromCivil(2026, 12, 18) + static_cast<Day>(day))
                   : "day " + std::to_string(day + 1);
}

class ReportChart : public testing::TestWithParam<CountSet>
{
protected:
  void SetUp() override
  {
    std::string counts;
    for (const std::int64_t count : GetParam().counts) {
      counts += std::to_string(count) + "\n";
    }
    dir_.Write(kPageHitFileName, counts);
    if (GetParam().record) {
      CountRecord record;
      record.firstDay = DayFromCivil(2026, 12, 18);
      for (std::size_t i = 0; i < kDayCount; ++i) {
        record.counts[i] = static_cast<std::uint64_t>(GetParam().counts[i]);
      }
      record.pages = true;
      record.logs = { "access.log" };
      record.span =
        LogSpan{ { DayFromCivil(2026, 12, 8), 4 }, { DayFromCivil(2026, 12, 22), 8 * 3600 + 220 } };
      record.made = 1797926700;
      dir_.Write(CountRecordPath(kPageHitFileName), CountRecordText(record));
    }
  }

  // Writes output with the chart's options; true when the snapshot did.
  bool Snapshot(const std::string& output)
  {
    std::vector<std::string> args = { "--size",
                                      std::to_string(kSide) + "x" + std::to_string(kSide) };
    if (GetParam().dated && !GetParam().record) {
      args.insert(args.end(), { "--first-day", "2026-12-18" });
    }
    args.push_back(output);
    const auto result = ChildProcess(kSnapshot, args, dir_.Path()).Finish(60s);
    EXPECT_EQ(result.err, "");
    return result.status == std::optional<int>(0);
  }

  ScratchDir dir_;
};

// The model's mesh nodes by name.
std::map<std::string, Json::Value> Nodes(const Json::Value& document)
{
  std::map<std::string, Json::Value> nodes;
  for (const Json::Value& node : document["nodes"]) {
    if (node.isMember("mesh")) {
      nodes[node["name"].asString()] = node;
    }
  }
  return nodes;
}

bool AllFinite(const Json::Value& value)
{
  if (value.isDouble()) {
    return std::isfinite(value.asDouble());
  }
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& member : value) {
      if (!AllFinite(member)) {
        return false;
      }
    }
  }
  return true;
}

using ReportModel = ReportChart;

TEST_P(ReportModel, HasABarForEachCountInProportionThickAndNamedForItsDay)
{
  ASSERT_TRUE(Snapshot("chart.gltf"));
  const Json::Value document = ReadJson(dir_.Path() / "chart.gltf");
  const auto validated =
    ChildProcess("/usr/bin/env", { "node", kValidator.string(), "chart.gltf" }, dir_.Path())
      .Finish(60s);
  EXPECT_EQ(validated.status, std::optional<int>(0)) << validated.out << validated.err;
  EXPECT_EQ(validated.out, "chart.gltf: 0 errors, 0 warnings\n");
  EXPECT_TRUE(AllFinite(document["accessors"]) && AllFinite(document["nodes"]) &&
              AllFinite(document["cameras"]));

  const auto nodes = Nodes(document);
  for (const char* name : { "title", "scale", "scale 0" }) {
    EXPECT_EQ(nodes.count(name), 1U) << name;
  }
  const CountSet& set = GetParam();
  const std::int64_t most = *std::max_element(set.counts.begin(), set.counts.end());
  std::optional<Box> longest;
  if (most > 0) {
    ASSERT_EQ(nodes.count("bar " + DayId(set, 0)) + nodes.count("bar " + DayId(set, 1)) +
                nodes.count("bar " + DayId(set, 2)) + nodes.count("bar " + DayId(set, 3)) +
                nodes.count("bar " + DayId(set, 4)),
              static_cast<std::size_t>(std::count_if(
                set.counts.begin(), set.counts.end(), [](std::int64_t c) { return c > 0; })));
    const auto at = std::find(set.counts.begin(), set.counts.end(), most) - set.counts.begin();
    longest = WorldBox(document, nodes.at("bar " + DayId(set, static_cast<std::size_t>(at))));
  }
  for (std::size_t day = 0; day < kDayCount; ++day) {
    const std::string id = DayId(set, day);
    ASSERT_EQ(nodes.count("date " + id), 1U) << id;
    ASSERT_EQ(nodes.count("count " + id), 1U) << id;
    const std::string partial = set.record && day == 4 ? "\nuntil 08:03 server time" : "";
    EXPECT_EQ(nodes.at("count " + id)["extras"]["text"].asString(), set.shown[day] + partial);
    const auto bar = nodes.find("bar " + id);
    if (set.counts[day] <= 0) {
      EXPECT_EQ(bar, nodes.end()) << "a bar for " << set.counts[day] << " on " << id;
      continue;
    }
    ASSERT_NE(bar, nodes.end()) << id;
    const Box box = WorldBox(document, bar->second);
    const double length = box[1] - box[0];
    const double share = static_cast<double>(set.counts[day]) / static_cast<double>(most);
    // Within 1%, or where that is below a float's precision (5 beside a
    // billion), within that.
    constexpr double kFloatPrecision = 1e-6;
    EXPECT_NEAR(
      length / ((*longest)[1] - (*longest)[0]), share, std::max(0.01 * share, kFloatPrecision))
      << id;
    EXPECT_DOUBLE_EQ(box[0], (*longest)[0]) << id << " starts where the others do";
    // Thick from every side: its height and its depth at least 35% of the
    // space between days, taken between the days' dates.
    const Box date = WorldBox(document, nodes.at("date " + DayId(set, 0)));
    const Box next = WorldBox(document, nodes.at("date " + DayId(set, 1)));
    const double pitch = (date[2] + date[3] - next[2] - next[3]) / 2;
    EXPECT_GE(box[3] - box[2], 0.35 * pitch) << id;
    EXPECT_NEAR(box[5] - box[4], box[3] - box[2], 0.01 * pitch) << id;
  }
  const Json::Value& camera = document["cameras"][0];
  ASSERT_EQ(camera["type"].asString(), "orthographic");
  EXPECT_DOUBLE_EQ(camera["orthographic"]["xmag"].asDouble(),
                   camera["orthographic"]["ymag"].asDouble());
}

// Pictures too small for bars or lines to have a volume still give a valid
// model: their parts are left out, not written as meshes without faces.
class ReportModelOfSize : public testing::TestWithParam<const char*>
{};

TEST_P(ReportModelOfSize, PassesTheValidator)
{
  ScratchDir dir;
  dir.Write(kPageHitFileName, "11103\n10886\n11457\n10073\n2361\n");
  const auto result =
    ChildProcess(kSnapshot, { "--size", GetParam(), "chart.gltf" }, dir.Path()).Finish(60s);
  ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  const auto validated =
    ChildProcess("/usr/bin/env", { "node", kValidator.string(), "chart.gltf" }, dir.Path())
      .Finish(60s);
  EXPECT_EQ(validated.out, "chart.gltf: 0 errors, 0 warnings\n");
}

INSTANTIATE_TEST_SUITE_P(
  Sizes,
  ReportModelOfSize,
  testing::Values("1x1", "2000x3", "3x2000"),
  [](const testing::TestParamInfo<const char*>& info) {
    return "Of" + std::string(info.param).replace(std::string(info.param).find('x'), 1, "By");
  });

// A part of the picture: columns from the left, rows from the top.
struct Area
{
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// Where a box of the model is in a side x side picture, through the model's
// first view: the chart seen straight on, without perspective.
Area InPicture(const Json::Value& document, const Box& box, int side = kSide)
{
  const Json::Value* camera = nullptr;
  for (const Json::Value& node : document["nodes"]) {
    if (node.isMember("camera")) {
      camera = &node;
    }
  }
  EXPECT_NE(camera, nullptr);
  const std::array<double, 16> m = camera != nullptr ? Matrix(*camera) : Matrix(Json::Value());
  const Json::Value& view = document["cameras"][0]["orthographic"];
  const double xmag = view["xmag"].asDouble();
  const double ymag = view["ymag"].asDouble();
  const auto column = [&](double x) { return (x - m[12] + xmag) / (2 * xmag) * side; };
  const auto row = [&](double y) { return (m[13] + ymag - y) / (2 * ymag) * side; };
  return { column(box[0]), row(box[3]), column(box[1]), row(box[2]) };
}

// The text that tesseract reads in area of the picture (white on a dark
// background), in lines lines, without blanks at either end of a line.
std::string ReadBack(const ScratchDir& dir,
                     const std::filesystem::path& picture,
                     const Area& area,
                     int lines)
{
  std::ostringstream crop;
  crop << std::lround(area.right - area.left) << 'x' << std::lround(area.bottom - area.top) << '+'
       << std::lround(area.left) << '+' << std::lround(area.top);
  const auto cut = ChildProcess("/usr/bin/convert",
                                { picture.string(),
                                  "-crop",
                                  crop.str(),
                                  "+repage",
                                  "-colorspace",
                                  "Gray",
                                  "-negate",
                                  // What tesseract reads best: twice the size,
                                  // in a margin of white.
                                  "-resize",
                                  "200%",
                                  "-bordercolor",
                                  "white",
                                  "-border",
                                  "20",
                                  "crop.png" },
                                dir.Path())
                     .Finish(60s);
  EXPECT_EQ(cut.status, std::optional<int>(0)) << cut.err;
  // A single line, or a block of them.
  const auto read = ChildProcess("/usr/bin/tesseract",
                                 { "crop.png", "stdout", "--psm", lines == 1 ? "7" : "6" },
                                 dir.Path())
                      .Finish(60s);
  EXPECT_EQ(read.status, std::optional<int>(0)) << read.err;
  std::istringstream out(read.out);
  std::string text;
  for (std::string line; std::getline(out, line);) {
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) {
      text += (text.empty() ? "" : "\n") + line;
    }
  }
  return text;
}

// WCAG's relative luminance of an 8-bit sRGB colour.
double Luminance(const std::array<int, 3>& color)
{
  constexpr std::array<double, 3> kWeights = { 0.2126, 0.7152, 0.0722 };
  double luminance = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const double v = color[c] / 255.0;
    luminance += kWeights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return luminance;
}

double Contrast(const std::array<int, 3>& a, const std::array<int, 3>& b)
{
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

using ReportPicture = ReportChart;

TEST_P(ReportPicture, ShowsEachNumberWhereTheModelHasItReadablyOnBarsThatStandOut)
{
  ASSERT_TRUE(Snapshot("chart.gltf"));
  ASSERT_TRUE(Snapshot("chart.png"));
  const Json::Value document = ReadJson(dir_.Path() / "chart.gltf");
  const auto picture = dir_.Path() / "chart.png";
  const auto nodes = Nodes(document);
  const auto background = PixelColor(picture, 1, 1);
  ASSERT_TRUE(background);

  std::vector<std::pair<std::string, Area>> labels;
  for (const auto& [name, node] : nodes) {
    if (node.isMember("extras")) {
      labels.emplace_back(name, InPicture(document, WorldBox(document, node)));
    }
  }
  // Every number: the days' counts and the scale's values. The drawn text
  // may be wider than the model's, whose letters are another font's; a
  // third of a line before it holds neither a bar's end nor the scale's
  // line.
  const CountSet& set = GetParam();
  for (const auto& [name, area] : labels) {
    const std::string text = nodes.at(name)["extras"]["text"].asString();
    const int lines = text.find('\n') == std::string::npos ? 1 : 2;
    const double line = (area.bottom - area.top) / lines;
    if (name.rfind("count ", 0) == 0) {
      EXPECT_GE(line, 12.0) << name << ": the height of the count's letters in pixels";
    } else if (name.rfind("scale ", 0) != 0) {
      continue;
    }
    const bool count = name.rfind("count ", 0) == 0;
    const double wider = (area.right - area.left) / 8;
    const Area around = { area.left - (count ? line / 3 : line / 2 + wider),
                          area.top - line / 3,
                          area.right + (count ? line : line / 2 + wider),
                          area.bottom + line / 3 };
    EXPECT_EQ(ReadBack(dir_, picture, around, lines), text) << name;
  }
  for (std::size_t day = 0; day < kDayCount; ++day) {
    const std::string id = DayId(set, day);
    const std::string partial = set.record && day == 4 ? "\nuntil 08:03 server time" : "";
    EXPECT_EQ(nodes.at("count " + id)["extras"]["text"].asString(), set.shown[day] + partial);
    const auto bar = nodes.find("bar " + id);
    if (bar != nodes.end()) {
      const Area at = InPicture(document, WorldBox(document, bar->second));
      if (at.right - at.left >= 3) {
        const auto color = PixelColor(picture,
                                      static_cast<int>((at.left + at.right) / 2),
                                      kSide - 1 - static_cast<int>((at.top + at.bottom) / 2));
        ASSERT_TRUE(color);
        EXPECT_GE(Contrast(*color, *background), 3.0)
          << id << ": (" << (*color)[0] << ", " << (*color)[1] << ", " << (*color)[2] << ")";
      }
    }
  }
  // No label is over another.
  for (std::size_t a = 0; a < labels.size(); ++a) {
    for (std::size_t b = a + 1; b < labels.size(); ++b) {
      const Area& p = labels[a].second;
      const Area& q = labels[b].second;
      EXPECT_TRUE(p.right <= q.left || q.right <= p.left || p.bottom <= q.top || q.bottom <= p.top)
        << labels[a].first << " and " << labels[b].first;
    }
  }
  // The chart takes the picture but for its margins.
  const auto drawn = DrawnBox(picture, *background, 8);
  ASSERT_TRUE(drawn);
  EXPECT_GE(drawn->right - drawn->left, 0.9 * kSide);
  EXPECT_GE(drawn->top - drawn->bottom, 0.9 * kSide);
}

// In a small picture as in a large one, each date stands clear of the
// scale's line before the bars: two columns of background between them, its
// smoothed edges counted as the date. The small sides are those where the
// toolkit's text, drawn a pixel or two right of where it is placed, came
// nearest to the line.
class ReportPictureOfSize : public testing::TestWithParam<int>
{};

TEST_P(ReportPictureOfSize, KeepsEachDateClearOfTheScalesLine)
{
  ScratchDir dir;
  dir.Write(kPageHitFileName, "48\n73\n2579\n2893\n2896\n");
  const int side = GetParam();
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  for (const char* output : { "chart.gltf", "chart.png" }) {
    const auto result =
      ChildProcess(kSnapshot, { "--size", size, "--first-day", "2026-12-18", output }, dir.Path())
        .Finish(60s);
    ASSERT_EQ(result.status, std::optional<int>(0)) << result.err;
  }
  const Json::Value document = ReadJson(dir.Path() / "chart.gltf");
  const auto picture = dir.Path() / "chart.png";
  const auto background = PixelColor(picture, 0, 0);
  ASSERT_TRUE(background);
  const auto nodes = Nodes(document);
  const auto bar = [&](int day) {
    const std::string id = FormatDay(DayFromCivil(2026, 12, 18) + day);
    return InPicture(document, WorldBox(document, nodes.at("bar " + id)), side);
  };
  // Rows of the picture from its bottom, as DrawnBox counts them.
  const auto rows = [side](double top, double bottom) {
    return std::array<int, 2>{ side - 1 - static_cast<int>(std::ceil(bottom)),
                               side - 1 - static_cast<int>(top) };
  };
  constexpr int kTolerance = 8;
  // Halfway between the first two bars, the line alone is left of them.
  const int between = side - 1 - static_cast<int>((bar(0).bottom + bar(1).top) / 2);
  const auto line = DrawnBox(picture,
                             *background,
                             kTolerance,
                             PixelBox{ 0, static_cast<int>(bar(0).left) - 1, between, between });
  ASSERT_TRUE(line);
  for (int day = 0; day < static_cast<int>(kDayCount); ++day) {
    const auto [bottom, top] = rows(bar(day).top, bar(day).bottom);
    const auto date =
      DrawnBox(picture, *background, kTolerance, PixelBox{ 0, line->left - 1, bottom, top });
    ASSERT_TRUE(date) << "day " << day;
    EXPECT_LT(date->right, line->left - 2)
      << "day " << day << ": the date reaches column " << date->right << ", the line begins at "
      << line->left << ", kept as " << KeepPicture(picture, "date").string();
  }
}

INSTANTIATE_TEST_SUITE_P(Sides,
                         ReportPictureOfSize,
                         testing::Values(120, 160, 190, 250, 280, 1000),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Square";
                         });

INSTANTIATE_TEST_SUITE_P(Sets,
                         ReportPicture,
                         testing::ValuesIn(kSets),
                         [](const testing::TestParamInfo<CountSet>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Sets,
                         ReportModel,
                         testing::ValuesIn(kSets),
                         [](const testing::TestParamInfo<CountSet>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
