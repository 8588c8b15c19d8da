// The X display that the toolkit's OpenGL window is drawn through, opened and
// checked before the toolkit gets it. Where the display is missing, or lacks
// GLX, a framebuffer or a new enough OpenGL, the toolkit crashes or aborts
// with log lines of its own; checked first, the reason is one line of ours.
#ifndef PAGEHIT_COMMON_OPENGL_DISPLAY_H
#define PAGEHIT_COMMON_OPENGL_DISPLAY_H

#include <X11/Xlib.h>

#include <memory>
#include <string>

struct DisplayCloser
{
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// Connects to the X display that DISPLAY names (a refused connection is tried
// again a few times) and makes sure that it offers what the toolkit's OpenGL
// window needs: GLX, a framebuffer config like the one the toolkit asks for,
// and an OpenGL context of version 3.2 or later. Nothing is shown on the
// display. On failure returns null and sets problem to what is missing, naming
// the display, such as "X display :56 has no GLX extension".
DisplayConnection ConnectOpenGlDisplay(std::string& problem);

#endif
