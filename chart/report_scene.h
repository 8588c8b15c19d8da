// The report chart as a scene: the layout's bars and scale as boxes, and its
// labels drawn as the output needs them: crisp text in a picture, text made
// of triangles in a model, nothing where a web page draws them itself.
#ifndef PAGEHIT_CHART_REPORT_SCENE_H
#define PAGEHIT_CHART_REPORT_SCENE_H

#include "chart/report_layout.h"
#include "chart/scene.h"

#include <string>
#include <vector>

class vtkCamera;
class vtkRenderer;

enum class LabelDrawing
{
  Text,     // text drawn at its pixel size over the picture (a PNG)
  Geometry, // text as flat meshes in the scene (a model)
  None,     // left out (a web page draws them as HTML)
};

// One prop of the scene, in the order the renderer holds them: its name and,
// for a label, its text.
struct ScenePart
{
  std::string name;
  std::string text;
};

// The report laid out for a width x height picture in frame, its text
// measured in the font it is drawn in.
ReportLayout LayOutReportInFont(const ChartReport& report,
                                int width,
                                int height,
                                ReportFrame frame);

// Builds the layout into the renderer, in this order: the parts, the labels
// where they are geometry or text, the camera of the first view, attach, the
// background and the window's size. Returns the camera; parts gets the
// renderer's props, in order. Nothing is drawn yet.
vtkCamera* BuildReportScene(vtkRenderer* renderer,
                            const ReportLayout& layout,
                            LabelDrawing labels,
                            const AttachRenderer& attach,
                            int width,
                            int height,
                            std::vector<ScenePart>& parts);

#endif
