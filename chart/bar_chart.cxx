/*
 * Builds the page hit chart as actors in a renderer: a title, then for each day a coloured bar
 * that starts at x = 0 and a label to its left. Shapes go through MakeActor, which wires a source
 * to a mapper and an actor. BarLength and BarHeight set where a bar lies, and BarEnd uses the same
 * two, so its point stays at the tip of the bar drawn.
 */
#include "chart/scene.h"

#include <vtkActor.h>
#include <vtkAlgorithm.h>
#include <vtkCubeSource.h>
#include <vtkNew.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTextSource.h>

#include <array>
#include <cmath>
#include <string>

namespace {

constexpr double kTitleScale = 0.1;
constexpr std::array<double, 3> kTitleOffset = { -5.0, 12.0, 0.0 };

constexpr double kBarThickness = 0.1;
constexpr int kBarSpacing = 2;
constexpr double kBarTurnDegrees = 90.0;
constexpr double kLabelScale = 0.05;
constexpr double kLabelGap = 3.0;

using Color = std::array<double, 3>;

// Red, green, blue, magenta, yellow, day 1 first.
constexpr std::array<Color, kDayCount> kBarColors = { {
  { 1.0, 0.0, 0.0 },
  { 0.0, 1.0, 0.0 },
  { 0.0, 0.0, 1.0 },
  { 1.0, 0.0, 1.0 },
  { 1.0, 1.0, 0.0 },
} };

vtkSmartPointer<vtkActor> MakeActor(vtkAlgorithm* source)
{
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(source->GetOutputPort());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  return actor;
}

vtkSmartPointer<vtkActor> MakeText(const char* text, double scale)
{
  vtkNew<vtkTextSource> source;
  source->SetText(text);
  source->BackingOff();
  auto actor = MakeActor(source);
  actor->SetScale(scale, scale, scale);
  return actor;
}

void AddTitle(vtkRenderer* renderer)
{
  auto title = MakeText(kChartTitle, kTitleScale);
  title->AddPosition(kTitleOffset[0], kTitleOffset[1], kTitleOffset[2]);
  renderer->AddViewProp(title);
}

double BarHeight(std::size_t day)
{
  // Day 0 lies at 2 and day 4 at 10, below the title's offset of 12.
  return kBarSpacing * (static_cast<double>(day) + 1.0);
}

void AddBar(vtkRenderer* renderer,
            std::int32_t count,
            double height,
            const Color& color,
            const std::string& labelText)
{
  // Handed over as a float.
  const auto length = static_cast<float>(BarLength(count));

  vtkNew<vtkCubeSource> cube;
  // The cube can still be sized after this, as the pipeline runs only when its output is asked
  // for.
  auto bar = MakeActor(cube);
  // Turned so that the cube's Z axis, along which it has its length, points along +X.
  bar->RotateWXYZ(kBarTurnDegrees, 0.0, 1.0, 0.0);
  cube->SetXLength(kBarThickness);
  cube->SetYLength(kBarThickness);
  // The cube source clamps a negative length to zero; its magnitude with the
  // centre at length / 2 keeps the bar spanning 0 to length either way.
  cube->SetZLength(std::fabs(length));
  // A length of -4 gives size 4 and centre -2, so the bar spans -4 to 0.
  cube->SetCenter(0.0, height, 0.5 * static_cast<double>(length));
  renderer->AddViewProp(bar);

  bar->GetProperty()->SetColor(color[0], color[1], color[2]);
  auto label = MakeText(labelText.c_str(), kLabelScale);
  // The range is that of the scaled actor, so width is in scene units; a width of 6 moves the
  // label 9 to the left.
  const double* range = label->GetXRange();
  const double width = std::fabs(range[1] - range[0]);
  label->AddPosition(static_cast<float>(-width - kLabelGap), height, 0.0);
  renderer->AddViewProp(label);
}

} // namespace

void AddPageHitChart(vtkRenderer* renderer, const ChartDays& days)
{
  AddTitle(renderer);
  for (std::size_t i = 0; i < kDayCount; ++i) {
    AddBar(renderer, days.counts[i], BarHeight(i), kBarColors[i], days.labels[i]);
  }
}

std::int32_t BarLength(std::int32_t count)
{
  // The fraction is dropped towards zero, so a count smaller than kHitsPerUnit gives a bar of no
  // length.
  return count / kHitsPerUnit;
}

std::array<double, 3> BarEnd(std::size_t day, std::int32_t count)
{
  return { static_cast<double>(BarLength(count)), BarHeight(day), 0.0 };
}
