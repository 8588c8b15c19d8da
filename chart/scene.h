// The page-hit chart: reading the daily counts and building the scene.
#ifndef PAGEHIT_CHART_SCENE_H
#define PAGEHIT_CHART_SCENE_H

#include <cstdint>
#include <fstream>
#include <istream>

class vtkCamera;
class vtkRenderer;

// The look of the chart's window, shared by everything that draws it.
inline constexpr double kBackground[3] = { 0.1, 0.2, 0.4 };
inline constexpr int kWindowWidth = 1000;
inline constexpr int kWindowHeight = 1000;

// The data file, read from the working directory.
inline constexpr const char* kPageHitFileName = "Daily_pagehit_extracted.txt";

// One unit of bar length stands for this many hits: bars show whole thousands.
inline constexpr int kHitsPerUnit = 1000;

// At most kLineBufferSize - 1 characters of one line make up one day's text.
inline constexpr int kLineBufferSize = 256;

// Opens the data file for reading. Never creates it; a file that cannot be
// opened or read gives a stream from which every count reads as 0.
std::ifstream OpenPageHitFile();

// Reads the next line (at most kLineBufferSize - 1 characters) and returns the
// decimal count at its start, clamped to the 32-bit range; 0 when there is none.
std::int32_t ReadDailyCount(std::istream& stream);

// Adds the title, then bar and label for each of the five days, to the renderer.
void AddPageHitChart(vtkRenderer* renderer);

// Creates the renderer's camera and frames it on the props present now. Called
// after the chart and before the axes, so that the axes do not widen the view.
vtkCamera* FrameChartView(vtkRenderer* renderer);

// Adds the tube-drawn coordinate axes to the renderer.
void AddAxes(vtkRenderer* renderer);

#endif
