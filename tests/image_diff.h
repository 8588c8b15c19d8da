// Pixel-by-pixel checks of PNG pictures: comparing two, and finding what is
// drawn on a plain background. A failed check keeps the pictures to look at.
#ifndef PAGEHIT_TESTS_IMAGE_DIFF_H
#define PAGEHIT_TESTS_IMAGE_DIFF_H

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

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

// Succeeds when got has the size of expected and at most maxFraction of its
// pixels differ by more than channelTolerance in some channel. On failure,
// got, expected and a difference image (differing pixels red, the rest a dim
// grey of got) are kept under the build's Testing/Temporary, named for the
// running test, and the message gives their paths.
testing::AssertionResult SamePicture(const std::filesystem::path& got,
                                     const std::filesystem::path& expected,
                                     int channelTolerance,
                                     double maxFraction);

// The columns and rows (row 0 at the bottom) that hold every pixel whose
// colour differs from background by more than channelTolerance.
struct PixelBox
{
  int left = 0;
  int right = 0;
  int bottom = 0;
  int top = 0;
};

// Nothing when the picture cannot be read or shows only the background
// (within the given part of it, where one is given).
std::optional<PixelBox> DrawnBox(const std::filesystem::path& path,
                                 const std::array<int, 3>& background,
                                 int channelTolerance,
                                 const std::optional<PixelBox>& within = std::nullopt);

// The colour of the pixel at column and row (row 0 at the bottom); nothing
// when the picture cannot be read or has no such pixel.
std::optional<std::array<int, 3>> PixelColor(const std::filesystem::path& path,
                                             int column,
                                             int row);

// Copies the picture under the build's Testing/Temporary, named for the
// running test and the given suffix, and returns the copy's path.
std::filesystem::path KeepPicture(const std::filesystem::path& path, const std::string& suffix);

#endif
