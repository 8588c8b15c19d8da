// pagehit-snapshot: the report chart of the counts, or the viewer's first
// frame, drawn off screen into a PNG file, or the same scene as a glTF model
// or a web page.
#include "chart/report_scene.h"
#include "chart/scene.h"
#include "common/civil_date.h"
#include "common/command_line.h"
#include "common/guarded_main.h"
#include "common/opengl_display.h"
#include "common/quoted.h"
#include "common/replace_file.h"
#include "snapshot/chart_export.h"
#include "snapshot/chart_source.h"
#include "snapshot/toolkit_messages.h"

#include <vtkNew.h>
#include <vtkOpenGLFramebufferObject.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkPNGWriter.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowToImageFilter.h>
#include <vtk_glew.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr const char* kProgram = "pagehit-snapshot";
constexpr const char* kDefaultOutput = "pagehit-chart.png";
constexpr int kMaxSide = 16384;
// A picture's memory at its peak, measured with Mesa's llvmpipe: the toolkit's
// multisampled and resolved framebuffers, the driver's own, the picture read
// back and its PNG. Its address space grew by 66 bytes a pixel from 1000 x 1000
// to 8000 x 8000, its resident memory by 62 (184 MB at 1000 x 1000).
constexpr std::uint64_t kPeakBytesPerPixel = 66;
constexpr const char* kUsage =
  "usage: pagehit-snapshot [--size WxH] [--first-day YYYY-MM-DD] [--as-viewer] [OUTPUT]\n"
  "       pagehit-snapshot --help | --version\n"
  "Draws the counts of Daily_pagehit_extracted.txt in the working directory as\n"
  "a report chart into OUTPUT (default pagehit-chart.png): what was counted\n"
  "and the days in its title, each bar in proportion to its count, with its\n"
  "exact number and its date, and a scale. The days are dated by the count\n"
  "record beside the data file (Daily_pagehit_extracted.json) where that\n"
  "holds the same counts. The output's extension chooses what it holds:\n"
  "  .png   the picture; needs an X display (without a screen, run it under\n"
  "         xvfb-run)\n"
  "  .gltf  the scene as a glTF 2.0 model, its camera at the first view\n"
  "  .html  one self-contained web page: the chart in the first view, to turn,\n"
  "         zoom and move with the mouse, and a table of the days' counts\n"
  "\n"
  "  --size WxH              the picture's size in pixels (default 1000x1000);\n"
  "                          on the page its largest size and its proportions,\n"
  "                          held within 1:2 and 2:1;\n"
  "                          the model's camera's aspect ratio\n"
  "  --first-day YYYY-MM-DD  date the five days, from this one on (default:\n"
  "                          the dates of the count record beside the data\n"
  "                          file, else the days are numbered)\n"
  "  --as-viewer             draw the viewer's scene as its first frame shows\n"
  "                          it, in place of the report chart\n"
  "  --help                  print this help\n"
  "  --version               print the version\n";

struct Options
{
  std::filesystem::path output = kDefaultOutput;
  int width = kWindowWidth;
  int height = kWindowHeight;
  std::optional<Day> firstDay;
  ChartLook look = ChartLook::Report;
  ChartFormat format = ChartFormat::Png;
  bool help = false;
  bool version = false;
};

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
  const std::vector<std::string> operands = ParseCommandLine(
    argc,
    argv,
    {
      { "size",
        0,
        "a value such as 1000x1000",
        [&](const char* value) {
          const std::string_view size = value;
          const auto x = size.find('x');
          const auto width = ParseSide(size.substr(0, x));
          const auto height =
            x == std::string_view::npos ? std::nullopt : ParseSide(size.substr(x + 1));
          if (!width || !height) {
            throw UsageError("bad --size " + Quoted(size) + ": expected WxH, each 1 to " +
                             std::to_string(kMaxSide));
          }
          options.width = *width;
          options.height = *height;
        } },
      { "first-day",
        0,
        "a date such as 2024-03-10",
        [&](const char* value) {
          Day day = 0;
          if (!ParseIsoDate(value, day)) {
            throw UsageError("bad --first-day " + Quoted(value) + ": expected a date YYYY-MM-DD");
          }
          if (day + Day{ kDayCount - 1 } > kLastNamedDay) {
            throw UsageError("bad --first-day " + Quoted(value) +
                             ": the five days from it run past " + FormatDay(kLastNamedDay) +
                             ", the last day a date YYYY-MM-DD can name");
          }
          options.firstDay = day;
        } },
      { "as-viewer", 0, nullptr, [&](const char*) { options.look = ChartLook::Viewer; } },
      { "help", 'h', nullptr, [&](const char*) { options.help = true; } },
      { "version", 0, nullptr, [&](const char*) { options.version = true; } },
    });
  if (operands.size() > 1) {
    throw UsageError("more than one output file given (see --help)");
  }
  if (!operands.empty()) {
    options.output = operands.front();
  }
  // Asked for the help or the version, the output is never written.
  if (options.help || options.version) {
    return options;
  }
  const auto format = ChartFormatOf(options.output);
  if (!format) {
    throw UsageError("cannot tell the format of " + Quoted(options.output.string()) +
                     ": its name must end in " + kChartFormatNames);
  }
  options.format = *format;
  return options;
}

// Whether the window's frame went into complete framebuffers. A driver that
// cannot allocate one of this size (Mesa's llvmpipe, past about 2^27 pixels)
// leaves it incomplete and draws nothing; the toolkit says nothing of it and
// reads back a black picture.
bool FramebuffersComplete(vtkRenderWindow* window)
{
  auto* openGl = vtkOpenGLRenderWindow::SafeDownCast(window);
  if (openGl == nullptr) {
    return false;
  }
  openGl->MakeCurrent();
  for (vtkOpenGLFramebufferObject* framebuffer :
       { openGl->GetRenderFramebuffer(), openGl->GetDisplayFramebuffer() }) {
    if (framebuffer == nullptr) {
      return false;
    }
    framebuffer->SaveCurrentBindingsAndBuffers(GL_READ_FRAMEBUFFER);
    framebuffer->Bind(GL_READ_FRAMEBUFFER);
    const char* status = nullptr;
    const bool complete =
      vtkOpenGLFramebufferObject::GetFrameBufferStatus(GL_READ_FRAMEBUFFER, status);
    framebuffer->RestorePreviousBindingsAndBuffers(GL_READ_FRAMEBUFFER);
    if (!complete) {
      return false;
    }
  }
  return true;
}

// The chart in its look, drawn off screen through display; false when the
// driver could not draw it.
bool RenderChart(vtkRenderWindow* window,
                 Display* display,
                 const ChartSource& source,
                 ChartLook look,
                 int width,
                 int height)
{
  vtkNew<vtkRenderer> renderer;
  const auto attach = [window, display](vtkRenderer* chart) {
    // The connection already made, so that the toolkit does not make another.
    window->SetDisplayId(display);
    window->SetOffScreenRendering(1);
    window->AddRenderer(chart);
    return window;
  };
  if (look == ChartLook::Viewer) {
    BuildChartScene(renderer, source.days, attach, width, height);
  } else {
    std::vector<ScenePart> parts;
    BuildReportScene(renderer,
                     LayOutReportInFont(ReportOf(source), width, height, ReportFrame::Picture),
                     LabelDrawing::Text,
                     attach,
                     width,
                     height,
                     parts);
  }
  window->Render();
  return FramebuffersComplete(window);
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

// Why output is not to be written: it is the data file or its record, by
// any name (a link, a hard link), whose counts the chart would replace;
// empty where it may be written.
std::string OverTheCounts(const std::filesystem::path& output)
{
  struct stat target = {};
  if (stat(output.c_str(), &target) != 0) {
    return {};
  }
  for (const auto& [what, path] :
       { std::pair<const char*, std::filesystem::path>{ "the data file", kPageHitFileName },
         { "the count record", CountRecordPath(kPageHitFileName) } }) {
    struct stat counts = {};
    if (stat(path.c_str(), &counts) == 0 && counts.st_dev == target.st_dev &&
        counts.st_ino == target.st_ino) {
      return "the output " + Quoted(output.string()) + " is " + what + " " + Quoted(path.string()) +
             ": the counts are never written over (name another output)";
    }
  }
  return {};
}

// Replaces the output with content, or says why not.
int WriteOutput(const std::filesystem::path& output, std::string_view content)
{
  std::string error;
  if (!ReplaceFile(output, content, error)) {
    return Fail(error);
  }
  return 0;
}

// The glTF model or the web page, which need no drawing and so no display.
int WriteExport(const Options& options, const ChartSource& source, const ToolkitMessages& toolkit)
{
  const std::string content = options.format == ChartFormat::Gltf
                                ? ChartModel(source, options.look, options.width, options.height)
                                : ChartPage(source, options.look, options.width, options.height);
  if (content.empty()) {
    return Fail("cannot export the chart" + toolkit.Reason());
  }
  return WriteOutput(options.output, content);
}

std::string CannotDraw(int width, int height, const std::string& why)
{
  return "cannot draw a " + std::to_string(width) + "x" + std::to_string(height) +
         " picture: " + why + "; give a smaller --size";
}

// The picture the toolkit is to draw, and the memory it takes.
Picture PictureOf(const Options& options)
{
  return { options.width,
           options.height,
           vtkOpenGLRenderWindow::GetGlobalMaximumNumberOfMultiSamples(),
           kPeakBytesPerPixel * static_cast<std::uint64_t>(options.width) *
             static_cast<std::uint64_t>(options.height) };
}

// The problem as the snapshot's one line gives it, with its way out.
std::string Explained(const DrawingProblem& problem, const Picture& picture)
{
  switch (problem.cause) {
    case DrawingProblem::Cause::kDisplay:
      return problem.reason + "; pictures are drawn through an X display with " + NeededOpenGl() +
             ", so run it under xvfb-run";
    case DrawingProblem::Cause::kPictureSize:
      return CannotDraw(picture.width, picture.height, problem.reason);
    case DrawingProblem::Cause::kMemory:
      break;
  }
  return problem.reason;
}

int Run(int argc, char** argv)
{
  RunToolkitSequentially();
  const Options options = ParseArguments(argc, argv);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "pagehit-snapshot " PAGEHIT_VERSION "\n";
    return 0;
  }
  if (const std::string problem = OverTheCounts(options.output); !problem.empty()) {
    return Fail(problem);
  }
  std::string unreadable;
  std::string ignored;
  const ChartSource source = ReadChartSource(options.firstDay, options.look, unreadable, ignored);
  // A chart of zeros from a folder without counts would pass for real.
  if (!unreadable.empty()) {
    if (options.look != ChartLook::Viewer) {
      return Fail(unreadable);
    }
    // The viewer draws its zeros then; so does its scene here.
    std::cerr << kProgram << ": " << unreadable << '\n';
  }
  if (!ignored.empty()) {
    std::cerr << kProgram << ": " << ignored << '\n';
  }
  // Failures are reported in one line of our own, with the toolkit's reason.
  const ToolkitMessages toolkit;
  if (options.format != ChartFormat::Png) {
    return WriteExport(options, source, toolkit);
  }
  // Without a display that can host its window the toolkit hangs, crashes or
  // aborts.
  const Picture picture = PictureOf(options);
  std::string png;
  bool drawn = false;
  {
    // Watched until the connection is closed: a server that stops answering
    // half-way would leave the snapshot waiting.
    const OpenGlDisplay display(picture, FailureLine(Explained(SilentDisplay(), picture)));
    if (display.Problem()) {
      return Fail(Explained(*display.Problem(), picture));
    }
    vtkNew<vtkRenderWindow> window;
    drawn = RenderChart(window, display.Get(), source, options.look, options.width, options.height);
    if (drawn) {
      png = EncodePng(window);
    }
  }
  if (!drawn) {
    return Fail(CannotDraw(options.width, options.height, kNoFramebufferThatLarge));
  }
  if (png.empty()) {
    return Fail("cannot draw the chart" + toolkit.Reason());
  }
  return WriteOutput(options.output, png);
}

} // namespace

int main(int argc, char** argv)
{
  return GuardedMain(kProgram, Run, argc, argv);
}
