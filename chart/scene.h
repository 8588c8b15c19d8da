// The page-hit chart's scene: the chart, its first view and the axes, and the
// one order in which every program that draws it builds them.
#ifndef PAGEHIT_CHART_SCENE_H
#define PAGEHIT_CHART_SCENE_H

#include "chart/day_labels.h"
#include "chart/page_hit_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

class vtkCamera;
class vtkRenderWindow;
class vtkRenderer;

// The look of the chart's window, shared by everything that draws it.
inline constexpr double kBackground[3] = { 0.1, 0.2, 0.4 };
inline constexpr int kWindowWidth = 1000;
inline constexpr int kWindowHeight = 1000;

inline constexpr const char* kChartTitle = "Daily MZW Webserver Pagehits";

// The scene is a dozen small objects, for which the toolkit's thread pool
// would start a worker a processor and gain nothing; each of them is one more
// thread to be refused under a process limit and to take a signal. Called by
// each program that builds the scene before anything else of the toolkit.
void RunToolkitSequentially();

// What the chart shows of each day: its count and its label.
struct ChartDays
{
  DailyCounts counts{};
  DayLabels labels;
};

// Adds the title, then bar and label for each of the five days, to the
// renderer.
void AddPageHitChart(vtkRenderer* renderer, const ChartDays& days);

// A bar's length in world units: its count in whole thousands, truncated
// toward zero, so that a count between -999 and 999 draws no bar.
std::int32_t BarLength(std::int32_t count);

// The middle of the far end of day's bar (0 to 4) for count, in world
// coordinates: where the bar stops along X, at the day's height.
std::array<double, 3> BarEnd(std::size_t day, std::int32_t count);

// Creates the renderer's camera and frames it on the props present now, for a
// picture of the given width and height. Called after the chart and before the
// axes, so that the axes do not widen the view.
vtkCamera* FrameChartView(vtkRenderer* renderer, int width, int height);

// Adds the tube-drawn coordinate axes to the renderer.
void AddAxes(vtkRenderer* renderer);

// Puts the renderer into a render window and returns the window. The viewer
// also wires its interactor here, before the window's looks are set.
using AttachRenderer = std::function<vtkRenderWindow*(vtkRenderer* renderer)>;

// Builds the whole scene, in this order: the chart of days; its camera, framed
// on the chart alone for a width x height picture; attach; the background; the
// window's size; the axes. Returns the camera. Nothing is drawn yet.
vtkCamera* BuildChartScene(vtkRenderer* renderer,
                           const ChartDays& days,
                           const AttachRenderer& attach,
                           int width = kWindowWidth,
                           int height = kWindowHeight);

#endif
