#include "common/opengl_display.h"
#include "common/available_memory.h"
#include "common/drawing_memory.h"
#include "common/driver_threads.h"
#include "common/guarded_main.h"
#include "common/quoted.h"
#include "common/server_watch.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Cause = DrawingProblem::Cause;

// A busy X server may refuse a connection now and then, and one that is
// starting refuses until it listens, so a refusal is tried again a few times.
constexpr int kConnectAttempts = 5;
constexpr std::chrono::milliseconds kConnectPause{ 100 };
// The longest excerpt of the server's or the driver's words in a problem.
constexpr std::size_t kExcerptLimit = 300;
// The toolkit asks GLX_ARB_create_context for at least this version, and
// where that fails takes a legacy context (glXCreateContext) from 3.1 on.
constexpr int kContextMajor = 3;
constexpr int kContextMinor = 2;
constexpr std::pair<int, int> kOldestOpenGl{ 3, 1 };
// The probe's exit statuses besides 0 (the toolkit can draw) and those of a
// driver that ends the process itself.
constexpr int kCannotConnect = 64; // Xlib's words, if any, are the server's reason
constexpr int kLacking = 65;       // the last line says what the display lacks
constexpr int kPictureTooLarge = 66;
constexpr const char* kNoContext = "gives no usable OpenGL context";
// The probe, whose driver starts its threads, and the watch run beside this
// process.
constexpr unsigned kProcessesBeside = 2;

std::string DisplayName()
{
  return "X display " + PlainOrQuoted(XDisplayName(nullptr));
}

// Lines of another program's words as one excerpt: "first; second", quoted.
std::string Excerpt(const std::string& text)
{
  std::string joined;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of(" \r") + 1);
    joined += line.empty() ? "" : (joined.empty() ? "" : "; ") + line;
  }
  return Quoted(joined, kExcerptLimit);
}

// A failed GLX request comes back as an X error, which the default handler
// makes fatal; the probe notes it instead.
bool gXErrorSeen = false;

bool RequestFailed(Display* display)
{
  XSync(display, False);
  return std::exchange(gXErrorSeen, false);
}

// Says what the display lacks, on a line of its own after whatever the driver
// wrote, and ends the probe.
[[noreturn]] void Lacking(const std::string& what)
{
  const std::string line = "\n" + what + "\n";
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // The status alone reaches the parent then.
  }
  _exit(kLacking);
}

// The context that the toolkit makes: through GLX_ARB_create_context, where
// that gives one without an X error (the toolkit takes an error for a
// failure), else a legacy one.
GLXContext MakeContext(Display* display, GLXFBConfig config, XVisualInfo* visual)
{
  const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  const int version[] = {
    GLX_CONTEXT_MAJOR_VERSION_ARB, kContextMajor, GLX_CONTEXT_MINOR_VERSION_ARB, kContextMinor, None
  };
  GLXContext context =
    create != nullptr ? create(display, config, nullptr, True, version) : nullptr;
  if (RequestFailed(display) || context == nullptr) {
    context = glXCreateContext(display, visual, nullptr, True);
  }
  return RequestFailed(display) ? nullptr : context;
}

// A 1 x 1 window that is never mapped, for the context to draw in.
Window HiddenWindow(Display* display, XVisualInfo* visual)
{
  const Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes set{};
  set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  const unsigned long mask = CWColormap | CWBorderPixel;
  Visual* kind = visual->visual;
  return XCreateWindow(display, root, 0, 0, 1, 1, 0, visual->depth, InputOutput, kind, mask, &set);
}

// Whether the current context holds the picture's colour buffer as the
// toolkit's off-screen window makes it, multisampled as far as the driver
// goes: within the driver's largest viewport, renderbuffer and texture, and
// accepted as a texture (llvmpipe refuses any one buffer of 2 GiB or more,
// without taking its memory).
bool HoldsColourBuffer(const Picture& picture)
{
  std::array<GLint, 2> viewport{};
  std::array<GLint, 3> largest{};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport.data());
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest[0]);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest[1]);
  glGetIntegerv(GL_MAX_SAMPLES, &largest[2]);
  const GLint side = std::min(largest[0], largest[1]);
  if (picture.width > std::min(viewport[0], side) || picture.height > std::min(viewport[1], side)) {
    return false;
  }
  const int samples = std::min(picture.samples, largest[2]);
  const GLenum target = samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  GLuint buffer = 0;
  glGenTextures(1, &buffer);
  glBindTexture(target, buffer);
  if (samples > 1) {
    glTexImage2DMultisample(target, samples, GL_RGBA8, picture.width, picture.height, GL_TRUE);
  } else {
    glTexImage2D(
      target, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  return glGetError() == GL_NO_ERROR;
}

// The probe, in the child: the toolkit's steps in its order, up to one pixel
// drawn and read back, under an alarm. A hang, in the server or in the
// driver, ends the child as a crash does; a crash is told, not dumped. The
// child ends with the program, and here; nothing is freed.
[[noreturn]] void Probe(const std::optional<Picture>& picture) noexcept
{
  const rlimit noCore{ 0, 0 };
  setrlimit(RLIMIT_CORE, &noCore);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  EndAfterAnswerLimit();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    _exit(kCannotConnect);
  }
  // Xlib takes a screen number such as the -1 of ":0.-1" as it is.
  const int screen = DefaultScreen(display);
  if (screen < 0 || screen >= ScreenCount(display)) {
    Lacking("has no screen " + std::to_string(screen));
  }
  if (!glXQueryExtension(display, nullptr, nullptr)) {
    Lacking("has no GLX extension, so no OpenGL");
  }
  // The first config of the kind the toolkit's window asks for: some red,
  // green, blue, alpha and depth, and by default RGBA and a window drawable.
  const int attributes[] = { GLX_RED_SIZE,   1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
                             GLX_ALPHA_SIZE, 1, GLX_DEPTH_SIZE, 1, None };
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
  XVisualInfo* visual = count > 0 ? glXGetVisualFromFBConfig(display, configs[0]) : nullptr;
  if (visual == nullptr) {
    Lacking("offers no OpenGL framebuffer with RGBA colour and depth");
  }
  XSetErrorHandler([](Display* /*display*/, XErrorEvent* /*event*/) {
    gXErrorSeen = true;
    return 0;
  });
  GLXContext context = MakeContext(display, configs[0], visual);
  if (context == nullptr || !glXMakeCurrent(display, HiddenWindow(display, visual), context) ||
      RequestFailed(display)) {
    Lacking(kNoContext);
  }
  std::pair<int, int> version{};
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (text == nullptr || std::sscanf(text, "%d.%d", &version.first, &version.second) != 2) {
    Lacking(kNoContext);
  }
  if (version < kOldestOpenGl) {
    Lacking("gives OpenGL " + std::to_string(version.first) + "." + std::to_string(version.second) +
            " only");
  }
  std::array<GLubyte, 4> pixel{};
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  if (glGetError() != GL_NO_ERROR) {
    Lacking(kNoContext);
  }
  _exit(picture && !HoldsColourBuffer(*picture) ? kPictureTooLarge : 0);
}

// Connects this process, and loads the driver for the connection. What Xlib
// and the driver say is the probe's to tell, so standard error is closed to
// them meanwhile.
DisplayConnection ConnectQuietly()
{
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null, STDERR_FILENO);
  close(null);
  DisplayConnection display(XOpenDisplay(nullptr));
  const int screen = display ? DefaultScreen(display.get()) : -1;
  if (screen >= 0 && screen < ScreenCount(display.get()) &&
      glXQueryExtension(display.get(), nullptr, nullptr)) {
    int count = 0;
    XFree(glXGetFBConfigs(display.get(), screen, &count));
  }
  dup2(saved, STDERR_FILENO);
  close(saved);
  return display;
}

struct ProbeEnd
{
  int status = 0;    // as waitpid gives it
  std::string words; // what the child wrote on standard output and error
};

// Runs the probe in a child whose standard output and error come back through
// a pipe (the program's own stay its own), and meanwhile connects this
// process where it is not yet connected: the toolkit's context then comes as
// much sooner.
ProbeEnd RunProbe(const std::optional<Picture>& picture, DisplayConnection& connection)
{
  std::array<int, 2> pipeEnds{};
  const pid_t child = pipe2(pipeEnds.data(), O_CLOEXEC) == 0 ? fork() : -1;
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    Probe(picture);
  }
  const int failure = errno;
  rlimit processes{};
  if (child < 0 && failure == EAGAIN && getrlimit(RLIMIT_NPROC, &processes) == 0 &&
      processes.rlim_cur != RLIM_INFINITY) {
    throw std::runtime_error("cannot probe the X display: the process limit (ulimit -u) of " +
                             std::to_string(processes.rlim_cur) + " is reached");
  }
  if (child < 0) {
    throw std::system_error(failure, std::generic_category(), "cannot probe the X display");
  }
  close(pipeEnds[1]);
  if (!connection) {
    connection = ConnectQuietly();
  }
  ProbeEnd end;
  std::array<char, 4096> chunk{};
  for (ssize_t got = 0; (got = read(pipeEnds[0], chunk.data(), chunk.size())) != 0;) {
    if (got > 0) {
      end.words.append(chunk.data(), static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  while (waitpid(child, &end.status, 0) < 0 && errno == EINTR) {
  }
  return end;
}

// What the end of a probe says; nothing where the toolkit can draw.
std::optional<DrawingProblem> ProblemOf(ProbeEnd end)
{
  const int status = WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
  const auto limit = AddressSpaceLimit();
  if (status == 0) {
    return std::nullopt;
  }
  if (WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGALRM) {
    return SilentDisplay();
  }
  if (status == kCannotConnect) {
    return DrawingProblem{ Cause::kDisplay,
                           end.words.empty()
                             ? "cannot connect to " + DisplayName()
                             : DisplayName() + " refused the connection: " + Excerpt(end.words) };
  }
  if (status == kPictureTooLarge) {
    return DrawingProblem{ Cause::kPictureSize, kNoFramebufferThatLarge };
  }
  // Under a limit on address space, a driver that ends the probe has run out.
  if (status != kLacking && limit) {
    return DrawingFailedWithin(*limit);
  }
  std::string lacks = std::string(kNoContext) + ": its driver " +
                      (status < 0 ? "crashed (" + std::string(strsignal(WTERMSIG(end.status))) + ")"
                                  : "gave up (status " + std::to_string(status) + ")");
  if (status == kLacking && end.words.size() >= 2) {
    const std::size_t last = end.words.rfind('\n', end.words.size() - 2);
    lacks = end.words.substr(last + 1, end.words.size() - last - 2);
    end.words.erase(last + 1);
  }
  std::string reason = DisplayName() + " " + lacks;
  if (end.words.find_first_not_of(" \r\n") != std::string::npos) {
    reason += " (the driver says " + Excerpt(end.words) + ")";
  }
  return DrawingProblem{ Cause::kDisplay, reason };
}

} // namespace

std::string NeededOpenGl()
{
  return "OpenGL " + std::to_string(kContextMajor) + "." + std::to_string(kContextMinor);
}

DrawingProblem SilentDisplay()
{
  return { Cause::kDisplay, DisplayName() + " does not answer" };
}

OpenGlDisplay::OpenGlDisplay(const std::optional<Picture>& picture, std::string silence)
{
  if (std::string(XDisplayName(nullptr)).empty()) {
    problem_ = DrawingProblem{ Cause::kDisplay, "DISPLAY is not set, so there is no X display" };
    return;
  }
  problem_ = MemoryShortage(picture);
  if (problem_) {
    return;
  }
  EndWhenServerLost(FailureLine("the connection to " + DisplayName() +
                                " is lost: its server ended, or another client closed it"));
  FitDriverThreads(kProcessesBeside);
  watch_ = std::make_unique<ServerWatch>(std::move(silence));
  ProbeEnd end = RunProbe(picture, connection_);
  // A refusal without a reason (the server's words) may come from a server
  // that is starting.
  for (int attempt = 1; attempt < kConnectAttempts && WIFEXITED(end.status) &&
                        WEXITSTATUS(end.status) == kCannotConnect && end.words.empty();
       ++attempt) {
    std::this_thread::sleep_for(kConnectPause);
    end = RunProbe(picture, connection_);
  }
  problem_ = ProblemOf(end);
  if (!problem_ && !connection_) {
    problem_ = DrawingProblem{ Cause::kDisplay, "cannot connect to " + DisplayName() };
  }
  if (problem_) {
    connection_.reset();
    watch_.reset();
  }
}
