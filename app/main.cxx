// pagehit-viewer: five days of page hits as an interactive 3D bar chart.
#include "app/camera_report.h"
#include "app/destroyed_window.h"
#include "chart/scene.h"
#include "common/guarded_main.h"
#include "common/opengl_display.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <optional>
#include <string>

namespace {

// The problem as the viewer's one line gives it: a display's, with the way out.
std::string Explained(const DrawingProblem& problem)
{
  if (problem.cause != DrawingProblem::Cause::kDisplay) {
    return problem.reason;
  }
  return problem.reason + "; the viewer needs an X display with " + NeededOpenGl() +
         ": run it under xvfb-run, or use pagehit-snapshot on a machine without a screen";
}

void OnUserEvent(vtkObject* /*caller*/,
                 unsigned long /*eventId*/,
                 void* clientData,
                 void* /*callData*/)
{
  ReportCamera(clientData);
}

int Run(int /*argc*/, char** /*argv*/)
{
  RunToolkitSequentially();
  // Without a display that can host its window the toolkit hangs, crashes or
  // aborts.
  OpenGlDisplay display(std::nullopt, FailureLine(Explained(SilentDisplay())));
  if (display.Problem()) {
    return Fail(Explained(*display.Problem()));
  }

  vtkNew<vtkRenderer> renderer;
  vtkSmartPointer<vtkRenderWindow> window;
  vtkSmartPointer<vtkRenderWindowInteractor> interactor;
  vtkNew<vtkCallbackCommand> report;
  const ChartDays days{ ReadPageHitFile(), FixedDayLabels() };
  ActiveCamera = BuildChartScene(renderer, days, [&](vtkRenderer* chart) {
    window = vtkSmartPointer<vtkRenderWindow>::New();
    // The connection already made; the toolkit makes none of its own.
    window->SetDisplayId(display.Get());
    window->AddRenderer(chart);
    interactor = vtkSmartPointer<vtkRenderWindowInteractor>::New();
    interactor->SetRenderWindow(window);
    EndWhenWindowDestroyed(display.Get(), window, interactor);
    report->SetCallback(OnUserEvent);
    report->SetClientData(nullptr);
    interactor->AddObserver(vtkCommand::UserEvent, report);
    return window.Get();
  });

  window->Render();
  // A server that stops answering before the first frame is shown would leave
  // the viewer waiting without a window; once it is shown, the viewer waits
  // for the server as any X client does.
  display.StopWatching();
  interactor->Start();

  renderer.Reset();
  window = nullptr;
  interactor = nullptr;
  return 0; // the display closes last, after the window drawn on it
}

} // namespace

int main(int argc, char** argv)
{
  return GuardedMain("pagehit-viewer", Run, argc, argv);
}
