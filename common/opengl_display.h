// The X display that the toolkit's OpenGL window is drawn through, tried
// before the toolkit gets it. Where the display is missing, silent, or lacks
// GLX, a framebuffer or a new enough OpenGL, or where too little memory is
// left for the driver, the toolkit hangs, crashes or aborts with log lines of
// its own; probed first, in a process of its own, the reason is one line of
// ours.
#ifndef PAGEHIT_COMMON_OPENGL_DISPLAY_H
#define PAGEHIT_COMMON_OPENGL_DISPLAY_H

#include "common/server_watch.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct DisplayCloser
{
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// The OpenGL that the toolkit's window needs, as messages name it: "OpenGL 3.2".
std::string NeededOpenGl();

// A picture that the toolkit is to draw off screen: its framebuffer, of
// samples samples a pixel (0: not multisampled), and the memory it takes at
// its peak besides what the toolkit and the driver take for any drawing.
struct Picture
{
  int width = 0;
  int height = 0;
  int samples = 0;
  std::uint64_t bytes = 0;
};

// Why the toolkit cannot draw. The cause says what a message offers as the
// way out: another display, more memory, or a smaller picture (the reason is
// then why the picture cannot be drawn).
struct DrawingProblem
{
  enum class Cause
  {
    kDisplay,
    kMemory,
    kPictureSize,
  };
  Cause cause;
  // Such as "X display :56 has no GLX extension, so no OpenGL".
  std::string reason;
};

// The reason given for a picture larger than the driver's framebuffers.
inline constexpr const char* kNoFramebufferThatLarge =
  "the OpenGL driver has no framebuffer that large";

// The problem of a server that does not answer: "X display :0 does not answer".
DrawingProblem SilentDisplay();

// The X display that DISPLAY names, opened for the toolkit where it can draw
// there, and the picture where one is given; its server watched meanwhile
// (ServerWatch).
class OpenGlDisplay
{
public:
  // First the memory: the address space that a limit (ulimit -v) leaves
  // against what drawing takes, and the picture's memory against the
  // system's. Then the probe, in a child process and within
  // kServerAnswerLimit: connect, make the OpenGL context that the toolkit
  // asks for (NeededOpenGl() or later), draw one pixel, and hold the
  // picture's framebuffer. Nothing is shown. A server that does not answer, a
  // driver that hangs, aborts or crashes, ends the child, never this process.
  // A refused connection is tried again a few times, as a server that is
  // starting refuses; one that the server turns away with a reason (no
  // authorisation) is not. Xlib's and the driver's words become part of the
  // problem where the probe fails. Meanwhile this process starts the watch,
  // which writes silence where the server stops answering, and connects,
  // loading the driver as the toolkit's first call into GLX would: the
  // toolkit's context then comes as much sooner.
  OpenGlDisplay(const std::optional<Picture>& picture, std::string silence);

  // The connection, for the toolkit; null where it cannot draw.
  Display* Get() const { return connection_.get(); }
  // Why not.
  const std::optional<DrawingProblem>& Problem() const { return problem_; }
  // From now on, the program waits for the server however long it takes.
  void StopWatching() { watch_.reset(); }

private:
  // Declared first, it ends last: closing the connection waits on the server.
  std::unique_ptr<ServerWatch> watch_;
  DisplayConnection connection_;
  std::optional<DrawingProblem> problem_;
};

#endif
