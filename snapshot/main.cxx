// pagehit-snapshot: the viewer's first frame, drawn off screen into a PNG file.
#include "chart/scene.h"
#include "common/opengl_display.h"
#include "common/replace_file.h"

#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPNGWriter.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowToImageFilter.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr const char* kDefaultOutput = "pagehit-chart.png";
constexpr int kMaxSide = 16384;
constexpr const char* kUsage = "usage: pagehit-snapshot [--size WxH] [OUTPUT.png]\n"
                               "Draws the page-hit chart of Daily_pagehit_extracted.txt in the\n"
                               "working directory, as the viewer first shows it, into OUTPUT.png\n"
                               "(default pagehit-chart.png). --size sets the picture's size in\n"
                               "pixels (default 1000x1000). Needs an X display; without a screen\n"
                               "run it under xvfb-run.\n";

struct Options
{
  std::filesystem::path output = kDefaultOutput;
  int width = kWindowWidth;
  int height = kWindowHeight;
  bool help = false;
};

class UsageError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

int Fail(const std::string& message)
{
  std::cerr << "pagehit-snapshot: " << message << '\n';
  return 1;
}

std::optional<int> ParseSide(std::string_view text)
{
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxSide) {
    return std::nullopt;
  }
  return value;
}

Options ParseArguments(int argc, char** argv)
{
  Options options;
  bool outputGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--size") {
      if (++i == argc) {
        throw UsageError("--size needs a value such as 1000x1000");
      }
      const std::string_view size = argv[i];
      const auto x = size.find('x');
      const auto width = ParseSide(size.substr(0, x));
      const auto height =
        x == std::string_view::npos ? std::nullopt : ParseSide(size.substr(x + 1));
      if (!width || !height) {
        throw UsageError("bad --size '" + std::string(size) + "': expected WxH, each 1 to " +
                         std::to_string(kMaxSide));
      }
      options.width = *width;
      options.height = *height;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option '" + std::string(arg) + "' (see --help)");
    } else if (outputGiven) {
      throw UsageError("more than one output file given (see --help)");
    } else {
      options.output = arg;
      outputGiven = true;
    }
  }
  return options;
}

// The viewer's first frame, drawn off screen through display.
void RenderChart(vtkRenderWindow* window, Display* display, int width, int height)
{
  vtkNew<vtkRenderer> renderer;
  BuildChartScene(
    renderer,
    [window, display](vtkRenderer* chart) {
      // The connection already made, so that the toolkit does not make another.
      window->SetDisplayId(display);
      window->SetOffScreenRendering(1);
      window->AddRenderer(chart);
      return window;
    },
    width,
    height);
  window->Render();
}

// The window's picture as the bytes of a PNG file; empty on failure.
std::string EncodePng(vtkRenderWindow* window)
{
  vtkNew<vtkWindowToImageFilter> capture;
  capture->SetInput(window);
  capture->SetInputBufferTypeToRGB();
  // The front buffer holds the frame as the window would show it; the back
  // buffer's edges are blended differently.
  capture->ReadFrontBufferOn();
  vtkNew<vtkPNGWriter> writer;
  writer->WriteToMemoryOn();
  writer->SetInputConnection(capture->GetOutputPort());
  writer->Write();
  vtkUnsignedCharArray* bytes = writer->GetResult();
  if (writer->GetErrorCode() != 0 || bytes == nullptr) {
    return {};
  }
  return { reinterpret_cast<const char*>(bytes->GetPointer(0)),
           static_cast<std::size_t>(bytes->GetNumberOfValues()) };
}

} // namespace

int main(int argc, char** argv)
{
  Options options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const UsageError& error) {
    return Fail(error.what());
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  // Without a display that can host its window the toolkit crashes or aborts.
  std::string problem;
  DisplayConnection display = ConnectOpenGlDisplay(problem);
  if (!display) {
    return Fail(problem + "; pictures are drawn through an X display with OpenGL 3.2, so run "
                          "it under xvfb-run");
  }

  // Failures are reported by the checks below, in one line of our own.
  vtkOutputWindow::SetGlobalWarningDisplay(0);
  std::string png;
  {
    vtkNew<vtkRenderWindow> window;
    RenderChart(window, display.get(), options.width, options.height);
    png = EncodePng(window);
  }
  display.reset();
  if (png.empty()) {
    return Fail("cannot draw the chart");
  }
  std::string error;
  if (!ReplaceFile(options.output, png, error)) {
    return Fail(error);
  }
  return 0;
}
