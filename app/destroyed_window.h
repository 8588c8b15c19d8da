// The viewer's window destroyed by another client (xdotool windowclose, a
// window manager's kill): the toolkit does not watch for that, and its event
// loop would wait for events from a window that is gone.
#ifndef PAGEHIT_APP_DESTROYED_WINDOW_H
#define PAGEHIT_APP_DESTROYED_WINDOW_H

#include <X11/Xlib.h>

class vtkRenderWindow;
class vtkRenderWindowInteractor;

// Ends the interactor's event loop once window, drawn through display, is
// destroyed. From then on the X errors raised by the toolkit's requests for
// the lost window are ignored, so that the window is released as usual.
void EndLoopWhenDestroyed(Display* display,
                          vtkRenderWindow* window,
                          vtkRenderWindowInteractor* interactor);

#endif
