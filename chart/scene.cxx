#include "chart/scene.h"

#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

vtkCamera* FrameChartView(vtkRenderer* renderer)
{
  // A camera created by GetActiveCamera is not framed, and the first render
  // keeps it as it is; frame it here on what the renderer holds so far.
  vtkCamera* camera = renderer->GetActiveCamera();
  renderer->ResetCamera();
  return camera;
}

vtkCamera* BuildChartScene(vtkRenderer* renderer,
                           const ChartDays& days,
                           const AttachRenderer& attach,
                           int width,
                           int height)
{
  AddPageHitChart(renderer, days);
  vtkCamera* camera = FrameChartView(renderer);
  vtkRenderWindow* window = attach(renderer);
  renderer->SetBackground(kBackground[0], kBackground[1], kBackground[2]);
  window->SetSize(width, height);
  AddAxes(renderer);
  return camera;
}
