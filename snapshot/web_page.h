// The chart as one self-contained web page that reads as a report: what was
// counted over which days in its title and heading, the glTF model drawn with
// OGL in the first view with its labels (each bar's exact count beside its
// end, and the report chart's dates and scale) as HTML over it, a table of
// the days' counts and the logs read; for screen readers the chart is one
// image named for its period.
#ifndef PAGEHIT_SNAPSHOT_WEB_PAGE_H
#define PAGEHIT_SNAPSHOT_WEB_PAGE_H

#include "chart/report_layout.h"
#include "snapshot/chart_source.h"

#include <array>
#include <optional>
#include <string>

// The first view: the camera in world coordinates and the background.
struct FirstView
{
  std::array<double, 3> position{};
  std::array<double, 3> focalPoint{};
  std::array<double, 3> viewUp{};
  double viewAngle = 30.0; // vertical, in degrees
  // Without perspective, half the height it shows, in world units.
  std::optional<double> parallelScale;
  std::array<double, 3> background{};
};

// The page for gltf, the model of what source charts, opened in view; the
// picture is width x height CSS pixels where the screen has room, and keeps
// those proportions where it has not. report is the report chart's layout
// for that picture, whose labels the page draws; without one the model is
// the viewer's scene, and the page puts its counts at its bars.
std::string MakeWebPage(const std::string& gltf,
                        const FirstView& view,
                        const ChartSource& source,
                        const ReportLayout* report,
                        int width,
                        int height);

#endif
