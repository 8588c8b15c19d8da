/*
 * Adds coordinate axes, drawn as tubes, to a renderer: the axes source feeds a tube filter, then a
 * mapper and an actor, and the renderer's reference to the actor keeps this chain alive once the
 * local handles are gone.
 */
#include "chart/scene.h"

#include <vtkActor.h>
#include <vtkAxes.h>
#include <vtkNew.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderer.h>
#include <vtkTubeFilter.h>

namespace {

constexpr double kAxesOrigin[3] = { -1.0, 0.0, -1.0 };
constexpr double kAxesScaleFactor = 5.0;
// At scale factor 5 the radius is 0.2.
constexpr double kTubeRadiusPerScale = 0.04;
constexpr int kTubeSides = 6;

} // namespace

void AddAxes(vtkRenderer* renderer)
{
  vtkNew<vtkAxes> axes;
  axes->SetOrigin(kAxesOrigin[0], kAxesOrigin[1], kAxesOrigin[2]);
  axes->SetScaleFactor(kAxesScaleFactor);

  vtkNew<vtkTubeFilter> tubes;
  tubes->SetInputConnection(axes->GetOutputPort());
  // The tubes stay in proportion to the axes as the source reports them.
  tubes->SetRadius(static_cast<float>(axes->GetScaleFactor() * kTubeRadiusPerScale));
  tubes->SetNumberOfSides(kTubeSides);

  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(tubes->GetOutputPort());
  vtkNew<vtkActor> actor;
  actor->SetMapper(mapper);
  renderer->AddViewProp(actor);
}
