// The chart as one self-contained web page that reads as a report: what was
// counted over which days in its title and heading, the glTF model drawn with
// OGL in the first view with each bar's exact count beside its end, and a
// table of the days' counts.
#ifndef PAGEHIT_SNAPSHOT_WEB_PAGE_H
#define PAGEHIT_SNAPSHOT_WEB_PAGE_H

#include "snapshot/chart_source.h"

#include <array>
#include <string>

// The first view: the camera in world coordinates and the background.
struct PageView
{
  std::array<double, 3> position{};
  std::array<double, 3> focalPoint{};
  std::array<double, 3> viewUp{};
  double viewAngle = 30.0; // vertical, in degrees
  std::array<double, 3> background{};
};

// The page for gltf, the model of what source charts, opened in view; the
// picture is width x height CSS pixels where the screen has room, and keeps
// those proportions where it has not.
std::string MakeWebPage(const std::string& gltf,
                        const PageView& view,
                        const ChartSource& source,
                        int width,
                        int height);

#endif
