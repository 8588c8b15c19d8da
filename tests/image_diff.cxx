#include "image_diff.h"

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGReader.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cstdlib>

namespace {

vtkSmartPointer<vtkImageData> ReadPng(const std::filesystem::path& path)
{
  vtkNew<vtkPNGReader> reader;
  if (!std::filesystem::is_regular_file(path) || !reader->CanReadFile(path.c_str())) {
    return nullptr;
  }
  reader->SetFileName(path.c_str());
  reader->Update();
  vtkSmartPointer<vtkImageData> image = reader->GetOutput();
  if (image->GetScalarType() != VTK_UNSIGNED_CHAR || image->GetNumberOfScalarComponents() < 3) {
    return nullptr;
  }
  return image;
}

} // namespace

std::optional<std::array<int, 2>> PngSize(const std::filesystem::path& path)
{
  const auto image = ReadPng(path);
  if (!image) {
    return std::nullopt;
  }
  return std::array<int, 2>{ image->GetDimensions()[0], image->GetDimensions()[1] };
}

std::optional<ImageDiff> CompareImages(const std::filesystem::path& a,
                                       const std::filesystem::path& b,
                                       int channelTolerance)
{
  const auto first = ReadPng(a);
  const auto second = ReadPng(b);
  if (!first || !second) {
    return std::nullopt;
  }
  int firstSize[3];
  int secondSize[3];
  first->GetDimensions(firstSize);
  second->GetDimensions(secondSize);
  if (!std::equal(firstSize, firstSize + 3, secondSize)) {
    return std::nullopt;
  }
  const auto* p = static_cast<const unsigned char*>(first->GetScalarPointer());
  const auto* q = static_cast<const unsigned char*>(second->GetScalarPointer());
  const int pStride = first->GetNumberOfScalarComponents();
  const int qStride = second->GetNumberOfScalarComponents();

  ImageDiff diff;
  diff.pixels = static_cast<std::size_t>(firstSize[0]) * firstSize[1] * firstSize[2];
  for (std::size_t i = 0; i < diff.pixels; ++i, p += pStride, q += qStride) {
    // Colour only: one picture may carry alpha and the other not.
    for (int c = 0; c < 3; ++c) {
      if (std::abs(p[c] - q[c]) > channelTolerance) {
        ++diff.differing;
        break;
      }
    }
  }
  return diff;
}
