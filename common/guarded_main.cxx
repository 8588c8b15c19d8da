/*
 * Wraps a tool's body so that a thrown exception becomes a message and status 1. The program's
 * name and the record of closed descriptors are shared state, set before the body runs and read by
 * FailureLine and WasClosed.
 */
#include "common/guarded_main.h"

#include <array>
#include <cerrno>
#include <exception>
#include <iostream>
#include <new>

#include <fcntl.h>

namespace {

const char* programName = "";
std::array<bool, 3> closedAtStart = {};

void OpenClosedStandardDescriptors()
{
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      closedAtStart.at(static_cast<std::size_t>(fd)) = true;
      // The lowest free number, which is fd, since those below it are open.
      open("/dev/null", O_RDWR);
    }
  }
}

} // namespace

int GuardedMain(const char* program, int (*run)(int argc, char** argv), int argc, char** argv)
{
  programName = program;
  OpenClosedStandardDescriptors();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base, whose handler would otherwise take it and print
    // what() instead.
    return Fail("out of memory");
  } catch (const std::exception& error) {
    return Fail(error.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}

bool WasClosed(int fd)
{
  // The range test comes first, since at() throws for an index outside 0 to 2.
  return fd >= 0 && fd < static_cast<int>(closedAtStart.size()) &&
         closedAtStart.at(static_cast<std::size_t>(fd));
}

std::string FailureLine(const std::string& message)
{
  return std::string(programName) + ": " + message + "\n";
}

int Fail(const std::string& message)
{
  std::cerr << FailureLine(message);
  return 1;
}
