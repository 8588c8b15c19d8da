// The toolkit's floor: an empty window of the viewer's size and background,
// one render and the event loop, and nothing else.
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

int main()
{
  vtkNew<vtkRenderer> renderer;
  vtkNew<vtkRenderWindow> window;
  window->AddRenderer(renderer);
  vtkNew<vtkRenderWindowInteractor> interactor;
  interactor->SetRenderWindow(window);
  renderer->SetBackground(0.1, 0.2, 0.4);
  window->SetSize(1000, 1000);
  window->Render();
  interactor->Start();
  return 0;
}
