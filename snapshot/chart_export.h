// The files pagehit-snapshot writes, told apart by the output's extension, and
// the two of them that need no drawing: the glTF model and the web page.
#ifndef PAGEHIT_SNAPSHOT_CHART_EXPORT_H
#define PAGEHIT_SNAPSHOT_CHART_EXPORT_H

#include "chart/scene.h"
#include "snapshot/chart_source.h"

#include <filesystem>
#include <optional>
#include <string>

enum class ChartFormat
{
  Png,
  Gltf,
  Html,
};

inline constexpr const char* kChartFormatNames = ".png, .gltf or .html";

// The format that the output's extension names, in any letter case; nothing
// for any other name.
std::optional<ChartFormat> ChartFormatOf(const std::filesystem::path& output);

// The scene of source's chart in look, built for a width x height picture,
// as a glTF model. Empty on failure.
std::string ChartModel(const ChartSource& source, ChartLook look, int width, int height);

// The same scene as a self-contained web page that also tells what source
// knows of the counts, built for width x height with neither side more than
// twice the other (the longer side kept). Empty on failure.
std::string ChartPage(const ChartSource& source, ChartLook look, int width, int height);

#endif
