#include "app/destroyed_window.h"

#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkWeakPointer.h>

// For XESetWireToEvent, Xlib's hook on the events it reads.
#include <X11/Xlibint.h>

#include <iostream>

#include <unistd.h>

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Xlib's hooks take no client data; there is one viewer window. Both go when
// the viewer releases them, before the display is closed.
vtkWeakPointer<vtkRenderWindow> gWindow;
vtkWeakPointer<vtkRenderWindowInteractor> gInteractor;
WireToEvent gConvert = nullptr;

// Runs as Xlib reads each DestroyNotify, before the toolkit gets it: in the
// event loop, or inside a request of the toolkit's whose answer comes after
// the news (X keeps the order), such as the driver's asking for the window's
// size.
Bool NoteDestroyed(Display* display, XEvent* event, xEvent* wire)
{
  const Bool queued = gConvert(display, event, wire);
  if (gWindow == nullptr || gInteractor == nullptr || gInteractor->GetDone()) {
    return queued;
  }
  const auto window = reinterpret_cast<Window>(gWindow->GetGenericWindowId());
  if (event->type == DestroyNotify && window != 0 && event->xdestroywindow.window == window) {
    std::cout.flush();
    _exit(0);
  }
  return queued;
}

} // namespace

void EndWhenWindowDestroyed(Display* display,
                            vtkRenderWindow* window,
                            vtkRenderWindowInteractor* interactor)
{
  gWindow = window;
  gInteractor = interactor;
  gConvert = XESetWireToEvent(display, DestroyNotify, NoteDestroyed);
}
