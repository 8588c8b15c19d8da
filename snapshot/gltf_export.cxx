#include "snapshot/gltf_export.h"

#include <vtkCamera.h>
#include <vtkGLTFExporter.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtk_jsoncpp.h>

#include <memory>

namespace {

// glTF places a camera by the node's camera-to-world matrix, column by column.
// The toolkit's exporter writes the view matrix there, world to camera, which
// is its inverse: a viewer would put the camera at minus its position, looking
// away from the chart.
Json::Value CameraToWorld(vtkCamera* camera)
{
  vtkNew<vtkMatrix4x4> matrix;
  vtkMatrix4x4::Invert(camera->GetModelViewTransformMatrix(), matrix);
  Json::Value columns(Json::arrayValue);
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      columns.append(matrix->GetElement(row, column));
    }
  }
  return columns;
}

bool Parse(const std::string& text, Json::Value& document)
{
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), &document, nullptr);
}

// Names each mesh's node for its part, in the order of both: the exporter
// writes a node for each actor in the renderer's order.
bool NameParts(Json::Value& nodes, const std::vector<ScenePart>& parts)
{
  std::size_t part = 0;
  for (Json::Value& node : nodes) {
    if (!node.isMember("mesh")) {
      continue;
    }
    if (part == parts.size()) {
      return false;
    }
    node["name"] = parts[part].name;
    if (!parts[part].text.empty()) {
      node["extras"]["text"] = parts[part].text;
    }
    ++part;
  }
  return part == parts.size();
}

} // namespace

std::string ExportGltf(vtkRenderWindow* window,
                       vtkCamera* camera,
                       int width,
                       int height,
                       const std::vector<ScenePart>& parts)
{
  vtkNew<vtkGLTFExporter> exporter;
  exporter->SetRenderWindow(window);
  exporter->InlineDataOn();
  Json::Value document;
  if (!Parse(exporter->WriteToString(), document) || !document["nodes"].isArray() ||
      !document["cameras"].isArray() || document["cameras"].size() != 1) {
    return {};
  }
  bool placed = false;
  for (Json::Value& node : document["nodes"]) {
    if (node.isMember("camera")) {
      node["matrix"] = CameraToWorld(camera);
      placed = true;
    }
  }
  // The picture's aspect, which the exporter takes from a window never drawn.
  const double aspect = static_cast<double>(width) / height;
  Json::Value& view = document["cameras"][0];
  if (!placed) {
    return {};
  }
  if (view.isMember("perspective")) {
    view["perspective"]["aspectRatio"] = aspect;
  } else if (view.isMember("orthographic")) {
    view["orthographic"]["xmag"] = view["orthographic"]["ymag"].asDouble() * aspect;
  } else {
    return {};
  }
  if (!parts.empty() && !NameParts(document["nodes"], parts)) {
    return {};
  }

  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, document);
}
