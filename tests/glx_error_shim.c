/* Preloaded into a program under test: GLX as a driver gives it where the
 * new kind of context comes with an X error (a context is returned all the
 * same) and no legacy context is to be had; or, with GLX_SHIM_CRASH set, as a
 * driver that crashes while it makes the context. */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

typedef GLXContext (*CreateContextAttribs)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
typedef void (*(*GetProcAddress)(const GLubyte*))(void);

static CreateContextAttribs realCreate;

static GLXContext CreateWithAnXError(Display* display,
                                     GLXFBConfig config,
                                     GLXContext share,
                                     Bool direct,
                                     const int* attributes)
{
  if (getenv("GLX_SHIM_CRASH") != NULL) {
    raise(SIGSEGV);
  }
  GLXContext context = realCreate(display, config, share, direct, attributes);
  /* No such pixmap: the server answers with BadPixmap. */
  XFreePixmap(display, (Pixmap)1);
  return context;
}

void (*glXGetProcAddressARB(const GLubyte* name))(void)
{
  GetProcAddress real;
  /* The form POSIX gives for turning dlsym's result into a function pointer. */
  *(void**)&real = dlsym(RTLD_NEXT, "glXGetProcAddressARB");
  void (*found)(void) = real(name);
  if (found != NULL && strcmp((const char*)name, "glXCreateContextAttribsARB") == 0) {
    realCreate = (CreateContextAttribs)found;
    return (void (*)(void))CreateWithAnXError;
  }
  return found;
}

GLXContext glXCreateContext(Display* display, XVisualInfo* visual, GLXContext share, Bool direct)
{
  (void)display;
  (void)visual;
  (void)share;
  (void)direct;
  return NULL;
}
