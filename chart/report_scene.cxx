#include "chart/report_scene.h"

#include <vtkActor.h>
#include <vtkAppendPolyData.h>
#include <vtkCamera.h>
#include <vtkCoordinate.h>
#include <vtkCubeSource.h>
#include <vtkNew.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkTextActor.h>
#include <vtkTextProperty.h>
#include <vtkTextRenderer.h>
#include <vtkVectorText.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

// The camera's distance from the chart, in picture heights: where a glTF
// viewer that draws it in perspective shows about as much of it.
constexpr double kViewDistance = 2.0;
constexpr Color kTextColor = { 1.0, 1.0, 1.0 };
// The toolkit's vector font at about the drawn font's size.
constexpr double kVectorTextHeight = 0.6;
// Labels in a model lie this far before the bars' fronts (in text sizes), so
// that nothing draws through them.
constexpr double kGeometryLift = 0.01;
constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation/LiberationSans-";
// The light on a box's faces: all of its colour on a face turned to the
// camera, a darker shade of it on the sides, which the headlight meets
// edgeways.
constexpr double kAmbient = 0.35;

// From the anchor to the text's aligned end, along X.
double AlongX(const ChartLabel& label)
{
  return label.align == LabelAlign::Left    ? label.gap
         : label.align == LabelAlign::Right ? -label.gap
                                            : 0.0;
}

// Liberation Sans has the widths of Arial, and so of the web page's text in
// most browsers; where Debian's fonts-liberation is not installed, the
// toolkit's own Arial.
void SetFont(vtkTextProperty* font, int pixels, bool bold)
{
  static const std::array<std::string, 2> kFiles = [] {
    std::array<std::string, 2> files;
    for (const bool heavy : { false, true }) {
      const std::string file = std::string(kLiberationSans) + (heavy ? "Bold" : "Regular") + ".ttf";
      files[static_cast<std::size_t>(heavy)] = std::filesystem::exists(file) ? file : "";
    }
    return files;
  }();
  const std::string& file = kFiles[static_cast<std::size_t>(bold)];
  if (file.empty()) {
    font->SetFontFamilyToArial();
    font->SetBold(bold);
  } else {
    font->SetFontFamily(VTK_FONT_FILE);
    font->SetFontFile(file.c_str());
  }
  font->SetFontSize(pixels);
  font->SetColor(kTextColor[0], kTextColor[1], kTextColor[2]);
  font->SetVerticalJustificationToCentered();
}

double TextWidthInFont(const std::string& text, int pixels, bool bold)
{
  vtkNew<vtkTextProperty> font;
  SetFont(font, pixels, bold);
  // The toolkit draws text at 72 dots per inch unless told otherwise: one
  // point of its size is one pixel.
  constexpr int kDpi = 72;
  int box[4] = { 0, 0, 0, 0 };
  if (!vtkTextRenderer::GetInstance()->GetBoundingBox(font, text, box, kDpi)) {
    return 0.0;
  }
  return box[1] - box[0] + 1;
}

// Adds the part's boxes as one actor; false, adding nothing, where none has
// a volume (in a picture a few pixels high, say), as a model may hold no
// mesh without a face.
bool AddPart(vtkRenderer* renderer, const ChartPart& part)
{
  vtkNew<vtkAppendPolyData> boxes;
  for (const auto& bounds : part.boxes) {
    if (bounds[0] < bounds[1] && bounds[2] < bounds[3] && bounds[4] < bounds[5]) {
      vtkNew<vtkCubeSource> box;
      box->SetBounds(bounds.data());
      boxes->AddInputConnection(box->GetOutputPort());
    }
  }
  if (boxes->GetNumberOfInputConnections(0) == 0) {
    return false;
  }
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(boxes->GetOutputPort());
  vtkNew<vtkActor> actor;
  actor->SetMapper(mapper);
  actor->GetProperty()->SetColor(part.color[0], part.color[1], part.color[2]);
  actor->GetProperty()->SetAmbient(kAmbient);
  actor->GetProperty()->SetDiffuse(1.0 - kAmbient);
  renderer->AddViewProp(actor);
  return true;
}

void AddText(vtkRenderer* renderer, const ChartLabel& label)
{
  vtkNew<vtkTextActor> text;
  text->SetInput(label.text.c_str());
  vtkTextProperty* font = text->GetTextProperty();
  SetFont(font, label.fontPixels, label.role == LabelRole::Title);
  font->SetJustification(label.align == LabelAlign::Left    ? VTK_TEXT_LEFT
                         : label.align == LabelAlign::Right ? VTK_TEXT_RIGHT
                                                            : VTK_TEXT_CENTERED);
  text->GetPositionCoordinate()->SetCoordinateSystemToWorld();
  text->GetPositionCoordinate()->SetValue(
    label.anchor[0] + AlongX(label), label.anchor[1], label.anchor[2]);
  renderer->AddViewProp(text);
}

// The vector font knows the printable ASCII characters only; a period's
// dash becomes a hyphen.
std::string AsciiText(const std::string& text)
{
  constexpr std::string_view kEnDash = "\xE2\x80\x93";
  std::string ascii;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, kEnDash.size(), kEnDash) == 0) {
      ascii += '-';
      i += kEnDash.size() - 1;
    } else {
      ascii += static_cast<unsigned char>(text[i]) < 0x80 ? text[i] : '?';
    }
  }
  return ascii;
}

// The label as flat triangles in the plane of the chart's front, at the
// drawn font's size and never wider than the drawn text.
void AddGeometry(vtkRenderer* renderer, const ChartLabel& label)
{
  vtkNew<vtkVectorText> source;
  source->SetText(AsciiText(label.text).c_str());
  source->Update();
  double bounds[6];
  source->GetOutput()->GetBounds(bounds);
  const double drawnWidth =
    TextWidthInFont(label.text, label.fontPixels, label.role == LabelRole::Title) * label.fontSize /
    label.fontPixels;
  const double ownWidth = bounds[1] - bounds[0];
  double scale = label.fontSize * kVectorTextHeight;
  if (ownWidth * scale > drawnWidth && ownWidth > 0.0) {
    scale = drawnWidth / ownWidth;
  }
  const double x = label.align == LabelAlign::Left    ? bounds[0]
                   : label.align == LabelAlign::Right ? bounds[1]
                                                      : (bounds[0] + bounds[1]) / 2;
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(source->GetOutputPort());
  vtkNew<vtkActor> actor;
  actor->SetMapper(mapper);
  actor->SetScale(scale, scale, scale);
  actor->SetPosition(label.anchor[0] + AlongX(label) - x * scale,
                     label.anchor[1] - (bounds[2] + bounds[3]) / 2 * scale,
                     label.anchor[2] + kGeometryLift * label.fontSize);
  actor->GetProperty()->SetColor(kTextColor[0], kTextColor[1], kTextColor[2]);
  renderer->AddViewProp(actor);
}

} // namespace

ReportLayout LayOutReportInFont(const ChartReport& report, int width, int height, ReportFrame frame)
{
  return LayOutReport(report, width, height, frame, TextWidthInFont);
}

vtkCamera* BuildReportScene(vtkRenderer* renderer,
                            const ReportLayout& layout,
                            LabelDrawing labels,
                            const AttachRenderer& attach,
                            int width,
                            int height,
                            std::vector<ScenePart>& parts)
{
  parts.clear();
  for (const ChartPart& part : layout.parts) {
    if (AddPart(renderer, part)) {
      parts.push_back({ part.name, {} });
    }
  }
  if (labels != LabelDrawing::None) {
    for (const ChartLabel& label : layout.labels) {
      if (labels == LabelDrawing::Text) {
        AddText(renderer, label);
      } else {
        AddGeometry(renderer, label);
      }
      parts.push_back({ label.name, label.text });
    }
  }

  // Straight at the chart's front, without perspective: every bar as long
  // as its count, none showing a side, and the frame exactly the picture.
  vtkCamera* camera = renderer->GetActiveCamera();
  const std::array<double, 3>& focal = layout.focalPoint;
  camera->ParallelProjectionOn();
  camera->SetParallelScale(layout.frameHeight / 2);
  camera->SetFocalPoint(focal[0], focal[1], focal[2]);
  camera->SetPosition(focal[0], focal[1], focal[2] + kViewDistance * layout.frameHeight);
  camera->SetViewUp(0.0, 1.0, 0.0);

  vtkRenderWindow* window = attach(renderer);
  renderer->SetBackground(kBackground[0], kBackground[1], kBackground[2]);
  window->SetSize(width, height);
  renderer->ResetCameraClippingRange();
  return camera;
}
