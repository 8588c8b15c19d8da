// The X display that the toolkit's OpenGL window is drawn through, opened and
// checked before the toolkit gets it. Where the display is missing, silent,
// or lacks GLX, a framebuffer or a new enough OpenGL, the toolkit hangs,
// crashes or aborts with log lines of its own; checked first, the reason is
// one line of ours.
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

// The OpenGL that the toolkit's window needs, as messages name it: "OpenGL 3.2".
std::string NeededOpenGl();

// Connects to the X display that DISPLAY names and makes sure that it offers
// what the toolkit's OpenGL window needs: GLX, a framebuffer config like the
// one the toolkit asks for, and an OpenGL context of NeededOpenGl() or later.
// Nothing is shown on the display. A connection that is refused is tried again
// a few times, as a server that is starting refuses; one that the server turns
// away with a reason (no authorisation) is not. A server that does not answer
// within a few seconds counts as failed. The driver's messages on standard
// error are kept off it, and become part of the problem where the check fails.
// On failure returns null and sets problem to what is missing, naming the
// display, such as "X display :56 has no GLX extension, so no OpenGL".
DisplayConnection ConnectOpenGlDisplay(std::string& problem);

// Whether the display's OpenGL driver, checked by ConnectOpenGlDisplay, can
// hold a width x height framebuffer of samples samples a pixel (0: not
// multisampled), as the toolkit's off-screen window makes: within the driver's
// largest viewport, renderbuffer and texture, and accepted by the driver as a
// colour buffer. A size the driver refuses costs no memory; one it accepts is
// freed again before this returns.
bool DrawsFramebuffer(Display* display, int width, int height, int samples);

#endif
