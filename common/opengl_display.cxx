#include "common/opengl_display.h"
#include "common/available_memory.h"
#include "common/quoted.h"
#include "common/server_watch.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Cause = DrawingProblem::Cause;
using GlVersion = std::array<int, 2>;

// A busy X server may refuse a connection now and then, and one that is
// starting refuses until it listens, so a refusal is tried again a few times.
constexpr int kConnectAttempts = 5;
constexpr std::chrono::milliseconds kConnectPause{ 100 };
// The longest excerpt of the server's or the driver's words in a problem, and
// the most of them kept.
constexpr std::size_t kExcerptLimit = 300;
constexpr std::size_t kWordsKept = std::size_t{ 64 } << 10;
// The address space that the toolkit and Mesa's llvmpipe take for drawing,
// beyond the program's own before it draws: the driver and LLVM loaded, the
// shaders compiled, the window's framebuffers. Measured for the viewer's
// window, with room to spare.
constexpr std::uint64_t kDrawingAddressSpace = std::uint64_t{ 400 } << 20;

// The toolkit asks GLX_ARB_create_context for at least this version...
constexpr int kContextMajor = 3;
constexpr int kContextMinor = 2;
// ...and, where that fails, falls back to a legacy context (glXCreateContext),
// which it accepts from this version on.
constexpr GlVersion kOldestLegacyContext = { 3, 1 };

// The probe's exit statuses besides 0 (the toolkit can draw) and those of a
// driver that ends the process itself.
constexpr int kCannotConnect = 64; // Xlib's words, if any, are the server's reason
constexpr int kLacking = 65;       // the last line says what the display lacks
constexpr int kPictureTooLarge = 66;

std::string DisplayName()
{
  return "X display " + PlainOrQuoted(XDisplayName(nullptr));
}

// Lines of another program's words as one excerpt: "first; second", quoted.
std::string Excerpt(const std::string& text)
{
  std::string joined;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
      line.pop_back();
    }
    if (!line.empty()) {
      joined += (joined.empty() ? "" : "; ") + line;
    }
    start = end + 1;
  }
  return Quoted(joined, kExcerptLimit);
}

// A failed GLX request comes back as an X error, and the default handler ends
// the program; in the probe, errors are only noted.
bool xErrorSeen = false;

int NoteXError(Display* /*display*/, XErrorEvent* /*event*/)
{
  xErrorSeen = true;
  return 0;
}

// Whether a request made since the last call failed.
bool RequestFailed(Display* display)
{
  XSync(display, False);
  return std::exchange(xErrorSeen, false);
}

// Says, on a line of its own after whatever the driver wrote, what the
// display lacks, and ends the probe.
[[noreturn]] void Lacking(const std::string& what)
{
  const std::string line = "\n" + what + "\n";
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // The parent reads the status alone then.
  }
  _exit(kLacking);
}

// The first framebuffer config of the kind the toolkit's window asks for: a
// window drawable, RGBA, at least one bit of red, green, blue, alpha and
// depth; double-buffered if the display has one, else any.
GLXFBConfig ChooseFramebufferConfig(Display* display)
{
  for (const bool doubleBuffered : { true, false }) {
    std::vector<int> attributes = { GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                    GLX_RENDER_TYPE,   GLX_RGBA_BIT,
                                    GLX_RED_SIZE,      1,
                                    GLX_GREEN_SIZE,    1,
                                    GLX_BLUE_SIZE,     1,
                                    GLX_DEPTH_SIZE,    1,
                                    GLX_ALPHA_SIZE,    1 };
    if (doubleBuffered) {
      attributes.insert(attributes.end(), { GLX_DOUBLEBUFFER, True });
    }
    attributes.push_back(None);
    int count = 0;
    GLXFBConfig* configs =
      glXChooseFBConfig(display, DefaultScreen(display), attributes.data(), &count);
    if (configs != nullptr && count > 0) {
      return configs[0];
    }
  }
  return nullptr;
}

// A context through GLX_ARB_create_context of the version the toolkit asks
// for; null where the display lacks the extension or refuses the version. One
// that comes with an X error is refused too: the toolkit takes the error as a
// failure and falls back to a legacy context.
GLXContext NewContext(Display* display, GLXFBConfig config)
{
  const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  const int attributes[] = {
    GLX_CONTEXT_MAJOR_VERSION_ARB, kContextMajor, GLX_CONTEXT_MINOR_VERSION_ARB, kContextMinor, None
  };
  GLXContext context =
    create != nullptr ? create(display, config, nullptr, True, attributes) : nullptr;
  return RequestFailed(display) ? nullptr : context;
}

// A 1 x 1 window that is never mapped, for the context to draw in.
Window HiddenWindow(Display* display, XVisualInfo* visual)
{
  const Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  return XCreateWindow(display,
                       root,
                       0,
                       0,
                       1,
                       1,
                       0,
                       visual->depth,
                       InputOutput,
                       visual->visual,
                       CWColormap | CWBorderPixel,
                       &attributes);
}

// "3.0 Mesa 22.3.6" gives 3.0.
std::optional<GlVersion> GlVersionOf(const GLubyte* version)
{
  if (version == nullptr) {
    return std::nullopt;
  }
  const char* text = reinterpret_cast<const char*>(version);
  const char* end = text + std::strlen(text);
  GlVersion parsed{};
  const auto major = std::from_chars(text, end, parsed[0]);
  if (major.ec != std::errc() || major.ptr == end || *major.ptr != '.' ||
      std::from_chars(major.ptr + 1, end, parsed[1]).ec != std::errc()) {
    return std::nullopt;
  }
  return parsed;
}

// Whether the current context can hold the picture's colour buffer, as the
// toolkit's off-screen window makes it. GL_MAX_RENDERBUFFER_SIZE and
// GL_MAX_VIEWPORT_DIMS bound each side; a driver may refuse less (llvmpipe:
// any one buffer of 2 GiB or more), which it says when asked for the buffer.
bool HoldsColourBuffer(const Picture& picture)
{
  std::array<GLint, 2> viewport{};
  GLint renderbuffer = 0;
  GLint texture = 0;
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport.data());
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  if (glGetError() != GL_NO_ERROR ||
      picture.width > std::min({ viewport[0], renderbuffer, texture }) ||
      picture.height > std::min({ viewport[1], renderbuffer, texture })) {
    return false;
  }
  // The toolkit asks for its samples and takes at most what the driver has.
  const int samples = std::min(picture.samples, static_cast<int>(maxSamples));
  GLuint buffer = 0;
  glGenTextures(1, &buffer);
  if (samples > 1) {
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, buffer);
    glTexImage2DMultisample(
      GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, picture.width, picture.height, GL_TRUE);
  } else {
    glBindTexture(GL_TEXTURE_2D, buffer);
    glTexImage2D(GL_TEXTURE_2D,
                 0,
                 GL_RGBA8,
                 picture.width,
                 picture.height,
                 0,
                 GL_RGBA,
                 GL_UNSIGNED_BYTE,
                 nullptr);
  }
  return glGetError() == GL_NO_ERROR;
}

// The probe, in the child: each step that the toolkit takes, in its order.
// The process ends here; nothing is freed.
[[noreturn]] void Probe(const std::optional<Picture>& picture) noexcept
{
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
  GLXFBConfig config = ChooseFramebufferConfig(display);
  XVisualInfo* visual = config != nullptr ? glXGetVisualFromFBConfig(display, config) : nullptr;
  if (visual == nullptr) {
    Lacking("offers no OpenGL framebuffer with RGBA colour and depth");
  }
  XSetErrorHandler(NoteXError);
  GLXContext context = NewContext(display, config);
  const bool legacy = context == nullptr;
  if (legacy) {
    context = glXCreateContext(display, visual, nullptr, True);
  }
  if (RequestFailed(display) || context == nullptr ||
      !glXMakeCurrent(display, HiddenWindow(display, visual), context) || RequestFailed(display)) {
    Lacking("gives no usable OpenGL context");
  }
  if (legacy) {
    const auto version = GlVersionOf(glGetString(GL_VERSION));
    if (!version) {
      Lacking("gives no usable OpenGL context");
    }
    if (*version < kOldestLegacyContext) {
      Lacking("gives OpenGL " + std::to_string((*version)[0]) + "." +
              std::to_string((*version)[1]) + " only");
    }
  }
  // One pixel drawn and read back, as a frame is.
  std::array<GLubyte, 4> pixel{};
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  if (glGetError() != GL_NO_ERROR) {
    Lacking("gives no usable OpenGL context");
  }
  _exit(picture && !HoldsColourBuffer(*picture) ? kPictureTooLarge : 0);
}

// How many threads can run beside this one now, up to wanted: each started
// thread waits until all have been tried.
unsigned ThreadsThatStart(unsigned wanted)
{
  std::mutex mutex;
  std::condition_variable tried;
  bool done = false;
  std::vector<std::thread> threads;
  threads.reserve(wanted);
  try {
    while (threads.size() < wanted) {
      threads.emplace_back([&] {
        std::unique_lock<std::mutex> lock(mutex);
        tried.wait(lock, [&] { return done; });
      });
    }
  } catch (const std::system_error&) {
    // Refused: the limit is reached.
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  tried.notify_all();
  for (std::thread& thread : threads) {
    thread.join();
  }
  return static_cast<unsigned>(threads.size());
}

// Mesa's llvmpipe starts a drawing thread a processor, and where the system
// refuses one (a process limit, a container's pids limit) it waits for it
// forever. Where not all of them could start, it starts none and draws on the
// calling thread: the threads it needs besides, and those of other processes
// under the same limit, would take any number left. So it does too under a
// limit on address space, where each thread's stack and memory arena (some
// 70 MiB of it) would leave the driver too little for what it does not check
// it got. A number the user set stays. Set before the probe, it holds for the
// probe and for the toolkit.
void FitDriverThreads()
{
  if (std::getenv("LP_NUM_THREADS") != nullptr) {
    return;
  }
  const unsigned wanted = std::thread::hardware_concurrency();
  if (AddressSpaceLimit() || ThreadsThatStart(wanted) < wanted) {
    setenv("LP_NUM_THREADS", "0", 0);
  }
}

std::string CannotDrawFor(const std::string& why)
{
  return "not enough memory to draw: " + why;
}

// Where a limit on address space leaves less than drawing takes.
std::optional<DrawingProblem> MemoryShortage(const std::optional<Picture>& picture)
{
  const auto left = AddressSpaceLeft();
  const std::uint64_t needed = kDrawingAddressSpace + (picture ? picture->bytes : 0);
  if (!left || *left >= needed) {
    return std::nullopt;
  }
  const std::uint64_t limit = AddressSpaceLimit().value_or(0);
  return DrawingProblem{ Cause::kMemory,
                         CannotDrawFor("it needs about " + GiB(limit - *left + needed) +
                                       " of address space and ulimit -v allows " + GiB(limit)) };
}

// Reads fd to its end or until deadline, keeping the last kWordsKept bytes
// or more; whether the end came.
bool ReadToEnd(int fd, Clock::time_point deadline, std::string& text)
{
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd reader{ fd, POLLIN, 0 };
    const int ready = poll(&reader, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return false;
    }
    std::array<char, 4096> chunk{};
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return true;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
    if (text.size() > 2 * kWordsKept) {
      text.erase(0, text.size() - kWordsKept);
    }
  }
}

struct ProbeEnd
{
  bool ended = false; // within the time limit
  int status = 0;     // as waitpid gives it
  std::string words;  // what it wrote on standard error
};

// Runs the probe in a child whose standard error comes back through a pipe; a
// child that is not done by deadline is killed.
ProbeEnd RunProbe(const std::optional<Picture>& picture, Clock::time_point deadline)
{
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot probe the X display");
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDERR_FILENO);
    Probe(picture);
  }
  const int forkError = errno;
  close(ends[1]);
  ProbeEnd end;
  end.ended = child > 0 && ReadToEnd(ends[0], deadline, end.words);
  close(ends[0]);
  if (child < 0) {
    throw std::system_error(forkError, std::generic_category(), "cannot probe the X display");
  }
  if (!end.ended) {
    kill(child, SIGKILL);
  }
  while (waitpid(child, &end.status, 0) < 0 && errno == EINTR) {
  }
  return end;
}

// The problem that a probe's end shows, for one that ended and did not
// connect.
DrawingProblem ProblemOf(const ProbeEnd& end)
{
  const bool exited = WIFEXITED(end.status);
  if (exited && WEXITSTATUS(end.status) == kPictureTooLarge) {
    return { Cause::kPictureSize, kNoFramebufferThatLarge };
  }
  if (!(exited && WEXITSTATUS(end.status) == kLacking) && AddressSpaceLimit()) {
    return { Cause::kMemory,
             CannotDrawFor("the OpenGL driver failed within the " + GiB(*AddressSpaceLimit()) +
                           " of address space that ulimit -v allows") };
  }
  std::string words = end.words;
  std::string lacks;
  if (exited && WEXITSTATUS(end.status) == kLacking) {
    const std::size_t last = words.rfind('\n', words.size() - 2);
    lacks = words.substr(last + 1, words.size() - last - 2);
    words.erase(last + 1);
  } else {
    lacks = "gives no usable OpenGL context: its driver " +
            (exited ? "gave up (status " + std::to_string(WEXITSTATUS(end.status)) + ")"
                    : "crashed (" + std::string(strsignal(WTERMSIG(end.status))) + ")");
  }
  std::string reason = DisplayName() + " " + lacks;
  if (words.find_first_not_of(" \r\n") != std::string::npos) {
    reason += " (the driver says " + Excerpt(words) + ")";
  }
  return { Cause::kDisplay, reason };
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

std::optional<DrawingProblem> ProbeOpenGlDrawing(const std::optional<Picture>& picture)
{
  if (std::string(XDisplayName(nullptr)).empty()) {
    return DrawingProblem{ Cause::kDisplay, "DISPLAY is not set, so there is no X display" };
  }
  if (auto shortage = MemoryShortage(picture)) {
    return shortage;
  }
  FitDriverThreads();
  const auto deadline = Clock::now() + kServerAnswerLimit;
  for (int attempt = 1;; ++attempt) {
    const ProbeEnd end = RunProbe(picture, deadline);
    if (!end.ended) {
      return SilentDisplay();
    }
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) {
      return std::nullopt;
    }
    if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != kCannotConnect) {
      return ProblemOf(end);
    }
    // A refusal with a reason (the server's words) is final.
    if (!end.words.empty()) {
      return DrawingProblem{ Cause::kDisplay,
                             DisplayName() + " refused the connection: " + Excerpt(end.words) };
    }
    if (attempt == kConnectAttempts) {
      return DrawingProblem{ Cause::kDisplay, "cannot connect to " + DisplayName() };
    }
    std::this_thread::sleep_for(kConnectPause);
  }
}

DisplayConnection ConnectDisplay()
{
  DisplayConnection display(XOpenDisplay(nullptr));
  if (!display) {
    throw std::runtime_error("cannot connect to " + DisplayName());
  }
  return display;
}
