// The chart's scene as a glTF 2.0 model, with its camera where the first view has it.
#ifndef PAGEHIT_SNAPSHOT_GLTF_EXPORT_H
#define PAGEHIT_SNAPSHOT_GLTF_EXPORT_H

#include "chart/report_scene.h"

#include <string>
#include <vector>

class vtkCamera;
class vtkRenderWindow;

// The scene of window as glTF JSON with its data inlined, its camera node at
// camera's place and the camera's aspect ratio that of a width x height picture.
// Where parts are given, each mesh's node is named for its part, in order,
// and a label's node carries its text (in its extras). Empty when the
// toolkit's exporter gives no document with a camera, or not one mesh a part.
std::string ExportGltf(vtkRenderWindow* window,
                       vtkCamera* camera,
                       int width,
                       int height,
                       const std::vector<ScenePart>& parts);

#endif
