// pagehit-viewer: five days of page hits as an interactive 3D bar chart.
#include "app/camera_report.h"
#include "chart/scene.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

namespace {

void OnUserEvent(vtkObject* /*caller*/,
                 unsigned long /*eventId*/,
                 void* clientData,
                 void* /*callData*/)
{
  ReportCamera(clientData);
}

} // namespace

int main()
{
  vtkNew<vtkRenderer> renderer;
  AddPageHitChart(renderer);
  ActiveCamera = FrameChartView(renderer);

  vtkNew<vtkRenderWindow> window;
  window->AddRenderer(renderer);
  vtkNew<vtkRenderWindowInteractor> interactor;
  interactor->SetRenderWindow(window);

  vtkNew<vtkCallbackCommand> report;
  report->SetCallback(OnUserEvent);
  report->SetClientData(nullptr);
  interactor->AddObserver(vtkCommand::UserEvent, report);

  renderer->SetBackground(kBackground[0], kBackground[1], kBackground[2]);
  window->SetSize(kWindowWidth, kWindowHeight);
  AddAxes(renderer);

  window->Render();
  interactor->Start();

  renderer.Reset();
  window.Reset();
  interactor.Reset();
  return 0;
}
