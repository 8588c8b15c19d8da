// pagehit-viewer: five days of page hits as an interactive 3D bar chart.
#include "app/camera_report.h"
#include "chart/scene.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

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
  vtkSmartPointer<vtkRenderWindow> window;
  vtkSmartPointer<vtkRenderWindowInteractor> interactor;
  vtkNew<vtkCallbackCommand> report;
  const ChartDays days{ ReadPageHitFile(), FixedDayLabels() };
  ActiveCamera = BuildChartScene(renderer, days, [&](vtkRenderer* chart) {
    window = vtkSmartPointer<vtkRenderWindow>::New();
    window->AddRenderer(chart);
    interactor = vtkSmartPointer<vtkRenderWindowInteractor>::New();
    interactor->SetRenderWindow(window);
    report->SetCallback(OnUserEvent);
    report->SetClientData(nullptr);
    interactor->AddObserver(vtkCommand::UserEvent, report);
    return window.Get();
  });

  window->Render();
  interactor->Start();

  renderer.Reset();
  window = nullptr;
  interactor = nullptr;
  return 0;
}
