#include "common/guarded_main.h"

#include <exception>
#include <iostream>
#include <new>

namespace {

const char* programName = "";

} // namespace

int GuardedMain(const char* program, int (*run)(int argc, char** argv), int argc, char** argv)
{
  programName = program;
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& error) {
    return Fail(error.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}

int Fail(const std::string& message)
{
  std::cerr << programName << ": " << message << '\n';
  return 1;
}
