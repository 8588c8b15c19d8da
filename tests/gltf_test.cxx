// pagehit-snapshot's glTF model: the twelve objects of the scene, the bars'
// colours, and a camera that a glTF viewer puts where the desktop viewer's
// first view is.
#include "chart/page_hit_file.h"
#include "chart/scene.h"
#include "gltf_document.h"
#include "viewer_window.h"

#include <vtkCamera.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtk_jsoncpp.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kViewer = PAGEHIT_VIEWER;
const std::filesystem::path kSnapshot = PAGEHIT_SNAPSHOT;

constexpr const char* kCounts = "1500\n4200\n9999\n3000\n6543\n";

using Vector = std::array<double, 3>;

// The camera node's place in the world: its matrix under its parents'. A
// glTF camera looks along its -Z axis with +Y up.
struct Placement
{
  Vector position;
  Vector forward;
  Vector up;
};

std::array<double, 16> Multiply(const std::array<double, 16>& a, const std::array<double, 16>& b)
{
  std::array<double, 16> product{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      for (int k = 0; k < 4; ++k) {
        product[column * 4 + row] += a[k * 4 + row] * b[column * 4 + k];
      }
    }
  }
  return product;
}

Placement CameraPlacement(const Json::Value& document)
{
  const Json::Value& nodes = document["nodes"];
  Json::ArrayIndex camera = nodes.size();
  for (Json::ArrayIndex i = 0; i < nodes.size(); ++i) {
    if (nodes[i].isMember("camera")) {
      camera = i;
    }
  }
  EXPECT_LT(camera, nodes.size()) << "no camera node";
  std::array<double, 16> world = Matrix(nodes[camera]);
  // Up the tree to the root, each parent's matrix applied over the child's.
  for (Json::ArrayIndex child = camera; child < nodes.size();) {
    Json::ArrayIndex parent = nodes.size();
    for (Json::ArrayIndex i = 0; i < nodes.size(); ++i) {
      for (const Json::Value& c : nodes[i]["children"]) {
        if (c.asUInt() == child) {
          parent = i;
        }
      }
    }
    if (parent < nodes.size()) {
      world = Multiply(Matrix(nodes[parent]), world);
    }
    child = parent;
  }
  return { { world[12], world[13], world[14] },
           { -world[8], -world[9], -world[10] },
           { world[4], world[5], world[6] } };
}

Vector Normalized(const Vector& v)
{
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return { v[0] / length, v[1] / length, v[2] / length };
}

void ExpectNear(const Vector& actual, const Vector& expected, double tolerance, const char* what)
{
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(
      actual[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], tolerance)
      << what << " [" << i << "]";
  }
}

// "Camera Position: x y z" as the vector.
Vector ReportedVector(const std::string& line)
{
  std::istringstream numbers(line.substr(line.find(':') + 1));
  Vector v{};
  numbers >> v[0] >> v[1] >> v[2];
  EXPECT_TRUE(numbers) << line;
  return v;
}

class GltfModel : public ViewerWindow
{
protected:
  // The viewer's scene as a model.
  Json::Value Export(const std::vector<std::string>& options = {})
  {
    std::vector<std::string> args = { "--as-viewer" };
    args.insert(args.end(), options.begin(), options.end());
    args.emplace_back("chart.gltf");
    ChildProcess snapshot(kSnapshot, args, dir_.Path());
    const auto result = snapshot.Finish(60s);
    EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
    EXPECT_EQ(result.err, "");
    return ReadJson(dir_.Path() / "chart.gltf");
  }
};

TEST_F(GltfModel, HoldsTheTwelveObjectsAndTheBarsColours)
{
  dir_.Write(kPageHitFileName, kCounts);
  const Json::Value document = Export();
  ASSERT_EQ(document["asset"]["version"].asString(), "2.0");

  // In the order the scene has them: title, bar and label of each day, axes.
  std::vector<std::vector<double>> colours;
  for (const Json::Value& node : document["nodes"]) {
    if (!node.isMember("mesh")) {
      continue;
    }
    const Json::Value& mesh = document["meshes"][node["mesh"].asUInt()];
    const Json::Value& material = document["materials"][mesh["primitives"][0]["material"].asUInt()];
    std::vector<double> rgb;
    for (Json::ArrayIndex c = 0; c < 3; ++c) {
      rgb.push_back(material["pbrMetallicRoughness"]["baseColorFactor"][c].asDouble());
    }
    colours.push_back(rgb);
  }
  ASSERT_EQ(colours.size(), 12U);
  const std::vector<double> white = { 1, 1, 1 };
  const std::vector<std::vector<double>> expected = {
    white, { 1, 0, 0 }, white, { 0, 1, 0 }, white, { 0, 0, 1 },
    white, { 1, 0, 1 }, white, { 1, 1, 0 }, white, white,
  };
  EXPECT_EQ(colours, expected);
  // Every buffer is inside the file.
  for (const Json::Value& buffer : document["buffers"]) {
    EXPECT_EQ(buffer["uri"].asString().rfind("data:application/octet-stream;base64,", 0), 0U);
  }
}

TEST_F(GltfModel, ItsCameraIsTheViewersFirstView)
{
  dir_.Write(kPageHitFileName, kCounts);
  const Json::Value document = Export();
  Start(kViewer);
  Press("u");
  const std::vector<std::string> report = Report();
  ASSERT_EQ(report.size(), 2U);
  QuitCleanly();
  const Vector position = ReportedVector(report[0]);
  const Vector focalPoint = ReportedVector(report[1]);

  const Placement camera = CameraPlacement(document);
  // The report prints six significant digits.
  ExpectNear(camera.position, position, 1e-4 * std::fabs(position[2]), "position");
  ExpectNear(
    camera.forward,
    Normalized(
      { focalPoint[0] - position[0], focalPoint[1] - position[1], focalPoint[2] - position[2] }),
    1e-6,
    "looks at the focal point");
  ExpectNear(camera.up, { 0, 1, 0 }, 1e-6, "view-up");
  const Json::Value& perspective = document["cameras"][0]["perspective"];
  EXPECT_NEAR(perspective["yfov"].asDouble(), 30.0 * M_PI / 180.0, 1e-12);
  EXPECT_DOUBLE_EQ(perspective["aspectRatio"].asDouble(), 1.0);
  // Everything, the axes included, lies between the near and far planes.
  EXPECT_LT(perspective["znear"].asDouble(), position[2] - 4.0);
  EXPECT_GT(perspective["zfar"].asDouble(), position[2]);
}

TEST_F(GltfModel, DatedLabelsFrameTheViewByTheViewersRule)
{
  dir_.Write(kPageHitFileName, kCounts);
  const Placement fixed = CameraPlacement(Export());
  const Placement dated = CameraPlacement(Export({ "--first-day", "2024-09-27" }));

  // The viewer's own first view of a chart with those labels.
  vtkNew<vtkRenderer> renderer;
  vtkNew<vtkRenderWindow> window;
  const ChartDays days{ ReadPageHitFile(), DatedDayLabels(DayFromCivil(2024, 9, 27)) };
  vtkCamera* camera = BuildChartScene(renderer, days, [&window](vtkRenderer* chart) {
    window->AddRenderer(chart);
    return window.Get();
  });
  const double* position = camera->GetPosition();
  ExpectNear(dated.position, { position[0], position[1], position[2] }, 1e-9, "position");
  // "September 27, 2024" is longer than "January 1, 2003": the view widens to the left.
  EXPECT_LT(dated.position[0], fixed.position[0]);
  EXPECT_GT(dated.position[2], fixed.position[2]);
}

// The picture's width and height.
class GltfShape
  : public GltfModel
  , public testing::WithParamInterface<std::array<int, 2>>
{};

// A glTF viewer fits the camera's view to its aspect ratio; the first view is
// framed for the picture's own shape, as the snapshot's picture of that size.
TEST_P(GltfShape, ItsCameraHasThePicturesAspectAndTheViewersFramingForIt)
{
  const auto [width, height] = GetParam();
  dir_.Write(kPageHitFileName, kCounts);
  const Json::Value document =
    Export({ "--size", std::to_string(width) + "x" + std::to_string(height) });
  EXPECT_DOUBLE_EQ(document["cameras"][0]["perspective"]["aspectRatio"].asDouble(),
                   static_cast<double>(width) / height);

  vtkNew<vtkRenderer> renderer;
  vtkNew<vtkRenderWindow> window;
  const ChartDays days{ ReadPageHitFile(), FixedDayLabels() };
  vtkCamera* camera = BuildChartScene(
    renderer,
    days,
    [&window](vtkRenderer* chart) {
      window->AddRenderer(chart);
      return window.Get();
    },
    width,
    height);
  const double* position = camera->GetPosition();
  ExpectNear(CameraPlacement(document).position,
             { position[0], position[1], position[2] },
             1e-9,
             "position");
}

INSTANTIATE_TEST_SUITE_P(Sizes,
                         GltfShape,
                         testing::Values(std::array<int, 2>{ 1000, 400 },
                                         std::array<int, 2>{ 400, 1000 }),
                         [](const testing::TestParamInfo<std::array<int, 2>>& info) {
                           return std::string(info.param[0] < info.param[1] ? "Tall" : "Wide");
                         });

} // namespace
