#include "common/opengl_display.h"
#include "common/available_memory.h"
#include "common/quoted.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A busy X server may refuse a connection now and then, and one that is
// starting refuses until it listens, so a refusal is tried again a few times
// before it counts.
constexpr int kConnectAttempts = 5;
constexpr std::chrono::milliseconds kConnectPause{ 100 };
// A server that is stopped, or a tunnel whose far end is gone, accepts the
// connection and never answers; Xlib would wait for it forever.
constexpr std::chrono::seconds kAnswerLimit{ 5 };
// The longest excerpt of the server's or the driver's words in a problem.
constexpr std::size_t kExcerptLimit = 300;

using GlVersion = std::array<int, 2>;

// The toolkit asks GLX_ARB_create_context for at least this version...
constexpr int kContextMajor = 3;
constexpr int kContextMinor = 2;
// ...and, where that fails, falls back to a legacy context (glXCreateContext),
// which it accepts from this version on.
constexpr GlVersion kOldestLegacyContext = { 3, 1 };

// What is written to standard error while it lives goes into a memory file
// instead: Xlib's and the driver's messages, which the check turns into its
// one line or drops. Any thread may read what has come so far.
class StandardErrorCapture
{
public:
  StandardErrorCapture()
    : file_(memfd_create("pagehit-display-check", MFD_CLOEXEC)),
      saved_(file_ >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1)
  {
    if (saved_ >= 0) {
      dup2(file_, STDERR_FILENO);
    }
  }
  ~StandardErrorCapture()
  {
    Stop();
    if (file_ >= 0) {
      close(file_);
    }
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Gives standard error back.
  void Stop()
  {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }

  std::string Text() const
  {
    std::string text;
    std::array<char, 4096> chunk{};
    for (off_t at = 0; file_ >= 0;) {
      const ssize_t n = pread(file_, chunk.data(), chunk.size(), at);
      if (n <= 0) {
        break;
      }
      text.append(chunk.data(), static_cast<std::size_t>(n));
      at += n;
    }
    return text;
  }

private:
  int file_;
  int saved_;
};

// Lines of another program's words as one excerpt: "first; second", quoted.
std::string Excerpt(const std::string& text)
{
  std::string joined;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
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
// the program; while the checks run, errors are only noted.
bool xErrorSeen = false;

int NoteXError(Display* /*display*/, XErrorEvent* /*event*/)
{
  xErrorSeen = true;
  return 0;
}

class XErrorTrap
{
public:
  explicit XErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(NoteXError))
  {
    xErrorSeen = false;
  }
  ~XErrorTrap()
  {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Whether a request made since the last call failed.
  bool Failed()
  {
    XSync(display_, False);
    return std::exchange(xErrorSeen, false);
  }

private:
  Display* display_;
  XErrorHandler previous_;
};

struct XFreer
{
  void operator()(void* data) const { XFree(data); }
};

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
    const std::unique_ptr<GLXFBConfig, XFreer> configs(
      glXChooseFBConfig(display, DefaultScreen(display), attributes.data(), &count));
    if (configs && count > 0) {
      return configs.get()[0];
    }
  }
  return nullptr;
}

// A context through GLX_ARB_create_context of the version the toolkit asks
// for; null where the display lacks the extension or refuses the version. A
// context that comes with an X error is refused too: the toolkit takes the
// error as a failure and falls back to a legacy context.
GLXContext CreateNewContext(Display* display, GLXFBConfig config, XErrorTrap& trap)
{
  const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (create == nullptr) {
    return nullptr;
  }
  const int attributes[] = {
    GLX_CONTEXT_MAJOR_VERSION_ARB, kContextMajor, GLX_CONTEXT_MINOR_VERSION_ARB, kContextMinor, None
  };
  GLXContext context = create(display, config, nullptr, True, attributes);
  if (trap.Failed() && context != nullptr) {
    glXDestroyContext(display, context);
    trap.Failed();
    return nullptr;
  }
  return context;
}

// A 1 x 1 window that is never mapped, for a context to be current on.
class HiddenWindow
{
public:
  HiddenWindow(Display* display, XVisualInfo* visual) : display_(display)
  {
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes attributes{};
    colormap_ = XCreateColormap(display, root, visual->visual, AllocNone);
    attributes.colormap = colormap_;
    window_ = XCreateWindow(display,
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
  ~HiddenWindow()
  {
    XDestroyWindow(display_, window_);
    XFreeColormap(display_, colormap_);
  }
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

  Window Get() const { return window_; }

private:
  Display* display_;
  Colormap colormap_;
  Window window_;
};

// context, current on a hidden window for as long as this lives; Current()
// says whether it could be made current.
class CurrentContext
{
public:
  CurrentContext(Display* display, XVisualInfo* visual, GLXContext context, XErrorTrap& trap)
    : display_(display), context_(context), window_(display, visual), trap_(trap)
  {
    current_ = glXMakeCurrent(display, window_.Get(), context) && !trap.Failed();
  }
  ~CurrentContext()
  {
    if (current_) {
      glXMakeCurrent(display_, None, nullptr);
    }
    glXDestroyContext(display_, context_);
    trap_.Failed();
  }
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;

  bool Current() const { return current_; }

private:
  Display* display_;
  GLXContext context_;
  HiddenWindow window_;
  XErrorTrap& trap_;
  bool current_ = false;
};

// "3.0 Mesa 22.3.6" gives 3.0.
std::optional<GlVersion> ParseGlVersion(const char* text)
{
  if (text == nullptr) {
    return std::nullopt;
  }
  const char* end = text + std::strlen(text);
  GlVersion version{};
  const auto major = std::from_chars(text, end, version[0]);
  if (major.ec != std::errc() || major.ptr == end || *major.ptr != '.') {
    return std::nullopt;
  }
  if (std::from_chars(major.ptr + 1, end, version[1]).ec != std::errc()) {
    return std::nullopt;
  }
  return version;
}

// The OpenGL version of a legacy context, read while it is current; nothing
// when no such context can be made or used.
std::optional<GlVersion> LegacyContextVersion(Display* display,
                                              XVisualInfo* visual,
                                              XErrorTrap& trap)
{
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  if (trap.Failed() || context == nullptr) {
    return std::nullopt;
  }
  const CurrentContext current(display, visual, context, trap);
  if (!current.Current()) {
    return std::nullopt;
  }
  return ParseGlVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

std::string DisplayName(Display* display)
{
  return "X display " + PlainOrQuoted(DisplayString(display));
}

// Whether the display can host the toolkit's OpenGL window, checked in the
// order in which the toolkit needs each piece.
bool OffersOpenGl(Display* display, std::string& problem)
{
  const std::string name = DisplayName(display);
  if (!glXQueryExtension(display, nullptr, nullptr)) {
    problem = name + " has no GLX extension, so no OpenGL";
    return false;
  }
  GLXFBConfig config = ChooseFramebufferConfig(display);
  const std::unique_ptr<XVisualInfo, XFreer> visual(
    config != nullptr ? glXGetVisualFromFBConfig(display, config) : nullptr);
  if (!visual) {
    problem = name + " offers no OpenGL framebuffer with RGBA colour and depth";
    return false;
  }
  XErrorTrap trap(display);
  if (GLXContext context = CreateNewContext(display, config, trap)) {
    glXDestroyContext(display, context);
    trap.Failed();
    return true;
  }
  const auto version = LegacyContextVersion(display, visual.get(), trap);
  if (!version) {
    problem = name + " gives no usable OpenGL context";
    return false;
  }
  if (*version < kOldestLegacyContext) {
    problem = name + " gives OpenGL " + std::to_string((*version)[0]) + "." +
              std::to_string((*version)[1]) + " only";
    return false;
  }
  return true;
}

// Connects; a refusal without a reason is tried again, one with a reason (the
// server's words on standard error) is final.
Display* Connect(const std::string& name, const StandardErrorCapture& capture, std::string& problem)
{
  for (int attempt = 1;; ++attempt) {
    if (Display* display = XOpenDisplay(nullptr)) {
      return display;
    }
    const std::string reason = capture.Text();
    if (!reason.empty()) {
      problem = "X display " + PlainOrQuoted(name) + " refused the connection: " + Excerpt(reason);
      return nullptr;
    }
    if (attempt == kConnectAttempts) {
      problem = "cannot connect to X display " + PlainOrQuoted(name);
      return nullptr;
    }
    std::this_thread::sleep_for(kConnectPause);
  }
}

struct Check
{
  Display* display = nullptr;
  std::string problem;
};

Check CheckDisplay(const std::string& name, const StandardErrorCapture& capture)
{
  Check check;
  check.display = Connect(name, capture, check.problem);
  if (check.display == nullptr) {
    return check;
  }
  // Xlib takes a screen number such as the -1 of ":0.-1" as it is.
  const int screen = DefaultScreen(check.display);
  if (screen < 0 || screen >= ScreenCount(check.display)) {
    check.problem = DisplayName(check.display) + " has no screen " + std::to_string(screen);
  } else if (OffersOpenGl(check.display, check.problem)) {
    return check;
  }
  XCloseDisplay(check.display);
  check.display = nullptr;
  return check;
}

// GL_MAX_RENDERBUFFER_SIZE and GL_MAX_VIEWPORT_DIMS bound each side; a driver
// may refuse less (llvmpipe: any one buffer of 2 GiB or more), which it says
// when asked for the buffer. A refused buffer is not allocated.
bool HoldsColourBuffer(int width, int height, int samples)
{
  std::array<GLint, 2> viewport{};
  GLint renderbuffer = 0;
  GLint texture = 0;
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport.data());
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  if (glGetError() != GL_NO_ERROR || width > std::min({ viewport[0], renderbuffer, texture }) ||
      height > std::min({ viewport[1], renderbuffer, texture })) {
    return false;
  }
  // The toolkit asks for its samples and takes at most what the driver has.
  samples = std::min(samples, static_cast<int>(maxSamples));
  GLuint buffer = 0;
  glGenTextures(1, &buffer);
  if (samples > 1) {
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, buffer);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, width, height, GL_TRUE);
  } else {
    glBindTexture(GL_TEXTURE_2D, buffer);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  const bool held = glGetError() == GL_NO_ERROR;
  glDeleteTextures(1, &buffer);
  return held;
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
// it got. A number the user set stays.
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

} // namespace

std::string NeededOpenGl()
{
  return "OpenGL " + std::to_string(kContextMajor) + "." + std::to_string(kContextMinor);
}

DisplayConnection ConnectOpenGlDisplay(std::string& problem)
{
  const std::string name = XDisplayName(nullptr);
  if (name.empty()) {
    problem = "DISPLAY is not set, so there is no X display";
    return nullptr;
  }
  FitDriverThreads();
  // The check runs on a thread of its own, which is left behind where the
  // server does not answer: nothing can end Xlib's wait for it. Where no
  // thread can start, the check runs here, without a time limit.
  const auto capture = std::make_shared<StandardErrorCapture>();
  const auto result = std::make_shared<std::promise<Check>>();
  std::future<Check> future = result->get_future();
  std::thread checking;
  try {
    checking =
      std::thread([name, capture, result] { result->set_value(CheckDisplay(name, *capture)); });
  } catch (const std::system_error&) {
    result->set_value(CheckDisplay(name, *capture));
  }
  if (future.wait_for(kAnswerLimit) != std::future_status::ready) {
    checking.detach();
    capture->Stop();
    problem = "X display " + PlainOrQuoted(name) + " does not answer";
    return nullptr;
  }
  if (checking.joinable()) {
    checking.join();
  }
  capture->Stop();
  Check check = future.get();
  if (check.display == nullptr) {
    // What the driver said is the reason given, unless the server gave one.
    const std::string said = capture->Text();
    problem = check.problem;
    if (!said.empty() && problem.find(" refused the connection: ") == std::string::npos) {
      problem += " (the driver says " + Excerpt(said) + ")";
    }
  }
  return DisplayConnection(check.display);
}

bool DrawsFramebuffer(Display* display, int width, int height, int samples)
{
  GLXFBConfig config = ChooseFramebufferConfig(display);
  const std::unique_ptr<XVisualInfo, XFreer> visual(
    config != nullptr ? glXGetVisualFromFBConfig(display, config) : nullptr);
  if (!visual) {
    return false;
  }
  XErrorTrap trap(display);
  GLXContext context = CreateNewContext(display, config, trap);
  if (context == nullptr) {
    context = glXCreateContext(display, visual.get(), nullptr, True);
    if (trap.Failed() || context == nullptr) {
      return false;
    }
  }
  const CurrentContext current(display, visual.get(), context, trap);
  return current.Current() && HoldsColourBuffer(width, height, samples);
}
