// The viewer's window destroyed by another client (xdotool windowclose, a
// window manager's kill): the toolkit does not watch for that. Its event loop
// would wait for events from a window that is gone, or it would draw into it
// (Mesa's software driver reads the size of a lost window as garbage and
// crashes) and wait for it to be resized.
#ifndef PAGEHIT_APP_DESTROYED_WINDOW_H
#define PAGEHIT_APP_DESTROYED_WINDOW_H

#include <X11/Xlib.h>

class vtkRenderWindow;
class vtkRenderWindowInteractor;

// Ends the viewer with status 0, as the end of its event loop does, once
// window, drawn through display, is destroyed while the loop has not ended:
// at once, at whatever point Xlib reads the news, even in the first frame,
// since nothing of the toolkit may touch the lost window again. Standard
// output is flushed first.
void EndWhenWindowDestroyed(Display* display,
                            vtkRenderWindow* window,
                            vtkRenderWindowInteractor* interactor);

#endif
