/* Linked into sanitizer builds only. Mesa unloads its driver when the X
 * display closes, before LeakSanitizer scans memory at exit: the driver's
 * static data, which still points to its allocations, is gone by then, and
 * they show up as leaks from "<unknown module>". Opening the driver once
 * with RTLD_NODELETE keeps it resident, so the scan sees what it sees. */
#include <dlfcn.h>

__attribute__((constructor)) static void KeepGlDriverResident(void)
{
  /* Xvfb's software driver; elsewhere this finds nothing and does nothing. */
  (void)dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}
