// Pixel-by-pixel comparison of two PNG pictures.
#ifndef PAGEHIT_TESTS_IMAGE_DIFF_H
#define PAGEHIT_TESTS_IMAGE_DIFF_H

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>

struct ImageDiff
{
  std::size_t pixels = 0;
  // Pixels where some colour channel differs by more than the tolerance.
  std::size_t differing = 0;
  double Fraction() const
  {
    return pixels == 0 ? 1.0 : static_cast<double>(differing) / static_cast<double>(pixels);
  }
};

// Width and height of a PNG picture; nothing when it cannot be read.
std::optional<std::array<int, 2>> PngSize(const std::filesystem::path& path);

// Nothing when either picture cannot be read or their sizes differ.
std::optional<ImageDiff> CompareImages(const std::filesystem::path& a,
                                       const std::filesystem::path& b,
                                       int channelTolerance);

#endif
