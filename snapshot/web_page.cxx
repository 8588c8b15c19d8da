#include "snapshot/web_page.h"
#include "chart/report.h"
#include "snapshot/web_assets.h"

#include <vtk_jsoncpp.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Log names in the list under the table: enough to check, not a page of
// them; each as ShownName cuts it.
constexpr std::size_t kMaxNamedLogs = 50;

Json::Value Triple(const std::array<double, 3>& values)
{
  Json::Value triple(Json::arrayValue);
  for (const double value : values) {
    triple.append(value);
  }
  return triple;
}

// JSON inside a <script> element: '<' appears only within strings, where
// \u003c means the same, and so never starts "</script" or "<!--".
std::string ScriptSafe(const std::string& json)
{
  std::string safe;
  safe.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string HtmlText(std::string_view text)
{
  std::string html;
  for (const char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

// "December 22, 2026, 08:05 UTC".
std::string MadeText(std::time_t made)
{
  const LogTime utc = UtcTime(made);
  return DayLabel(utc.day) + ", " + ClockText(utc.seconds) + " UTC";
}

// What the line under the heading says where no record is used: that there
// is none, or why the one there is not; and, without dates, what the days
// are called instead.
std::string WithoutRecord(const ChartSource& source, bool viewer)
{
  static constexpr std::array<const char*, 3> kWhy = {
    "no record of the days' dates",
    "the record beside the data file does not match the counts",
    "the record beside the data file cannot be read",
  };
  const std::string why = kWhy[static_cast<std::size_t>(source.unused)];
  if (source.firstDay) {
    return source.unused == UnusedRecord::kNone ? std::string() : why;
  }
  return why + (viewer ? ": the days carry the desktop viewer's fixed labels"
                       : ": the days are numbered from the oldest");
}

// The line under the heading, as HTML: what was counted, from how many logs
// over which span, and when; or what stands in for the record.
std::string About(const ChartSource& source, bool viewer)
{
  if (!source.record) {
    return WithoutRecord(source, viewer);
  }
  const CountRecord& record = *source.record;
  std::string about = record.pages ? "assets, errors and crawlers left out"
                                   : "every request counted, assets, errors and crawlers too";
  if (record.utc) {
    about += " · days in UTC";
  }
  const std::size_t logs = record.logs.size();
  std::string read = std::to_string(logs) + (logs == 1 ? " log" : " logs");
  if (record.span) {
    // Left out where it is the heading's.
    const Day last = source.firstDay.value_or(record.firstDay) + static_cast<Day>(kDayCount) - 1;
    const int year = CivilFromDay(last).year;
    read += ", " + DayRange(record.span->first.day, record.span->last.day, " to ", " to ", year);
  } else {
    read += ", no valid line";
  }
  return about + " · " + HtmlText(read) + " · made " + HtmlText(MadeText(record.made));
}

// The logs the record names, as a list to open under the table.
std::string LogList(const ChartSource& source)
{
  if (!source.record || source.record->logs.empty()) {
    return {};
  }
  const std::vector<std::string>& logs = source.record->logs;
  std::string items;
  for (std::size_t i = 0; i < logs.size() && i < kMaxNamedLogs; ++i) {
    items += "<li>" + HtmlText(logs[i] == "-" ? "standard input" : ShownName(logs[i])) + "</li>";
  }
  if (logs.size() > kMaxNamedLogs) {
    items += "<li>and " + std::to_string(logs.size() - kMaxNamedLogs) + " more</li>";
  }
  const std::string read = logs.size() == 1 ? std::string("The log read")
                                            : "The " + std::to_string(logs.size()) + " logs read";
  return "<details class=\"logs\"><summary>" + read + "</summary><ul>" + items + "</ul></details>";
}

// The chart's name for a reader who cannot see it: what it shows, and where
// its numbers are.
std::string ChartName(const ChartReport& report)
{
  return report.title + ": a bar chart of the five days, whose numbers are in the table";
}

// The report's title; in the heading, its period kept on one line.
std::string Heading(const ChartReport& report)
{
  if (report.period.empty()) {
    return HtmlText(report.title);
  }
  const std::string counted = report.title.substr(0, report.title.size() - report.period.size());
  return HtmlText(counted) + "<span class=\"period\">" + HtmlText(report.period) + "</span>";
}

std::string TableRows(const ChartSource& source, const ChartReport& report, bool viewer)
{
  std::string rows;
  for (std::size_t i = 0; i < kDayCount; ++i) {
    const std::string& coverage = report.days[i].coverage;
    // Days of no date are the viewer's fixed labels there, and numbered in the report.
    const std::string& label =
      source.firstDay || viewer ? source.days.labels[i] : report.days[i].date;
    rows +=
      "<tr><th scope=\"row\">" + HtmlText(label) +
      (coverage.empty() ? "" : " <span class=\"coverage\">" + HtmlText(coverage) + "</span>") +
      "</th><td>" + HtmlText(CountText(report.days[i])) + "</td></tr>\n";
  }
  return rows;
}

// Said under the viewer's scene where a count draws no bar.
std::string SmallCounts(const DailyCounts& counts)
{
  for (const std::int32_t count : counts) {
    if (BarLength(count) == 0) {
      return "<p class=\"note\">Bars are drawn in whole thousands: a count below " +
             WithSeparators(kHitsPerUnit) + " draws no bar (the numbers are exact).</p>";
    }
  }
  return {};
}

// A label for the page to draw over the chart: text whose aligned end is a
// gap (in text sizes) from the anchor, or whose middle is on it where it is
// centred. A count stands beyond its bar's end: along +X from it where it is
// aligned left, along -X where right, whichever side that is on the screen.
Json::Value LabelJson(const std::string& text,
                      const std::array<double, 3>& anchor,
                      const char* role,
                      const char* align,
                      double gap)
{
  Json::Value label(Json::objectValue);
  label["text"] = text;
  label["anchor"] = Triple(anchor);
  label["role"] = role;
  label["align"] = align;
  label["gap"] = gap;
  return label;
}

Json::Value ReportLabels(const ReportLayout& layout, int height)
{
  Json::Value labels(Json::arrayValue);
  for (const ChartLabel& label : layout.labels) {
    static constexpr std::array<const char*, 4> kRoles = { "title", "date", "count", "tick" };
    static constexpr std::array<const char*, 3> kAligns = { "left", "centre", "right" };
    Json::Value json = LabelJson(label.text,
                                 label.anchor,
                                 kRoles[static_cast<std::size_t>(label.role)],
                                 kAligns[static_cast<std::size_t>(label.align)],
                                 label.gap / label.fontSize);
    // A share of the picture's height, as in the PNG.
    json["size"] = static_cast<double>(label.fontPixels) / height;
    labels.append(json);
  }
  return labels;
}

// The viewer's scene: each count at its bar's end, in the page's own size,
// half of it from the end.
Json::Value ViewerLabels(const ChartSource& source, const ChartReport& report)
{
  constexpr double kCountGap = 0.5;
  Json::Value labels(Json::arrayValue);
  for (std::size_t i = 0; i < kDayCount; ++i) {
    const std::int32_t count = source.days.counts[i];
    labels.append(LabelJson(CountText(report.days[i]),
                            BarEnd(i, count),
                            "count",
                            BarLength(count) < 0 ? "right" : "left",
                            kCountGap));
  }
  return labels;
}

std::string ViewJson(const FirstView& view, const Json::Value& labels)
{
  Json::Value json(Json::objectValue);
  json["position"] = Triple(view.position);
  json["focalPoint"] = Triple(view.focalPoint);
  json["viewUp"] = Triple(view.viewUp);
  json["viewAngle"] = view.viewAngle;
  if (view.parallelScale) {
    json["parallelScale"] = *view.parallelScale;
  }
  json["background"] = Triple(view.background);
  json["labels"] = labels;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  // Enough for any double the camera holds, without a float's noise as 17 digits show it.
  writer["precision"] = 15;
  return ScriptSafe(Json::writeString(writer, json));
}

// The template with each {{name}} replaced by its value. Values are not
// searched again, so a value may hold anything.
std::string Fill(std::string_view page,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values)
{
  std::string filled;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = page.find("{{", at);
    const std::size_t close = open == std::string_view::npos ? open : page.find("}}", open);
    if (close == std::string_view::npos) {
      filled += page.substr(at);
      return filled;
    }
    filled += page.substr(at, open - at);
    const std::string_view name = page.substr(open + 2, close - open - 2);
    for (const auto& [key, value] : values) {
      if (key == name) {
        filled += value;
      }
    }
    at = close + 2;
  }
}

} // namespace

std::string MakeWebPage(const std::string& gltf,
                        const FirstView& view,
                        const ChartSource& source,
                        const ReportLayout* report,
                        int width,
                        int height)
{
  const bool viewer = report == nullptr;
  const ChartReport words = ReportOf(source);
  const std::string about = About(source, viewer);
  const Json::Value labels = viewer ? ViewerLabels(source, words) : ReportLabels(*report, height);
  return Fill(kChartPageHtml,
              {
                { "title", HtmlText(words.title) },
                { "heading", Heading(words) },
                { "about", about.empty() ? about : "<p class=\"about\">" + about + "</p>" },
                { "chart-name", HtmlText(ChartName(words)) },
                { "counted", HtmlText(CountedName(source.record ? &*source.record : nullptr)) },
                { "width", std::to_string(width) },
                { "height", std::to_string(height) },
                { "rows", TableRows(source, words, viewer) },
                { "logs", LogList(source) },
                { "small-counts", viewer ? SmallCounts(source.days.counts) : std::string() },
                { "view", ViewJson(view, labels) },
                { "model", ScriptSafe(gltf) },
                { "ogl", kOglBundle },
                { "script", kChartPageScript },
              });
}
