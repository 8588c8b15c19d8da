#include "extract/stream_counting.h"

#include "extract/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>

namespace {

// Blocks handed out and not yet counted, at most: enough to keep every
// counting thread busy, few enough that memory stays small.
constexpr std::size_t kMaxQueued = 64;
// A reader hands out this many blocks at a time: fewer hand-overs between
// threads.
constexpr std::size_t kBlocksPerItem = 4;
// Logs read at once, at most: each reader's buffers and inflate state take
// most of a MiB.
constexpr std::size_t kMaxReaders = 16;

struct Item
{
  std::size_t log = 0;
  std::uint64_t sequence = 0;
  Buffer block;
  bool atEnd = false;
};

class StreamCounter
{
public:
  StreamCounter(const std::vector<StreamLog>& logs, Counting& counting)
    : logs_(logs), counting_(counting),
      maxQueued_(std::min<std::size_t>(kMaxQueued, 2 * std::size_t{ counting.options.threads }))
  {
  }

  void Run(unsigned thread);
  void RethrowFailure() const
  {
    if (failure_) {
      std::rethrow_exception(failure_);
    }
  }

private:
  void Read(std::size_t log, unsigned thread);
  void Hand(Item item, unsigned thread);
  void Count(Item& item, unsigned thread);
  Buffer TakeSpare();
  void Recycle(Buffer buffer);
  void Fail(std::size_t log);
  bool Cancelled(std::size_t log) const { return failedLog_ <= log; }
  bool CanRead() const { return nextLog_ < logs_.size() && nextLog_ - readLogs_ < kMaxReaders; }

  const std::vector<StreamLog>& logs_;
  Counting& counting_;
  const std::size_t maxQueued_;

  std::mutex mutex_;
  std::condition_variable work_; // a block was queued, or a log was read to its end
  std::deque<Item> queue_;
  std::size_t beingCounted_ = 0; // blocks taken from the queue, still being counted
  std::size_t nextLog_ = 0;      // the next log no thread reads yet
  std::size_t readLogs_ = 0;     // logs read to their end, or given up
  std::vector<Buffer> spare_;    // buffers to use again: fresh ones cost a page fault per page
  std::atomic<std::size_t> failedLog_{ std::numeric_limits<std::size_t>::max() };
  std::exception_ptr failure_;
};

void StreamCounter::Run(unsigned thread)
{
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [&] { return !queue_.empty() || CanRead() || readLogs_ == logs_.size(); });
    if (!queue_.empty()) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      ++beingCounted_;
      lock.unlock();
      Count(item, thread);
      Recycle(std::move(item.block));
      lock.lock();
      --beingCounted_;
    } else if (CanRead()) {
      const std::size_t log = nextLog_++;
      lock.unlock();
      Read(log, thread);
      lock.lock();
      ++readLogs_;
      work_.notify_all();
    } else {
      return;
    }
  }
}

// Cuts the log into blocks of whole lines and hands them out.
void StreamCounter::Read(std::size_t log, unsigned thread)
{
  if (Cancelled(log)) {
    return;
  }
  try {
    const std::size_t block = BlockSize();
    Cursor cursor(*logs_[log].source, 0);
    std::uint64_t sequence = 0;
    Buffer pending = TakeSpare(); // starts at the start of a line
    while (!Cancelled(log)) {
      cursor.Append(pending, kBlocksPerItem * block);
      if (cursor.Ended()) {
        if (!pending.empty()) {
          Hand({ log, sequence++, std::move(pending), true }, thread);
        }
        return;
      }
      const auto* feed = static_cast<const char*>(memrchr(pending.data(), '\n', pending.size()));
      if (feed != nullptr) {
        // The rest starts the next block, without the NULs at its start.
        const auto cut = static_cast<std::size_t>(feed - pending.data()) + 1;
        const auto rest = std::find_if(pending.begin() + static_cast<std::ptrdiff_t>(cut),
                                       pending.end(),
                                       [](char c) { return c != '\0'; });
        Buffer next = TakeSpare();
        next.assign(rest, pending.end());
        pending.resize(cut);
        Hand({ log, sequence++, std::move(pending), false }, thread);
        pending = std::move(next);
        continue;
      }
      // One unfinished line.
      pending.erase(pending.begin(),
                    std::find_if(pending.begin(), pending.end(), [](char c) { return c != '\0'; }));
      if (pending.size() > block) {
        BlockResult result;
        Buffer after = TakeSpare();
        const bool more =
          counting_.longLines.Count(std::string_view(pending.data(), pending.size()),
                                    cursor,
                                    std::numeric_limits<std::uint64_t>::max(),
                                    counting_.options,
                                    counting_.totals[thread],
                                    result,
                                    after);
        std::swap(pending, after);
        Recycle(std::move(after));
        logs_[log].numbers->Add(sequence++, std::move(result));
        if (!more) {
          return;
        }
      }
    }
  } catch (...) {
    Fail(log);
  }
}

// Queues a block, or counts it here when enough are queued.
void StreamCounter::Hand(Item item, unsigned thread)
{
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() + beingCounted_ < maxQueued_) {
      queue_.push_back(std::move(item));
      work_.notify_one();
      return;
    }
  }
  Count(item, thread);
  Recycle(std::move(item.block));
}

void StreamCounter::Count(Item& item, unsigned thread)
{
  try {
    BlockResult result;
    CountLines(std::string_view(item.block.data(), item.block.size()),
               item.atEnd,
               std::numeric_limits<std::size_t>::max(),
               counting_.options,
               counting_.totals[thread],
               result);
    logs_[item.log].numbers->Add(item.sequence, std::move(result));
  } catch (...) {
    Fail(item.log);
  }
}

void StreamCounter::Recycle(Buffer buffer)
{
  const std::lock_guard<std::mutex> lock(mutex_);
  spare_.push_back(std::move(buffer));
}

Buffer StreamCounter::TakeSpare()
{
  Buffer buffer;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  buffer.clear();
  buffer.reserve((kBlocksPerItem + 1) * BlockSize());
  return buffer;
}

void StreamCounter::Fail(std::size_t log)
{
  const std::lock_guard<std::mutex> lock(mutex_);
  if (log < failedLog_) {
    failedLog_ = log;
    failure_ = std::current_exception();
  }
}

} // namespace

void CountStreams(const std::vector<StreamLog>& logs, Counting& counting)
{
  StreamCounter counter(logs, counting);
  RunThreads(counting.options.threads, [&](unsigned thread) { counter.Run(thread); });
  counter.RethrowFailure();
}
