#include "common/opengl_display.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A busy X server may refuse a connection now and then, so a refusal is tried
// again a few times before it counts.
constexpr int kConnectAttempts = 5;
constexpr std::chrono::milliseconds kConnectPause{ 100 };

using GlVersion = std::array<int, 2>;

// The toolkit asks GLX_ARB_create_context for at least this version...
constexpr int kContextMajor = 3;
constexpr int kContextMinor = 2;
// ...and, where that fails, falls back to a legacy context (glXCreateContext),
// which it accepts from this version on.
constexpr GlVersion kOldestLegacyContext = { 3, 1 };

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

// Whether GLX_ARB_create_context gives a context of the version the toolkit
// asks for; the display may lack the extension, or refuse the version.
bool MakesNewContext(Display* display, GLXFBConfig config, XErrorTrap& trap)
{
  const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (create == nullptr) {
    return false;
  }
  const int attributes[] = {
    GLX_CONTEXT_MAJOR_VERSION_ARB, kContextMajor, GLX_CONTEXT_MINOR_VERSION_ARB, kContextMinor, None
  };
  GLXContext context = create(display, config, nullptr, True, attributes);
  const bool failed = trap.Failed();
  if (context != nullptr) {
    glXDestroyContext(display, context);
    trap.Failed();
  }
  return context != nullptr && !failed;
}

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

// The OpenGL version of a legacy context, read while the context is current on
// a 1 x 1 window that is never mapped; nothing when no such context can be
// made or used.
std::optional<GlVersion> LegacyContextVersion(Display* display,
                                              XVisualInfo* visual,
                                              XErrorTrap& trap)
{
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  if (trap.Failed() || context == nullptr) {
    return std::nullopt;
  }
  const Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  const Window window = XCreateWindow(display,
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
  std::optional<GlVersion> version;
  if (glXMakeCurrent(display, window, context) && !trap.Failed()) {
    version = ParseGlVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    glXMakeCurrent(display, None, nullptr);
  }
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFreeColormap(display, attributes.colormap);
  trap.Failed();
  return version;
}

// Whether the display can host the toolkit's OpenGL window, checked in the
// order in which the toolkit needs each piece.
bool OffersOpenGl(Display* display, std::string& problem)
{
  const std::string name = std::string("X display ") + DisplayString(display);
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
  if (MakesNewContext(display, config, trap)) {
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

DisplayConnection Connect(std::string& problem)
{
  const std::string name = XDisplayName(nullptr);
  if (name.empty()) {
    problem = "DISPLAY is not set, so there is no X display";
    return nullptr;
  }
  for (int attempt = 1;; ++attempt) {
    if (Display* display = XOpenDisplay(nullptr)) {
      return DisplayConnection(display);
    }
    if (attempt == kConnectAttempts) {
      problem = "cannot connect to X display " + name;
      return nullptr;
    }
    std::this_thread::sleep_for(kConnectPause);
  }
}

} // namespace

DisplayConnection ConnectOpenGlDisplay(std::string& problem)
{
  DisplayConnection display = Connect(problem);
  if (display && !OffersOpenGl(display.get(), problem)) {
    display.reset();
  }
  return display;
}
