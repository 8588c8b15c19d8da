/*
 * Checks the scene AddPageHitChart puts in a renderer by reading back the actors' sources, bounds,
 * colours and positions. Build writes the data file into the scratch folder, which is the working
 * directory, makes the chart from it and keeps the actors in the order they were added. The tests
 * then find them by place: the title at 0, a day's bar at 1 + 2 * day, its label at 2 + 2 * day.
 * Build must come first, as actors_ is empty until then.
 */
#include "chart/page_hit_file.h"
#include "chart/scene.h"
#include "scratch_dir.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCubeSource.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkTextSource.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr double kTolerance = 1e-5;

// A prop that is not an actor leaves a null in the list, so the places of the others still hold.
// The pointers are borrowed: the renderer keeps the actors alive.
std::vector<vtkActor*> Actors(vtkRenderer* renderer)
{
  std::vector<vtkActor*> actors;
  vtkPropCollection* props = renderer->GetViewProps();
  // GetNextProp goes on from the collection's own cursor, which has to be set to the start first.
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp()) {
    actors.push_back(vtkActor::SafeDownCast(prop));
  }
  return actors;
}

// Null when the mapper is fed by another type of source, which is how the tests tell a bar from a
// label.
template<typename Source>
Source* SourceOf(vtkActor* actor)
{
  return Source::SafeDownCast(actor->GetMapper()->GetInputAlgorithm());
}

// The order is VTK's: least and greatest x, then y, then z, in world units with the actor's scale
// and position applied.
void ExpectBounds(vtkActor* actor, const std::array<double, 6>& expected)
{
  const double* bounds = actor->GetBounds();
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(bounds[i], expected[i], kTolerance) << "bound " << i;
  }
}

// A chart built in a renderer from a data file holding the given text.
class Chart : public testing::Test
{
protected:
  void Build(const std::string& content, const DayLabels& labels = FixedDayLabels())
  {
    // Written before ReadPageHitFile, which is given no path, looks for it.
    dir_.Write(kPageHitFileName, content);
    AddPageHitChart(renderer_, { ReadPageHitFile(), labels });
    actors_ = Actors(renderer_);
  }

  ScratchDir dir_;
  vtkNew<vtkRenderer> renderer_;
  std::vector<vtkActor*> actors_;
};

TEST_F(Chart, AddsTitleThenBarAndLabelForEachDay)
{
  Build("1500\n4200\n9999\n3000\n6543\n");
  // One title and two actors for each of five days; asserted, since the indexing below relies on
  // it.
  ASSERT_EQ(actors_.size(), 11U);
  auto* title = SourceOf<vtkTextSource>(actors_[0]);
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(title->GetText(), "Daily MZW Webserver Pagehits");
  EXPECT_FALSE(title->GetBacking());
  for (int day = 0; day < 5; ++day) {
    EXPECT_NE(SourceOf<vtkCubeSource>(actors_[1 + 2 * day]), nullptr) << "day " << day;
    auto* label = SourceOf<vtkTextSource>(actors_[2 + 2 * day]);
    ASSERT_NE(label, nullptr) << "day " << day;
    EXPECT_EQ(std::string(label->GetText()), "January " + std::to_string(day + 1) + ", 2003");
    EXPECT_FALSE(label->GetBacking());
  }
}

TEST_F(Chart, LabelsCarryTheGivenDays)
{
  // Five days from September 27 run over the month's end, to October 1.
  const DayLabels labels = DatedDayLabels(DayFromCivil(2024, 9, 27));
  Build("", labels);
  for (std::size_t day = 0; day < labels.size(); ++day) {
    auto* label = SourceOf<vtkTextSource>(actors_[2 + 2 * day]);
    ASSERT_NE(label, nullptr) << "day " << day;
    EXPECT_EQ(label->GetText(), labels[day]);
  }
}

TEST_F(Chart, BarsRunAlongXFromZeroByWholeThousands)
{
  Build("0\n1500\n1999\n-2000\n999\n");
  // Half the bar's thickness on each side of its axis.
  const double h = 0.05;
  // A count under 1000 still has its actor, flat at x = 0, so later days keep their places. 1999
  // gives length 1, not 2.
  ExpectBounds(actors_[1], { 0, 0, 2 - h, 2 + h, -h, h });
  ExpectBounds(actors_[3], { 0, 1, 4 - h, 4 + h, -h, h });
  ExpectBounds(actors_[5], { 0, 1, 6 - h, 6 + h, -h, h });
  ExpectBounds(actors_[7], { -2, 0, 8 - h, 8 + h, -h, h });
  ExpectBounds(actors_[9], { 0, 0, 10 - h, 10 + h, -h, h });
  // Where the page puts each bar's count: the middle of its far end.
  const DailyCounts counts = ReadPageHitFile();
  for (std::size_t day = 0; day < kDayCount; ++day) {
    const double* bounds = actors_[1 + 2 * day]->GetBounds();
    const std::array<double, 3> end = BarEnd(day, counts[day]);
    // A negative bar runs left from zero, so its far end is its least x: -2 for -2000.
    EXPECT_NEAR(end[0], counts[day] < 0 ? bounds[0] : bounds[1], kTolerance) << "day " << day;
    EXPECT_NEAR(end[1], (bounds[2] + bounds[3]) / 2, kTolerance) << "day " << day;
    EXPECT_NEAR(end[2], (bounds[4] + bounds[5]) / 2, kTolerance) << "day " << day;
  }
}

TEST_F(Chart, BarsAreColouredByDay)
{
  Build("1000\n2000\n3000\n4000\n5000\n");
  const std::array<std::array<double, 3>, 5> colours = {
    { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 1 }, { 1, 1, 0 } }
  };
  for (int day = 0; day < 5; ++day) {
    const double* colour = actors_[1 + 2 * day]->GetProperty()->GetColor();
    for (int c = 0; c < 3; ++c) {
      EXPECT_DOUBLE_EQ(colour[c], colours[day][c]) << "day " << day << " channel " << c;
    }
  }
}

TEST_F(Chart, EachLabelSitsItsOwnWidthPlusThreeLeftOfTheBars)
{
  Build("1500\n");
  for (int day = 0; day < 5; ++day) {
    vtkActor* label = actors_[2 + 2 * day];
    EXPECT_DOUBLE_EQ(label->GetScale()[0], 0.05);
    const double* bounds = label->GetBounds();
    const double width = bounds[1] - bounds[0];
    // Text without glyphs would have no width to place it by.
    ASSERT_GT(width, 1.0) << "day " << day;
    // The glyphs start just right of the text's origin, so the label ends about
    // 3 left of the bars' start at x = 0.
    EXPECT_NEAR(bounds[1], -3.0, 0.1) << "day " << day;
    const double* position = label->GetPosition();
    // A label 6 wide would stand at x = -9 and end near -3.
    EXPECT_NEAR(position[0], -width - 3.0, kTolerance) << "day " << day;
    EXPECT_DOUBLE_EQ(position[1], 2.0 * (day + 1));
    EXPECT_DOUBLE_EQ(position[2], 0.0);
  }
}

TEST_F(Chart, FirstViewIsFramedOnTheChartAlone)
{
  Build("1500\n4200\n9999\n3000\n6543\n");
  vtkCamera* camera = FrameChartView(renderer_, kWindowWidth, kWindowHeight);
  EXPECT_EQ(camera, renderer_->GetActiveCamera());
  // Added after the framing and before the camera is read, so the test also fails if the axes move
  // the view.
  AddAxes(renderer_);

  const double* position = camera->GetPosition();
  const double* focal = camera->GetFocalPoint();
  EXPECT_NEAR(position[0], 5.25, 1e-6);
  EXPECT_NEAR(position[1], 7.675, 1e-6);
  EXPECT_NEAR(position[2], 61.4925, 1e-4);
  EXPECT_NEAR(focal[0], 5.25, 1e-6);
  EXPECT_NEAR(focal[1], 7.675, 1e-6);
  EXPECT_NEAR(focal[2], 0.0, 1e-6);
}

} // namespace
