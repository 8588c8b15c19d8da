/* Preloaded into a program under measurement: notes when it first opens the X
 * display and when its first frame is swapped onto the screen, with its peak
 * resident memory at that moment, then ends the process. The start time comes
 * from the runner, taken just before exec, in PAGEHIT_PROBE_T0_NS
 * (CLOCK_MONOTONIC); the result line goes to the file PAGEHIT_PROBE_OUT. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef unsigned long GLXDrawable;

static long long display_opened_ns = -1;

static long long NowNs(void)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static long PeakResidentKb(void)
{
  char status[4096];
  const int fd = open("/proc/self/status", O_RDONLY);
  const ssize_t n = fd < 0 ? -1 : read(fd, status, sizeof status - 1);
  if (fd >= 0) {
    close(fd);
  }
  if (n <= 0) {
    return -1;
  }
  status[n] = '\0';
  const char* line = strstr(status, "VmHWM:");
  return line ? strtol(line + 6, NULL, 10) : -1;
}

Display* XOpenDisplay(const char* name)
{
  if (display_opened_ns < 0) {
    display_opened_ns = NowNs();
  }
  Display* (*real)(const char*) = NULL;
  /* The form POSIX gives for turning dlsym's result into a function pointer. */
  *(void**)&real = dlsym(RTLD_NEXT, "XOpenDisplay");
  return real(name);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
  void (*real)(Display*, GLXDrawable) = NULL;
  *(void**)&real = dlsym(RTLD_NEXT, "glXSwapBuffers");
  real(display, drawable);
  XSync(display, False);
  const long long swapped_ns = NowNs();
  const char* t0 = getenv("PAGEHIT_PROBE_T0_NS");
  const char* out = getenv("PAGEHIT_PROBE_OUT");
  if (t0 && out) {
    FILE* file = fopen(out, "w");
    if (file) {
      const long long start = atoll(t0);
      fprintf(
        file, "%lld %lld %ld\n", display_opened_ns - start, swapped_ns - start, PeakResidentKb());
      fclose(file);
    }
  }
  _exit(0);
}
