#include "snapshot/web_page.h"
#include "snapshot/web_assets.h"

#include <vtkCamera.h>
#include <vtkRenderer.h>
#include <vtk_jsoncpp.h>

#include <initializer_list>
#include <string_view>
#include <utility>

namespace {

Json::Value Triple(const double* values)
{
  Json::Value triple(Json::arrayValue);
  for (int i = 0; i < 3; ++i) {
    triple.append(values[i]);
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

std::string ViewJson(vtkRenderer* renderer)
{
  vtkCamera* camera = renderer->GetActiveCamera();
  Json::Value view(Json::objectValue);
  view["position"] = Triple(camera->GetPosition());
  view["focalPoint"] = Triple(camera->GetFocalPoint());
  view["viewUp"] = Triple(camera->GetViewUp());
  view["viewAngle"] = camera->GetViewAngle();
  view["background"] = Triple(renderer->GetBackground());
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  // Enough for any double the camera holds, without a float's noise as 17 digits show it.
  writer["precision"] = 15;
  return ScriptSafe(Json::writeString(writer, view));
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
      default:
        html += c;
    }
  }
  return html;
}

std::string TableRows(const ChartDays& days)
{
  std::string rows;
  for (std::size_t i = 0; i < kDayCount; ++i) {
    rows += "<tr><th scope=\"row\">" + HtmlText(days.labels[i]) + "</th><td>" +
            std::to_string(days.counts[i]) + "</td></tr>\n";
  }
  return rows;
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
                        vtkRenderer* renderer,
                        const ChartDays& days,
                        int width,
                        int height)
{
  return Fill(kChartPageHtml,
              {
                { "title",
                  HtmlText(std::string(kChartTitle) + ", " + days.labels.front() + " to " +
                           days.labels.back()) },
                { "width", std::to_string(width) },
                { "height", std::to_string(height) },
                { "rows", TableRows(days) },
                { "view", ViewJson(renderer) },
                { "model", ScriptSafe(gltf) },
                { "three", kThreeBundle },
                { "script", kChartPageScript },
              });
}
