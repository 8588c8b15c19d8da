#include "chart/scene.h"

#include <vtkCamera.h>
#include <vtkRenderer.h>

vtkCamera* FrameChartView(vtkRenderer* renderer)
{
  // A camera created by GetActiveCamera is not framed, and the first render
  // keeps it as it is; frame it here on what the renderer holds so far.
  vtkCamera* camera = renderer->GetActiveCamera();
  renderer->ResetCamera();
  return camera;
}
