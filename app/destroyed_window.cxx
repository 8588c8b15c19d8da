#include "app/destroyed_window.h"

#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkWeakPointer.h>

// For XESetWireToEvent, Xlib's hook on the events it reads.
#include <X11/Xlibint.h>

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Xlib's hooks take no client data; there is one viewer window. Both go when
// the viewer releases them, before the display is closed.
vtkWeakPointer<vtkRenderWindow> gWindow;
vtkWeakPointer<vtkRenderWindowInteractor> gInteractor;
WireToEvent gConvert = nullptr;

int IgnoreXError(Display* /*display*/, XErrorEvent* /*event*/)
{
  return 0;
}

// Runs as Xlib reads each DestroyNotify, before the toolkit gets it.
Bool NoteDestroyed(Display* display, XEvent* event, xEvent* wire)
{
  const Bool queued = gConvert(display, event, wire);
  if (gWindow == nullptr || gInteractor == nullptr) {
    return queued;
  }
  const auto window = reinterpret_cast<Window>(gWindow->GetGenericWindowId());
  if (event->type == DestroyNotify && window != 0 && event->xdestroywindow.window == window) {
    XSetErrorHandler(IgnoreXError);
    // The loop looks at Done after each event; TerminateApp would send an
    // event to the lost window.
    gInteractor->SetDone(true);
  }
  return queued;
}

} // namespace

void EndLoopWhenDestroyed(Display* display,
                          vtkRenderWindow* window,
                          vtkRenderWindowInteractor* interactor)
{
  gWindow = window;
  gInteractor = interactor;
  gConvert = XESetWireToEvent(display, DestroyNotify, NoteDestroyed);
}
