#include "common/guarded_main.h"

#include <cerrno>
#include <exception>
#include <new>

#include <fcntl.h>

namespace {

void OpenClosedStandardDescriptors()
{
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number, which is fd, since those below it are open.
      open("/dev/null", O_RDWR);
    }
  }
}

} // namespace

int GuardedMain(int (*run)(int argc, char** argv),
                int argc,
                char** argv,
                int (*fail)(const std::string& message))
{
  OpenClosedStandardDescriptors();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}
