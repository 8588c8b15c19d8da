#include "chart/report_layout.h"

#include <algorithm>
#include <cmath>

namespace {

// The picture's proportions, as fractions of its width and height: a margin
// on each side, and a text size that the shorter way of the picture allows
// (22 pixels in 1000 x 1000).
constexpr double kMargin = 0.035;
constexpr double kFontPerHeight = 0.03;
constexpr double kFontPerWidth = 0.022;
// On a page, which a phone shows a third as wide as a picture of 1000
// pixels, the text is this much larger (10 pixels there, and not too large
// on a desktop's screen).
constexpr double kPageFont = 1.3;
// In text sizes: the title's size, a line's height, the room between a label
// and what it names, the ticks' length and the lines' width.
constexpr double kTitleFont = 1.4;
constexpr double kLine = 1.2;
constexpr double kGap = 0.5;
constexpr double kTickLength = 0.35;
constexpr double kLineWidth = 0.1;
// The least room between a label and what it names, in pixels: the
// toolkit's text lands 1 to 2.5 pixels right of where it is placed, at every
// size, and its edges are smoothed, so that in a picture of small text a
// date right-aligned a smaller gap before the scale's line touches it.
constexpr double kLeastGap = 5.0;
// A bar's cross-section, on both of its short sides, in the space between days.
constexpr double kBarShare = 0.55;
// A partial day's bar is its colour this far towards white.
constexpr double kPartialLightening = 0.55;
// The picture's height in world units: the model's size.
constexpr double kFrameHeight = 10.0;
// Counts below this are scaled as if they were it, so that the scale has
// three ticks and a chart of zeros a length.
constexpr std::int64_t kSmallestTop = 2;
constexpr int kMostTicks = 6;
// Between the middles of two of the scale's values, in widths of the wider:
// half of one clear between them.
constexpr double kTickRoom = 1.5;
constexpr int kFewestTicks = 3;

constexpr Color kScaleColor = { 0.75, 0.8, 0.9 };
constexpr Color kGridColor = { 0.2, 0.3, 0.52 };

Color Lighter(const Color& color)
{
  Color light{};
  for (std::size_t c = 0; c < light.size(); ++c) {
    light[c] = color[c] + (1.0 - color[c]) * kPartialLightening;
  }
  return light;
}

std::string LabelText(const ReportDay& day)
{
  return CountText(day) + (day.coverage.empty() ? "" : "\n" + day.coverage);
}

// Laid out in pixels, y up from the picture's bottom, then turned into world
// units.
class Layout
{
public:
  Layout(int width, int height, ReportFrame frame, const TextWidth& textWidth)
    : width_(width), height_(height),
      font_(std::max(
        1,
        static_cast<int>(std::lround((frame == ReportFrame::Page ? kPageFont : 1.0) *
                                     std::min(kFontPerHeight * height, kFontPerWidth * width))))),
      titled_(frame == ReportFrame::Picture), textWidth_(textWidth)
  {
  }

  ReportLayout Make(const ChartReport& report);

private:
  double Em(double sizes) const { return sizes * font_; }
  double Width(const std::string& text) const { return textWidth_(text, font_, false); }
  // Pixels to world units.
  double World(double pixels) const { return pixels * kFrameHeight / height_; }
  std::array<double, 6> Box(double x0, double x1, double y0, double y1, double z0, double z1) const
  {
    return { World(x0), World(x1), World(y0), World(y1), World(z0), World(z1) };
  }
  void Label(LabelRole role,
             std::string name,
             std::string text,
             double x,
             double y,
             LabelAlign align,
             int fontPixels,
             double gap = 0.0);

  int width_;
  int height_;
  int font_;
  bool titled_;
  const TextWidth& textWidth_;
  ReportLayout layout_;
};

void Layout::Label(LabelRole role,
                   std::string name,
                   std::string text,
                   double x,
                   double y,
                   LabelAlign align,
                   int fontPixels,
                   double gap)
{
  layout_.labels.push_back({ role,
                             std::move(name),
                             std::move(text),
                             { World(x), World(y), 0.0 },
                             align,
                             World(gap),
                             fontPixels,
                             World(fontPixels) });
}

ReportLayout Layout::Make(const ChartReport& report)
{
  const double left = kMargin * width_;
  const double right = width_ - kMargin * width_;
  const double bottom = kMargin * height_;
  const double top = height_ - kMargin * height_;
  const double gap = std::max(Em(kGap), kLeastGap);
  const double lineWidth = std::max(1.0, Em(kLineWidth));

  // The title on top, as large as its line allows.
  double rowsTop = top;
  if (titled_) {
    const int wanted = static_cast<int>(std::lround(Em(kTitleFont)));
    const double wide = textWidth_(report.title, wanted, true);
    const int size =
      wide <= right - left ? wanted : std::max(1, static_cast<int>(wanted * (right - left) / wide));
    Label(LabelRole::Title,
          "title",
          report.title,
          left,
          top - kLine * size / 2,
          LabelAlign::Left,
          size);
    rowsTop = top - kLine * size - Em(kGap);
  }
  // Under the rows, the scale's ticks and their values.
  const double rowsBottom = bottom + Em(kTickLength) + gap / 2 + Em(kLine);
  const double pitch = (rowsTop - rowsBottom) / kDayCount;
  const double thickness = kBarShare * pitch;
  const auto rowMiddle = [&](std::size_t day) {
    return rowsTop - pitch * (static_cast<double>(day) + 0.5);
  };

  // The dates right-aligned before the scale's line, a gap clear of it; the
  // bars start after the line.
  double dateWidth = 0.0;
  for (const ReportDay& day : report.days) {
    dateWidth = std::max(dateWidth, Width(day.date));
  }
  const double start = left + dateWidth + gap + lineWidth;

  // The scale's length: the longest its top's value allows and each bar's
  // count beside the bar's end.
  std::int64_t most = kSmallestTop;
  for (const ReportDay& day : report.days) {
    most = std::max(most, day.count);
  }
  const double room = right - start;
  double length = room - Width(WithSeparators(most)) / 2;
  for (const ReportDay& day : report.days) {
    if (day.count > 0) {
      const double share = static_cast<double>(day.count) / static_cast<double>(most);
      length = std::min(length, (room - gap - Width(LabelText(day))) / share);
    }
  }
  length = std::max(length, 0.0);
  const auto along = [&](std::int64_t count) {
    return start + length * static_cast<double>(count) / static_cast<double>(most);
  };

  for (std::size_t i = 0; i < kDayCount; ++i) {
    const ReportDay& day = report.days[i];
    const double middle = rowMiddle(i);
    // A day of no count, or of a count below zero, which only a file written
    // by hand holds, has no bar; its number stands at the scale's zero.
    const double end = day.count > 0 ? along(day.count) : start;
    if (day.count > 0) {
      const Color color = day.coverage.empty() ? kReportBarColors[i] : Lighter(kReportBarColors[i]);
      layout_.parts.push_back(
        { "bar " + day.id,
          color,
          { Box(start, end, middle - thickness / 2, middle + thickness / 2, -thickness, 0.0) } });
    }
    Label(LabelRole::Date,
          "date " + day.id,
          day.date,
          start - lineWidth,
          middle,
          LabelAlign::Right,
          font_,
          gap);
    Label(LabelRole::Count,
          "count " + day.id,
          LabelText(day),
          end,
          middle,
          LabelAlign::Left,
          font_,
          gap);
  }

  const std::int64_t step =
    ScaleStep(most, length, [this](std::int64_t value) { return Width(WithSeparators(value)); });
  // Where even three values have no room beside each other (a narrow
  // picture of large counts), they are written smaller.
  const double spacing = length * static_cast<double>(step) / static_cast<double>(most);
  const double widest = Width(WithSeparators(most / step * step));
  const int tickFont = spacing >= widest * kTickRoom
                         ? font_
                         : std::max(1, static_cast<int>(font_ * spacing / (widest * kTickRoom)));
  ChartPart grid{ "grid", kGridColor, {} };
  ChartPart scale{ "scale", kScaleColor, {} };
  scale.boxes.push_back(
    Box(start - lineWidth, along(most), rowsBottom - lineWidth, rowsBottom, -lineWidth, 0.0));
  scale.boxes.push_back(Box(start - lineWidth, start, rowsBottom, rowsTop, -lineWidth, 0.0));
  // Counted, not stepped through: the step added to the last value could
  // overflow.
  for (std::int64_t tick = 0; tick <= most / step; ++tick) {
    const std::int64_t value = tick * step;
    const double x = along(value);
    layout_.ticks.push_back(value);
    scale.boxes.push_back(Box(x - lineWidth / 2,
                              x + lineWidth / 2,
                              rowsBottom - Em(kTickLength),
                              rowsBottom,
                              -lineWidth,
                              0.0));
    if (value > 0) {
      // Behind the bars.
      grid.boxes.push_back(Box(x - lineWidth / 4,
                               x + lineWidth / 4,
                               rowsBottom,
                               rowsTop,
                               -thickness - lineWidth,
                               -thickness));
    }
    Label(LabelRole::Tick,
          "scale " + std::to_string(value),
          WithSeparators(value),
          x,
          rowsBottom - Em(kTickLength) - gap / 2 - Em(kLine) / 2,
          LabelAlign::Centre,
          tickFont);
  }
  if (!grid.boxes.empty()) {
    layout_.parts.push_back(std::move(grid));
  }
  layout_.parts.push_back(std::move(scale));

  layout_.focalPoint = { World(width_ / 2.0), World(height_ / 2.0), 0.0 };
  layout_.frameHeight = kFrameHeight;
  return std::move(layout_);
}

} // namespace

ReportLayout LayOutReport(const ChartReport& report,
                          int width,
                          int height,
                          ReportFrame frame,
                          const TextWidth& textWidth)
{
  return Layout(width, height, frame, textWidth).Make(report);
}

std::int64_t ScaleStep(std::int64_t top,
                       double length,
                       const std::function<double(std::int64_t value)>& labelWidth)
{
  std::int64_t fallback = 1;
  for (std::int64_t power = 1;; power *= 10) {
    for (const std::int64_t factor : { 1, 2, 5 }) {
      // Within the counts' range for every top: the steps end at the first
      // that leaves fewer than three ticks, by 5 * 10^18.
      const std::int64_t step = factor * power;
      const std::int64_t intervals = top / step;
      if (intervals < kFewestTicks - 1) {
        return fallback;
      }
      fallback = step;
      // The widest value is the last; each has half its width on either side.
      const double spacing = length * static_cast<double>(step) / static_cast<double>(top);
      const double widest = labelWidth(intervals * step);
      if (intervals < kMostTicks && spacing >= widest * kTickRoom) {
        return step;
      }
    }
  }
}
