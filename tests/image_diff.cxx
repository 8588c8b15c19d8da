/*
 * Reads PNG pictures with VTK and compares them pixel by pixel on their first three channels, or
 * finds what stands out from a plain background. ReadPng turns away whatever the pixel loops could
 * not walk, so the functions after it deal only with 8-bit images of three or more channels.
 * SamePicture judges by CompareImages and, on failure, reads the files again to leave copies and a
 * difference image in kKeepDir.
 */
#include "image_diff.h"

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGReader.h>
#include <vtkPNGWriter.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

const std::filesystem::path kKeepDir = PAGEHIT_KEEP_DIR;

// Null stands for a missing file, one the reader does not take for a PNG, samples wider than 8
// bits, and grey pictures of one or two channels. Callers must test for it before they touch
// pixels.
vtkSmartPointer<vtkImageData> ReadPng(const std::filesystem::path& path)
{
  vtkNew<vtkPNGReader> reader;
  if (!std::filesystem::is_regular_file(path) || !reader->CanReadFile(path.c_str())) {
    return nullptr;
  }
  reader->SetFileName(path.c_str());
  reader->Update();
  // The smart pointer takes a reference of its own, so the image outlives the reader, which is
  // destroyed on return.
  vtkSmartPointer<vtkImageData> image = reader->GetOutput();
  if (image->GetScalarType() != VTK_UNSIGNED_CHAR || image->GetNumberOfScalarComponents() < 3) {
    return nullptr;
  }
  return image;
}

bool SameSize(vtkImageData* a, vtkImageData* b)
{
  return std::equal(a->GetDimensions(), a->GetDimensions() + 3, b->GetDimensions());
}

std::size_t PixelCount(vtkImageData* image)
{
  const int* size = image->GetDimensions();
  // The cast on the first factor makes the whole product a size_t, so a large picture does not
  // overflow int.
  return static_cast<std::size_t>(size[0]) * size[1] * size[2];
}

// Colour only: one picture may carry alpha and the other not.
bool Differs(const unsigned char* p, const unsigned char* q, int channelTolerance)
{
  for (int c = 0; c < 3; ++c) {
    // The bytes are promoted to int, so the subtraction can go negative without wrapping. A
    // difference equal to the tolerance still passes: with 2, the values 10 and 12 match, 10 and
    // 13 do not.
    if (std::abs(p[c] - q[c]) > channelTolerance) {
      return true;
    }
  }
  return false;
}

const unsigned char* Pixels(vtkImageData* image)
{
  return static_cast<const unsigned char*>(image->GetScalarPointer());
}

// The name of the running test, fit for a file name.
std::string TestFileName()
{
  // Null while no test is running, hence the fallback name.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                     : std::string("picture");
  // Parameterized tests carry slashes, which would be taken for folders: Sizes/Shape.Fits/Wide
  // becomes Sizes_Shape.Fits_Wide.
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// Differing pixels in red, the others a dim grey of got, so that the red
// shows where on the picture they are.
std::filesystem::path KeepDifference(vtkImageData* got,
                                     vtkImageData* expected,
                                     int channelTolerance)
{
  vtkNew<vtkImageData> difference;
  difference->SetDimensions(got->GetDimensions());
  difference->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
  const unsigned char* p = Pixels(got);
  const unsigned char* q = Pixels(expected);
  auto* out = static_cast<unsigned char*>(difference->GetScalarPointer());
  const int pStride = got->GetNumberOfScalarComponents();
  const int qStride = expected->GetNumberOfScalarComponents();
  // Each picture advances by its own channel count, 4 with alpha or 3 without, and the output by
  // 3, which keeps the three pointers on the same pixel. The count is taken from got alone, so
  // both pictures must have the same size.
  for (std::size_t i = 0, n = PixelCount(got); i < n; ++i, p += pStride, q += qStride, out += 3) {
    if (Differs(p, q, channelTolerance)) {
      out[0] = 255;
      out[1] = 0;
      out[2] = 0;
    } else {
      // Dividing the sum by 9 gives a third of the channels' mean, so even white comes out as 765
      // / 9 = 85.
      const auto grey = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 9);
      std::fill(out, out + 3, grey);
    }
  }
  std::filesystem::create_directories(kKeepDir);
  auto path = kKeepDir / (TestFileName() + "-diff.png");
  vtkNew<vtkPNGWriter> writer;
  writer->SetFileName(path.c_str());
  writer->SetInputData(difference);
  writer->Write();
  return path;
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
  // The sizes must agree before the loop, which counts the first picture's pixels and walks both.
  if (!first || !second || !SameSize(first, second)) {
    return std::nullopt;
  }
  const unsigned char* p = Pixels(first);
  const unsigned char* q = Pixels(second);
  const int pStride = first->GetNumberOfScalarComponents();
  const int qStride = second->GetNumberOfScalarComponents();

  ImageDiff diff;
  diff.pixels = PixelCount(first);
  for (std::size_t i = 0; i < diff.pixels; ++i, p += pStride, q += qStride) {
    if (Differs(p, q, channelTolerance)) {
      ++diff.differing;
    }
  }
  return diff;
}

std::filesystem::path KeepPicture(const std::filesystem::path& path, const std::string& suffix)
{
  std::filesystem::create_directories(kKeepDir);
  auto kept = kKeepDir / (TestFileName() + "-" + suffix + ".png");
  std::error_code error;
  // With the error_code overload, a picture that does not exist raises no exception here, so
  // SamePicture can still finish its message. The path returned may then name no file.
  std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, error);
  return kept;
}

testing::AssertionResult SamePicture(const std::filesystem::path& got,
                                     const std::filesystem::path& expected,
                                     int channelTolerance,
                                     double maxFraction)
{
  const auto diff = CompareImages(got, expected, channelTolerance);
  // The limit is inclusive: 48 differing pixels of 9600 are 0.005 and pass at 0.005, while 0.0
  // allows none. Without a diff the check fails whatever the limit.
  if (diff && diff->Fraction() <= maxFraction) {
    return testing::AssertionSuccess();
  }
  auto failure = testing::AssertionFailure();
  if (diff) {
    failure << diff->differing << " of " << diff->pixels << " pixels differ by more than "
            << channelTolerance << " levels (at most " << maxFraction * 100 << "% may)";
  } else {
    failure << "the pictures cannot both be read, or their sizes differ";
  }
  failure << "; got: " << KeepPicture(got, "got").string()
          << ", expected: " << KeepPicture(expected, "expected").string();
  const auto first = ReadPng(got);
  const auto second = ReadPng(expected);
  if (first && second && SameSize(first, second)) {
    failure << ", difference: " << KeepDifference(first, second, channelTolerance).string();
  }
  return failure;
}

std::optional<PixelBox> DrawnBox(const std::filesystem::path& path,
                                 const std::array<int, 3>& background,
                                 int channelTolerance,
                                 const std::optional<PixelBox>& within)
{
  const auto image = ReadPng(path);
  if (!image) {
    return std::nullopt;
  }
  const int width = image->GetDimensions()[0];
  const int height = image->GetDimensions()[1];
  const int stride = image->GetNumberOfScalarComponents();
  const unsigned char plain[3] = { static_cast<unsigned char>(background[0]),
                                   static_cast<unsigned char>(background[1]),
                                   static_cast<unsigned char>(background[2]) };
  // VTK stores the bottom row first, so row counts upwards and top is the larger number.
  const unsigned char* p = Pixels(image);
  std::optional<PixelBox> box;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column, p += stride) {
      // The edges of within belong to it. The loop header advances p, so skipping a pixel here
      // does not lose the place.
      if (!Differs(p, plain, channelTolerance) ||
          (within && (column < within->left || column > within->right || row < within->bottom ||
                      row > within->top))) {
        continue;
      }
      // The box starts as the first pixel found; starting from zeros would pin left and bottom to
      // 0. Hits at column 5, row 2 and then column 3, row 4 give columns 3 to 5 and rows 2 to 4.
      if (!box) {
        box = PixelBox{ column, column, row, row };
      }
      box->left = std::min(box->left, column);
      box->right = std::max(box->right, column);
      box->bottom = std::min(box->bottom, row);
      box->top = std::max(box->top, row);
    }
  }
  return box;
}

std::optional<std::array<int, 3>> PixelColor(const std::filesystem::path& path, int column, int row)
{
  const auto image = ReadPng(path);
  // The range is checked before a pointer is asked for; a column equal to the width is already
  // outside.
  if (!image || column < 0 || row < 0 || column >= image->GetDimensions()[0] ||
      row >= image->GetDimensions()[1]) {
    return std::nullopt;
  }
  const auto* pixel = static_cast<const unsigned char*>(image->GetScalarPointer(column, row, 0));
  return std::array<int, 3>{ pixel[0], pixel[1], pixel[2] };
}
