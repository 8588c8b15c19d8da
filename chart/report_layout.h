// Where each part of the report chart goes, for a picture of a given size:
// the bars in proportion to their counts, the scale under them, and the
// labels (title, dates, counts, the scale's values) as text with an anchor,
// which each output draws its own way. The days run down the picture, the
// first on top; the bars along +X from the scale's zero. The chart lies in
// the plane z = 0 of its first view, which frames it whole.
#ifndef PAGEHIT_CHART_REPORT_LAYOUT_H
#define PAGEHIT_CHART_REPORT_LAYOUT_H

#include "chart/report.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Color = std::array<double, 3>;

// The bars' colours, day 1 first: the viewer's red, green, magenta and
// yellow, and a light blue for its blue, which is too dark on the
// background (1.4:1); each has a contrast of at least 3:1 to it.
inline constexpr std::array<Color, kDayCount> kReportBarColors = { {
  { 1.0, 0.0, 0.0 },
  { 0.0, 1.0, 0.0 },
  { 0.5, 0.5, 1.0 },
  { 1.0, 0.0, 1.0 },
  { 1.0, 1.0, 0.0 },
} };

enum class LabelRole
{
  Title,
  Date,
  Count,
  Tick,
};

// Which end of the text faces the anchor, along X, a gap away from it, or
// whether the text's middle is at the anchor; the anchor is always on the
// text's middle line (between the first line's top and the last's bottom).
enum class LabelAlign
{
  Left,
  Centre,
  Right,
};

struct ChartLabel
{
  LabelRole role = LabelRole::Count;
  std::string name;               // its part's name in the model: "count 2026-12-18"
  std::string text;               // a line feed starts a second line
  std::array<double, 3> anchor{}; // what it names, in world coordinates: a bar's end, say
  LabelAlign align = LabelAlign::Left;
  double gap = 0.0;      // between the anchor and the text, in world units
  int fontPixels = 0;    // the font's size in the picture
  double fontSize = 0.0; // the same, in world units
};

// A coloured part made of boxes: a bar, or the lines of the scale.
struct ChartPart
{
  std::string name; // "bar 2026-12-18", "scale", "grid"
  Color color{};
  std::vector<std::array<double, 6>> boxes; // xmin, xmax, ymin, ymax, zmin, zmax
};

struct ReportLayout
{
  std::vector<ChartPart> parts; // the bars of the days that have one, the grid, the scale
  std::vector<ChartLabel> labels;
  std::vector<std::int64_t> ticks; // the scale's values, from 0 up
  // The first view looks along -Z at this point, the middle of the picture,
  // and shows frameHeight world units from its bottom to its top.
  std::array<double, 3> focalPoint{};
  double frameHeight = 0.0;
};

// What the chart is laid out for: a picture, with its title; or a web page,
// which has the title in its heading and shows the chart on screens as small
// as a phone's, with larger text.
enum class ReportFrame
{
  Picture,
  Page,
};

// The width in pixels of text (its widest line) in a font of fontPixels.
using TextWidth = std::function<double(const std::string& text, int fontPixels, bool bold)>;

// The report for a width x height picture in frame, its text measured by
// textWidth.
ReportLayout LayOutReport(const ChartReport& report,
                          int width,
                          int height,
                          ReportFrame frame,
                          const TextWidth& textWidth);

// The scale's step for counts up to top (at least 2) over length pixels: 1,
// 2 or 5 times a power of ten, giving 3 to 6 ticks from 0, the smallest at
// which each tick's value (as labelWidth measures its text) has room beside
// the next; where none has, the coarsest that gives 3 ticks.
std::int64_t ScaleStep(std::int64_t top,
                       double length,
                       const std::function<double(std::int64_t value)>& labelWidth);

#endif
