#include "chart/scene.h"

#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSMPTools.h>

void RunToolkitSequentially()
{
  vtkSMPTools::SetBackend("Sequential");
}

vtkCamera* FrameChartView(vtkRenderer* renderer, int width, int height)
{
  // A camera created by GetActiveCamera is not framed, and the first render
  // keeps it as it is; frame it here on what the renderer holds so far.
  vtkCamera* camera = renderer->GetActiveCamera();
  // ResetCamera fits the view to the renderer's aspect, which it takes from
  // the window it is in; there is none yet, so give it the picture's own.
  // Otherwise a tall picture would get a square's view and cut off the sides.
  renderer->SetAspect(static_cast<double>(width) / height, 1.0);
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
  vtkCamera* camera = FrameChartView(renderer, width, height);
  vtkRenderWindow* window = attach(renderer);
  renderer->SetBackground(kBackground[0], kBackground[1], kBackground[2]);
  window->SetSize(width, height);
  AddAxes(renderer);
  return camera;
}
