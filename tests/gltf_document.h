// What the tests read of a glTF model: the document, a node's matrix, and the
// box a mesh node takes in the world.
#ifndef PAGEHIT_TESTS_GLTF_DOCUMENT_H
#define PAGEHIT_TESTS_GLTF_DOCUMENT_H

#include <vtk_jsoncpp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

// The document, or a null value when the file does not parse.
inline Json::Value ReadJson(const std::filesystem::path& path)
{
  std::ifstream file(path);
  Json::Value document;
  std::string errors;
  if (!Json::parseFromStream(Json::CharReaderBuilder(), file, &document, &errors)) {
    ADD_FAILURE() << path << ": " << errors;
    return {};
  }
  return document;
}

// A node's matrix, column-major as glTF writes it (identity when it has none).
inline std::array<double, 16> Matrix(const Json::Value& node)
{
  std::array<double, 16> m = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
  if (node.isMember("matrix")) {
    for (Json::ArrayIndex i = 0; i < 16; ++i) {
      m[i] = node["matrix"][i].asDouble();
    }
  }
  return m;
}

// xmin, xmax, ymin, ymax, zmin, zmax.
using Box = std::array<double, 6>;

// The world box of a mesh node whose parents do not move it: its positions'
// bounds (as their accessor gives them) under its matrix.
inline Box WorldBox(const Json::Value& document, const Json::Value& node)
{
  const Json::Value& mesh = document["meshes"][node["mesh"].asUInt()];
  const Json::Value& accessor =
    document["accessors"][mesh["primitives"][0]["attributes"]["POSITION"].asUInt()];
  const std::array<double, 16> m = Matrix(node);
  Box box = { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
  for (int corner = 0; corner < 8; ++corner) {
    std::array<double, 3> local{};
    for (Json::ArrayIndex axis = 0; axis < 3; ++axis) {
      local[axis] = ((corner >> axis) & 1) != 0 ? accessor["max"][axis].asDouble()
                                                : accessor["min"][axis].asDouble();
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const double world =
        m[axis] * local[0] + m[4 + axis] * local[1] + m[8 + axis] * local[2] + m[12 + axis];
      box[2 * axis] = std::min(box[2 * axis], world);
      box[2 * axis + 1] = std::max(box[2 * axis + 1], world);
    }
  }
  return box;
}

#endif
