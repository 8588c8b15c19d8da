// The chart's scene as a glTF 2.0 model, with its camera where the first view has it.
#ifndef PAGEHIT_SNAPSHOT_GLTF_EXPORT_H
#define PAGEHIT_SNAPSHOT_GLTF_EXPORT_H

#include <string>

class vtkCamera;
class vtkRenderWindow;

// The scene of window as glTF JSON with its data inlined, its camera node at
// camera's place and the camera's aspect ratio that of a width x height picture.
// Empty when the toolkit's exporter gives no document with a camera.
std::string ExportGltf(vtkRenderWindow* window, vtkCamera* camera, int width, int height);

#endif
