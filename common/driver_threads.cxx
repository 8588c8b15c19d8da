#include "common/driver_threads.h"
#include "common/available_memory.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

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

} // namespace

void FitDriverThreads(unsigned beside)
{
  if (std::getenv("LP_NUM_THREADS") != nullptr) {
    return;
  }
  if (AddressSpaceLimit()) {
    mallopt(M_ARENA_MAX, 1);
  }
  const unsigned wanted = std::thread::hardware_concurrency() + beside;
  if (AddressSpaceLimit() || ThreadsThatStart(wanted) < wanted) {
    setenv("LP_NUM_THREADS", "0", 0);
  }
}
