// The texts that the build embeds into pagehit-snapshot for its web pages, so
// that the program needs no file beside it to write one.
#ifndef PAGEHIT_SNAPSHOT_WEB_ASSETS_H
#define PAGEHIT_SNAPSHOT_WEB_ASSETS_H

#include <string_view>

// The page's skeleton, snapshot/chart_page.html.
extern const std::string_view kChartPageHtml;
// The page's own script, snapshot/chart_page.js.
extern const std::string_view kChartPageScript;
// OGL as the page uses it, third_party/ogl/ogl-page.min.js.
extern const std::string_view kOglBundle;

#endif
