#include "snapshot/web_page.h"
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

// Log names in the heading's tooltip: enough to check, not a page of them.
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

// "28,619": every count on the page is written the same way, in the English
// of the labels, whatever the reader's locale, so that a comma is never read
// as a decimal point beside an English date.
std::string WithSeparators(std::int32_t count)
{
  const std::string digits = std::to_string(count < 0 ? -std::int64_t{ count } : count);
  std::string text = count < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      text += ',';
    }
    text += digits[i];
  }
  return text;
}

std::string MonthAndDay(const CivilDate& date)
{
  return std::string(MonthName(date.month)) + ' ' + std::to_string(date.day);
}

// first to last, each part said once: "December 17–21, 2026", "February 27 –
// March 2, 2024", "December 30, 2026 – January 3, 2027" with the dashes of a
// period; "December 8 to 22" with " to ". The year is left out where it is
// impliedYear.
std::string DayRange(Day first,
                     Day last,
                     std::string_view to,
                     std::string_view wideTo,
                     std::optional<int> impliedYear = std::nullopt)
{
  const CivilDate a = CivilFromDay(first);
  const CivilDate b = CivilFromDay(last);
  if (a.year != b.year) {
    return MonthAndDay(a) + ", " + std::to_string(a.year) + std::string(wideTo) + MonthAndDay(b) +
           ", " + std::to_string(b.year);
  }
  std::string range = MonthAndDay(a);
  if (first != last) {
    range += a.month == b.month ? std::string(to) + std::to_string(b.day)
                                : std::string(wideTo) + MonthAndDay(b);
  }
  if (impliedYear != a.year) {
    range += ", " + std::to_string(a.year);
  }
  return range;
}

// "December 22, 2026, 08:05 UTC".
std::string MadeText(std::time_t made)
{
  std::tm utc{};
  gmtime_r(&made, &utc);
  std::array<char, 16> clock{};
  std::strftime(clock.data(), clock.size(), "%H:%M", &utc);
  return DayLabel(DayFromCivil(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday)) + ", " +
         clock.data() + " UTC";
}

// What a count counts, as the heading and the table name it.
std::string CountedName(const ChartSource& source)
{
  if (!source.record) {
    return "Page hits";
  }
  return source.record->pages ? "Page views" : "Hits";
}

// The logs the record names, one per line, "-" as standard input.
std::string LogNames(const std::vector<std::string>& logs)
{
  std::string names;
  for (std::size_t i = 0; i < logs.size() && i < kMaxNamedLogs; ++i) {
    names += (i > 0 ? "\n" : "") + (logs[i] == "-" ? std::string("standard input") : logs[i]);
  }
  if (logs.size() > kMaxNamedLogs) {
    names += "\nand " + std::to_string(logs.size() - kMaxNamedLogs) + " more";
  }
  return names;
}

// The line under the heading, as HTML: what was counted, from which logs
// over which span, and when; or that the days' dates are not known.
std::string About(const ChartSource& source)
{
  if (!source.record) {
    return source.firstDay
             ? std::string()
             : "no record of the days' dates: they carry the desktop viewer's fixed labels";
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
  about +=
    " · <span title=\"" + HtmlText(LogNames(record.logs)) + "\">" + HtmlText(read) + "</span>";
  return about + " · made " + HtmlText(MadeText(record.made));
}

// "Page views, December 17–21, 2026", or without dates "Page hits per day";
// in the heading, the period kept on one line.
std::string Heading(const ChartSource& source, bool html)
{
  const std::string counted =
    HtmlText(CountedName(source) + (source.record ? OfSites(*source.record) : ""));
  if (!source.firstDay) {
    return counted + " per day";
  }
  const Day first = *source.firstDay;
  const std::string period = DayRange(first, first + static_cast<Day>(kDayCount) - 1, "–", " – ");
  return counted + ", " + (html ? "<span class=\"period\">" + period + "</span>" : period);
}

std::string TableRows(const ChartSource& source)
{
  // The record's marks of partial days belong to its own dates.
  const bool marked = source.record && source.firstDay == source.record->firstDay;
  std::string rows;
  for (std::size_t i = 0; i < kDayCount; ++i) {
    const std::string coverage = marked ? DayCoverage(*source.record, i) : std::string();
    rows +=
      "<tr><th scope=\"row\">" + HtmlText(source.days.labels[i]) +
      (coverage.empty() ? "" : " <span class=\"coverage\">" + HtmlText(coverage) + "</span>") +
      "</th><td>" + WithSeparators(source.days.counts[i]) + "</td></tr>\n";
  }
  return rows;
}

// Said where a count draws no bar.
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

std::string ViewJson(const PageView& view, const DailyCounts& counts)
{
  Json::Value json(Json::objectValue);
  json["position"] = Triple(view.position);
  json["focalPoint"] = Triple(view.focalPoint);
  json["viewUp"] = Triple(view.viewUp);
  json["viewAngle"] = view.viewAngle;
  json["background"] = Triple(view.background);
  json["bars"] = Json::Value(Json::arrayValue);
  for (std::size_t i = 0; i < kDayCount; ++i) {
    Json::Value bar(Json::objectValue);
    bar["end"] = Triple(BarEnd(i, counts[i]));
    // Where every bar of that day starts: the end of a bar of no length.
    bar["start"] = Triple(BarEnd(i, 0));
    bar["count"] = WithSeparators(counts[i]);
    json["bars"].append(bar);
  }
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
                        const PageView& view,
                        const ChartSource& source,
                        int width,
                        int height)
{
  const std::string about = About(source);
  return Fill(kChartPageHtml,
              {
                { "title", Heading(source, false) },
                { "heading", Heading(source, true) },
                { "about", about.empty() ? about : "<p class=\"about\">" + about + "</p>" },
                { "counted", HtmlText(CountedName(source)) },
                { "width", std::to_string(width) },
                { "height", std::to_string(height) },
                { "rows", TableRows(source) },
                { "small-counts", SmallCounts(source.days.counts) },
                { "view", ViewJson(view, source.days.counts) },
                { "model", ScriptSafe(gltf) },
                { "ogl", kOglBundle },
                { "script", kChartPageScript },
              });
}
