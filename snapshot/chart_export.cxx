#include "snapshot/chart_export.h"
#include "chart/report_scene.h"
#include "snapshot/gltf_export.h"
#include "snapshot/web_page.h"

#include <vtkCamera.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLRenderer.h>
#include <vtkRenderWindow.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>

namespace {

// The renderer that the exporters read. VTK 9.1's viewport leaves unset (and
// private) its record of the window size for which it last computed its
// aspect, and the exporter's first GetTiledAspectRatio compares with it. Made
// in zeroed memory, the record holds a size of 0 x 0, which no window has, so
// that the first call computes the aspect.
class ExportRenderer : public vtkOpenGLRenderer
{
public:
  static ExportRenderer* New();
  static void* operator new(std::size_t size)
  {
    void* memory = ::operator new(size);
    std::memset(memory, 0, size);
    return memory;
  }
  static void operator delete(void* memory) { ::operator delete(memory); }

protected:
  ExportRenderer() = default;
};

vtkStandardNewMacro(ExportRenderer);

// The scene in a window that is never shown or drawn, so that no X display is
// needed. A report's labels are geometry in a model; a page draws them itself.
struct ChartScene
{
  ChartScene(const ChartSource& source, ChartLook look, ChartFormat format, int width, int height)
  {
    const auto attach = [this](vtkRenderer* chart) {
      window->AddRenderer(chart);
      return window.Get();
    };
    if (look == ChartLook::Viewer) {
      camera = BuildChartScene(renderer, source.days, attach, width, height);
    } else {
      // The page has the title in its heading.
      const bool page = format == ChartFormat::Html;
      layout = LayOutReportInFont(
        ReportOf(source), width, height, page ? ReportFrame::Page : ReportFrame::Picture);
      camera = BuildReportScene(renderer,
                                layout,
                                page ? LabelDrawing::None : LabelDrawing::Geometry,
                                attach,
                                width,
                                height,
                                parts);
    }
    // The near and far planes as the first frame sets them: around
    // everything, the axes included.
    renderer->ResetCameraClippingRange();
  }

  std::string Gltf(int width, int height) const
  {
    return ExportGltf(window, camera, width, height, parts);
  }

  vtkNew<ExportRenderer> renderer;
  vtkNew<vtkRenderWindow> window;
  vtkCamera* camera = nullptr;
  ReportLayout layout;          // the report's, empty for the viewer's scene
  std::vector<ScenePart> parts; // the report's, empty for the viewer's scene
};

std::array<double, 3> Triple(const double* values)
{
  return { values[0], values[1], values[2] };
}

struct PictureSize
{
  int width;
  int height;
};

// The picture that a page lays its chart out for: the one asked for where
// neither side is more than twice the other; else with its longer side, and
// the shorter made half as long. A window would show a flatter chart as a
// sliver, and a narrower one taller than itself or with text too small to
// read.
PictureSize PagePicture(int width, int height)
{
  return { std::max(width, (height + 1) / 2), std::max(height, (width + 1) / 2) };
}

} // namespace

std::optional<ChartFormat> ChartFormatOf(const std::filesystem::path& output)
{
  std::string extension = output.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  if (extension == ".png") {
    return ChartFormat::Png;
  }
  if (extension == ".gltf") {
    return ChartFormat::Gltf;
  }
  if (extension == ".html") {
    return ChartFormat::Html;
  }
  return std::nullopt;
}

std::string ChartModel(const ChartSource& source, ChartLook look, int width, int height)
{
  return ChartScene(source, look, ChartFormat::Gltf, width, height).Gltf(width, height);
}

std::string ChartPage(const ChartSource& source, ChartLook look, int width, int height)
{
  const PictureSize picture = PagePicture(width, height);
  const ChartScene scene(source, look, ChartFormat::Html, picture.width, picture.height);
  const std::string gltf = scene.Gltf(picture.width, picture.height);
  if (gltf.empty()) {
    return {};
  }
  FirstView view;
  view.position = Triple(scene.camera->GetPosition());
  view.focalPoint = Triple(scene.camera->GetFocalPoint());
  view.viewUp = Triple(scene.camera->GetViewUp());
  view.viewAngle = scene.camera->GetViewAngle();
  if (scene.camera->GetParallelProjection() != 0) {
    view.parallelScale = scene.camera->GetParallelScale();
  }
  view.background = Triple(scene.renderer->GetBackground());
  return MakeWebPage(gltf,
                     view,
                     source,
                     look == ChartLook::Report ? &scene.layout : nullptr,
                     picture.width,
                     picture.height);
}
