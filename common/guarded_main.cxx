#include "common/guarded_main.h"

#include <exception>
#include <new>

int GuardedMain(int (*run)(int argc, char** argv),
                int argc,
                char** argv,
                int (*fail)(const std::string& message))
{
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
