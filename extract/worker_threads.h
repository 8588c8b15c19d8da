// Running work on several threads, with fewer where the system cannot start
// as many.
#ifndef PAGEHIT_EXTRACT_WORKER_THREADS_H
#define PAGEHIT_EXTRACT_WORKER_THREADS_H

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(thread) on up to threads threads, thread 0 being the calling one.
// When no more threads can be started (a limit on processes or memory), the
// work runs on those that could: it must not count on all of them. Rethrows
// the first exception any work threw, once all have ended.
template<typename Work>
void RunThreads(unsigned threads, Work work)
{
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto guarded = [&](unsigned thread) {
    try {
      work(thread);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) {
        failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads);
    for (unsigned thread = 1; thread < threads; ++thread) {
      pool.emplace_back(guarded, thread);
    }
  } catch (const std::system_error&) {
    // Go on with the threads there are.
  } catch (const std::bad_alloc&) {
    // Likewise.
  }
  guarded(0);
  for (auto& thread : pool) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

#endif
