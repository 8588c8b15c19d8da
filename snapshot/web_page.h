// The chart as one self-contained web page: the glTF model drawn by three.js
// in the first view, turned with the mouse, beside a table of the days' counts.
#ifndef PAGEHIT_SNAPSHOT_WEB_PAGE_H
#define PAGEHIT_SNAPSHOT_WEB_PAGE_H

#include "chart/scene.h"

#include <string>

class vtkRenderer;

// The page for the model gltf of the scene in renderer, whose camera and
// background the page starts from; the picture is width x height CSS pixels.
std::string MakeWebPage(const std::string& gltf,
                        vtkRenderer* renderer,
                        const ChartDays& days,
                        int width,
                        int height);

#endif
