/*
 * Points the global ActiveCamera at a camera with known coordinates, calls ReportCamera while
 * std::cout writes into a string, and compares that text exactly, line ends included. The stream's
 * buffer and the global are both put back before the comparison, so a failed case leaves nothing
 * behind for the next.
 */
#include "app/camera_report.h"

#include <vtkCamera.h>
#include <vtkNew.h>

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Case
{
  const char* name;
  std::array<double, 3> position;
  std::array<double, 3> focalPoint;
  const char* expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

class CameraReport : public testing::TestWithParam<Case>
{};

TEST_P(CameraReport, WritesPositionThenFocalPointAsDefaultDoubles)
{
  vtkNew<vtkCamera> camera;
  camera->SetPosition(GetParam().position.data());
  camera->SetFocalPoint(GetParam().focalPoint.data());
  ActiveCamera = camera;

  std::ostringstream captured;
  // std::cout must have its own buffer again before captured goes out of scope, or later output
  // would go to a destroyed one.
  std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
  ReportCamera(nullptr);
  std::cout.rdbuf(previous);
  ActiveCamera = nullptr;

  EXPECT_EQ(captured.str(), GetParam().expected);
}

// The last case pins the stream's six significant digits: 123456.7 rounds to 123457, while 1234567
// has seven digits before the point and turns into 1.23457e+06.
INSTANTIATE_TEST_SUITE_P(
  Values,
  CameraReport,
  testing::Values(Case{ "Plain",
                        { 2.5, 6, 31.25 },
                        { 2.5, 6, 0 },
                        "Camera Position: 2.5 6 31.25\nCamera Focal Point: 2.5 6 0\n" },
                  Case{ "NegativeAndSmall",
                        { -3.75, 0, 1e-05 },
                        { -0.0001, 12.5, -7 },
                        "Camera Position: -3.75 0 1e-05\nCamera Focal Point: -0.0001 12.5 -7\n" },
                  Case{ "SixSignificantDigits",
                        { 123456.7, 1234567, 999999.4 },
                        { 0.1234567, -987654.3, 1 },
                        "Camera Position: 123457 1.23457e+06 999999\n"
                        "Camera Focal Point: 0.123457 -987654 1\n" }),
  [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
