#include "extract/log_counter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Work is handed out in blocks of about this size: small enough to stay in a
// core's cache between being read and being parsed, and that all workers'
// buffers together take little memory.
constexpr std::size_t kBlockSize = std::size_t{ 256 } << 10;

// Buffers that are about to be overwritten need not be zeroed when they grow.
template<typename T>
struct UninitializedAllocator : std::allocator<T>
{
  template<typename U>
  struct rebind
  {
    using other = UninitializedAllocator<U>;
  };
  template<typename U>
  void construct(U* p)
  {
    ::new (static_cast<void*>(p)) U;
  }
  template<typename U, typename... Args>
  void construct(U* p, Args&&... args)
  {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Buffer = std::vector<char, UninitializedAllocator<char>>;

// What one block of whole lines holds. Counts go straight into the worker's
// totals; only what needs the block's place in the input is kept per block.
struct BlockResult
{
  std::uint64_t lines = 0;
  std::vector<std::pair<std::uint64_t, const char*>> firstInvalid; // line index in block
};

// One per worker, each on cache lines of its own.
struct alignas(64) WorkerTotals
{
  std::vector<std::pair<Day, std::uint64_t>> hits; // few distinct days: a flat list
  bool anyValid = false;
  Day earliestValid = 0;
  std::uint64_t blanks = 0;
  std::uint64_t assets = 0;
  std::uint64_t invalid = 0;

  void AddHit(Day day)
  {
    // Lines of one day come together, so the last entry is nearly always it.
    if (hits.empty() || hits.back().first != day) {
      auto found = std::find_if(
        hits.begin(), hits.end(), [day](const auto& entry) { return entry.first == day; });
      if (found == hits.end()) {
        hits.emplace_back(day, 0);
      } else {
        std::iter_swap(found, hits.end() - 1);
      }
    }
    ++hits.back().second;
  }
};

void CountLine(std::string_view line,
               std::uint64_t index,
               const CountOptions& options,
               WorkerTotals& totals,
               BlockResult& block)
{
  const LogLine parsed = ParseLogLine(line, options.utc, options.pagesOnly);
  switch (parsed.kind) {
    case LogLine::Kind::Blank:
      ++totals.blanks;
      return;
    case LogLine::Kind::Invalid:
      ++totals.invalid;
      if (block.firstInvalid.size() < Tally::kInvalidShown) {
        block.firstInvalid.emplace_back(index, parsed.reason);
      }
      return;
    case LogLine::Kind::Hit:
      if (!totals.anyValid || parsed.day < totals.earliestValid) {
        totals.earliestValid = parsed.day;
        totals.anyValid = true;
      }
      if (options.pagesOnly && parsed.asset) {
        ++totals.assets;
      } else {
        totals.AddHit(parsed.day);
      }
      return;
  }
}

// Counts the lines of text; a last line without a line feed counts too.
void CountLines(std::string_view text,
                const CountOptions& options,
                WorkerTotals& totals,
                BlockResult& block)
{
  std::size_t at = 0;
  while (at < text.size()) {
    const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
    const std::size_t end =
      found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    CountLine(text.substr(at, end - at), block.lines++, options, totals, block);
    at = end + 1;
  }
}

void Merge(const std::vector<WorkerTotals>& workers,
           const std::string& name,
           const std::vector<BlockResult>& blocks,
           Tally& tally)
{
  for (const auto& totals : workers) {
    for (const auto& [day, count] : totals.hits) {
      tally.hits[day] += count;
    }
    if (totals.anyValid && (!tally.anyValid || totals.earliestValid < tally.earliestValid)) {
      tally.earliestValid = totals.earliestValid;
      tally.anyValid = true;
    }
    tally.blanks += totals.blanks;
    tally.assets += totals.assets;
    tally.invalid += totals.invalid;
  }
  for (const auto& block : blocks) {
    for (const auto& [index, reason] : block.firstInvalid) {
      if (tally.firstInvalid.size() < Tally::kInvalidShown) {
        tally.firstInvalid.push_back({ name, tally.lines + index + 1, reason });
      }
    }
    tally.lines += block.lines;
  }
}

class File
{
public:
  explicit File(const std::string& name)
    : name_(name), fd_(name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC))
  {
    if (fd_ < 0) {
      Fail();
    }
  }
  ~File()
  {
    if (fd_ > STDIN_FILENO) {
      close(fd_);
    }
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int Descriptor() const { return fd_; }
  [[noreturn]] void Fail() const
  {
    throw InputError("cannot read '" + name_ + "': " + std::strerror(errno));
  }
  [[noreturn]] void Fail(const char* what) const { throw InputError("'" + name_ + "': " + what); }

  // Up to size bytes at offset, fewer only at the end of the file.
  std::size_t ReadAt(char* into, std::size_t size, off_t offset) const
  {
    return ReadFully(size, [&](std::size_t done) {
      return pread(fd_, into + done, size - done, offset + static_cast<off_t>(done));
    });
  }

  // Up to size bytes from the current position, fewer only at the end.
  std::size_t Read(char* into, std::size_t size) const
  {
    return ReadFully(size, [&](std::size_t done) { return read(fd_, into + done, size - done); });
  }

private:
  // Calls readSome(bytes so far) until size bytes are in or the input ends.
  template<typename ReadSome>
  std::size_t ReadFully(std::size_t size, ReadSome readSome) const
  {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = readSome(done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        Fail();
      }
      if (n == 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  std::string name_;
  int fd_;
};

// Runs work(worker) on each of the threads, the first on the calling one, and
// passes on the first exception any of them threw.
template<typename Work>
void RunWorkers(unsigned threads, Work work)
{
  std::vector<std::thread> pool;
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto guarded = [&](unsigned worker) {
    try {
      work(worker);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) {
        failure = std::current_exception();
      }
    }
  };
  for (unsigned worker = 1; worker < threads; ++worker) {
    pool.emplace_back(guarded, worker);
  }
  guarded(0);
  for (auto& thread : pool) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// A regular, uncompressed file: each worker reads its own blocks. A line
// belongs to the block in which it starts.
void CountRegularFile(const File& file,
                      off_t size,
                      const std::string& name,
                      const CountOptions& options,
                      Tally& tally)
{
  // Read from front to back: the kernel may read ahead generously.
  posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::size_t blockCount = (static_cast<std::size_t>(size) + kBlockSize - 1) / kBlockSize;
  std::vector<BlockResult> blocks(blockCount);
  std::vector<WorkerTotals> workers(options.threads);
  std::atomic<std::size_t> next{ 0 };

  RunWorkers(options.threads, [&](unsigned worker) {
    Buffer buffer;
    for (std::size_t k = next++; k < blockCount; k = next++) {
      const auto begin = static_cast<off_t>(k * kBlockSize);
      const off_t end = std::min<off_t>(size, begin + static_cast<off_t>(kBlockSize));
      // One byte before the block tells whether a line starts at its first byte.
      const off_t from = begin == 0 ? 0 : begin - 1;
      buffer.resize(static_cast<std::size_t>(end - from));
      buffer.resize(file.ReadAt(buffer.data(), buffer.size(), from));
      std::size_t start = 0;
      if (begin != 0) {
        const auto* feed =
          static_cast<const char*>(std::memchr(buffer.data(), '\n', buffer.size()));
        if (feed == nullptr) {
          continue; // the block lies inside a line that started earlier
        }
        start = static_cast<std::size_t>(feed - buffer.data()) + 1;
      }
      // The last line that starts here may run on past the block's end.
      const std::size_t inBlock = buffer.size();
      if (start < inBlock && buffer.back() != '\n') {
        off_t at = end;
        for (;;) {
          const std::size_t old = buffer.size();
          buffer.resize(old + kBlockSize);
          const std::size_t n = file.ReadAt(buffer.data() + old, kBlockSize, at);
          const auto* feed = static_cast<const char*>(std::memchr(buffer.data() + old, '\n', n));
          if (feed != nullptr) {
            buffer.resize(static_cast<std::size_t>(feed - buffer.data()) + 1);
            break;
          }
          buffer.resize(old + n);
          if (n < kBlockSize) {
            break;
          }
          at += static_cast<off_t>(n);
        }
      }
      if (start < inBlock) {
        CountLines(std::string_view(buffer.data() + start, buffer.size() - start),
                   options,
                   workers[worker],
                   blocks[k]);
      }
    }
  });
  Merge(workers, name, blocks, tally);
}

// The bytes of a pipe, standard input or a gzip file, in order; gzip data,
// told by its magic bytes, comes out decompressed.
class ByteSource
{
public:
  explicit ByteSource(const File& file) : file_(file), input_(kBlockSize)
  {
    available_ = file_.Read(input_.data(), input_.size());
    gzip_ = available_ >= 2 && static_cast<unsigned char>(input_[0]) == 0x1f &&
            static_cast<unsigned char>(input_[1]) == 0x8b;
    if (gzip_) {
      if (inflateInit2(&stream_, 15 + 16) != Z_OK) {
        file_.Fail("cannot start gzip decompression");
      }
      stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
      stream_.avail_in = static_cast<uInt>(available_);
    }
  }
  ~ByteSource()
  {
    if (gzip_) {
      inflateEnd(&stream_);
    }
  }
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Fills into with up to size bytes; fewer only at the end.
  std::size_t Read(char* into, std::size_t size)
  {
    if (!gzip_) {
      // What was read to look for the magic bytes comes first.
      const std::size_t first = std::min(size, available_ - used_);
      std::copy_n(input_.data() + used_, first, into);
      used_ += first;
      return first + (first < size ? file_.Read(into + first, size - first) : 0);
    }
    stream_.next_out = reinterpret_cast<Bytef*>(into);
    stream_.avail_out = static_cast<uInt>(size);
    while (stream_.avail_out > 0 && !finished_) {
      if (stream_.avail_in == 0) {
        stream_.avail_in = static_cast<uInt>(file_.Read(input_.data(), input_.size()));
        stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
        if (stream_.avail_in == 0) {
          if (inMember_) {
            file_.Fail("truncated gzip stream");
          }
          finished_ = true;
          break;
        }
      }
      inMember_ = true;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        // Another member may follow, as in concatenated .gz files.
        inMember_ = false;
        inflateReset(&stream_);
      } else if (result != Z_OK) {
        file_.Fail("corrupt gzip stream");
      }
    }
    return size - stream_.avail_out;
  }

private:
  const File& file_;
  Buffer input_;
  std::size_t available_ = 0;
  std::size_t used_ = 0;
  bool gzip_ = false;
  z_stream stream_{};
  bool inMember_ = false;
  bool finished_ = false;
};

// A stream: one reader cuts it into blocks of whole lines, workers count them.
void CountStream(ByteSource& source,
                 const std::string& name,
                 const CountOptions& options,
                 Tally& tally)
{
  std::vector<BlockResult> blocks;
  std::vector<WorkerTotals> workers(options.threads);
  std::mutex mutex;
  std::condition_variable queued;   // a block was queued, or reading is done
  std::condition_variable unqueued; // a worker took a block
  std::deque<std::pair<std::size_t, Buffer>> queue;
  bool done = false;
  // Blocks in flight at once: enough to keep every worker busy, few enough
  // that memory stays small.
  const std::size_t maxQueued = options.threads + 1;

  // Buffers go back and forth between reader and workers instead of being
  // allocated anew: fresh large allocations cost a page fault per page.
  std::vector<Buffer> spare;
  auto takeSpare = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    Buffer buffer;
    if (!spare.empty()) {
      buffer = std::move(spare.back());
      spare.pop_back();
    }
    buffer.clear();
    return buffer;
  };

  auto produce = [&] {
    Buffer carry;
    for (bool end = false; !end;) {
      Buffer block = std::move(carry);
      carry = takeSpare();
      std::size_t filled = block.size();
      block.resize(std::max(filled + kBlockSize, 2 * filled));
      filled += source.Read(block.data() + filled, block.size() - filled);
      end = filled < block.size();
      block.resize(filled);
      if (!end) {
        // Whole lines only; the rest starts the next block.
        const auto last = std::find(block.rbegin(), block.rend(), '\n');
        if (last == block.rend()) {
          carry = std::move(block); // one long line: read on
          continue;
        }
        const auto cut = static_cast<std::size_t>(block.rend() - last);
        carry.assign(block.begin() + static_cast<std::ptrdiff_t>(cut), block.end());
        block.resize(cut);
      }
      if (block.empty()) {
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex);
      unqueued.wait(lock, [&] { return queue.size() < maxQueued; });
      queue.emplace_back(blocks.size(), std::move(block));
      blocks.emplace_back();
      queued.notify_one();
    }
  };
  auto consume = [&](unsigned worker) {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      queued.wait(lock, [&] { return done || !queue.empty(); });
      if (queue.empty()) {
        return;
      }
      auto [index, block] = std::move(queue.front());
      queue.pop_front();
      unqueued.notify_one();
      BlockResult result;
      lock.unlock();
      CountLines(std::string_view(block.data(), block.size()), options, workers[worker], result);
      lock.lock();
      blocks[index] = std::move(result);
      spare.push_back(std::move(block));
    }
  };

  std::exception_ptr failure;
  std::thread reader([&] {
    try {
      produce();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    queued.notify_all();
  });
  RunWorkers(options.threads, consume);
  reader.join();
  if (failure) {
    std::rethrow_exception(failure);
  }
  Merge(workers, name, blocks, tally);
}

} // namespace

void CountLog(const std::string& name, const CountOptions& options, Tally& tally)
{
  const File file(name);
  struct stat info
  {};
  if (fstat(file.Descriptor(), &info) != 0) {
    file.Fail();
  }
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    file.Fail();
  }
  // Gzip is told by its magic bytes, never by the name.
  std::array<unsigned char, 2> magic{};
  const bool regular = S_ISREG(info.st_mode);
  if (regular && !(file.ReadAt(reinterpret_cast<char*>(magic.data()), 2, 0) == 2 &&
                   magic[0] == 0x1f && magic[1] == 0x8b)) {
    CountRegularFile(file, info.st_size, name, options, tally);
    return;
  }
  ByteSource source(file);
  CountStream(source, name, options, tally);
}
