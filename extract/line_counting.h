// Cutting a log's bytes into lines and counting them, the same for every
// source of bytes: the lines of a block, a line longer than a block, and the
// numbering of lines across blocks counted out of order.
#ifndef PAGEHIT_EXTRACT_LINE_COUNTING_H
#define PAGEHIT_EXTRACT_LINE_COUNTING_H

#include "extract/byte_source.h"
#include "extract/log_counter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A longer line is one invalid line, "line too long". Real lines, even with
// long query strings, stay far below it; it bounds what one line may hold in
// memory. A run of NUL bytes at the start of a line (the hole that logrotate's
// copytruncate leaves) does not count: it is skipped.
constexpr std::size_t kMaxLineLength = std::size_t{ 4 } << 20;

// The size in which logs are read and handed out: 64 KiB, small enough to
// stay in a core's cache between being read and being counted. The variable
// PAGEHIT_EXTRACT_BLOCK_SIZE, read once, sets a smaller one (at least 1 byte):
// tests use it to put line starts, line ends and CRLFs on block boundaries.
std::size_t BlockSize();

// Storage for blocks: aligned to cache lines, where the kernel copies into
// them fastest, and left unzeroed when it grows, as it is about to be
// overwritten.
template<typename T>
struct BlockAllocator
{
  using value_type = T;
  static constexpr std::align_val_t kAlignment{ 64 };

  BlockAllocator() = default;
  template<typename U>
  BlockAllocator(const BlockAllocator<U>& /*other*/) // NOLINT(google-explicit-constructor)
  {
  }
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t /*n*/) { ::operator delete(p, kAlignment); }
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
  template<typename U>
  bool operator==(const BlockAllocator<U>& /*other*/) const
  {
    return true;
  }
  template<typename U>
  bool operator!=(const BlockAllocator<U>& /*other*/) const
  {
    return false;
  }
};
using Buffer = std::vector<char, BlockAllocator<char>>;

// What one thread counted, over any number of blocks and logs; each thread's
// on cache lines of its own.
struct alignas(64) ThreadTotals
{
  std::vector<std::pair<Day, std::uint64_t>> hits; // few distinct days: a flat list
  bool anyValid = false;
  Day earliestValid = 0;
  std::uint64_t blanks = 0;
  std::uint64_t assets = 0;
  std::uint64_t invalid = 0;

  void AddHit(Day day);
};

// What needs a block's place in its log: how many lines it holds and where
// its first invalid ones are.
struct BlockResult
{
  std::uint64_t lines = 0;
  std::vector<std::pair<std::uint64_t, const char*>> firstInvalid; // line in block, from 0, and why

  void AddInvalid(const char* reason);
};

struct LinesCounted
{
  std::size_t unfinished = 0; // where the first line not counted starts, its NULs skipped
  bool stopped = false;       // that line starts at or after stop
};

// Counts the lines of text that end in it, with a line feed or, when atEnd, at
// its end: the first line always, each next one while it starts before stop.
LinesCounted CountLines(std::string_view text,
                        bool atEnd,
                        std::size_t stop,
                        const CountOptions& options,
                        ThreadTotals& totals,
                        BlockResult& block);

// Reads a source front to back from an offset.
class Cursor
{
public:
  Cursor(ByteSource& source, std::uint64_t offset);

  // Fills into with up to size bytes; fewer only at the end of the log, after
  // which Ended() holds.
  std::size_t Read(char* into, std::size_t size);
  // The same, appended to buffer.
  void Append(Buffer& buffer, std::size_t size);
  std::uint64_t Offset() const { return offset_; }
  bool Ended() const { return ended_; }

private:
  ByteSource& source_;
  std::uint64_t offset_;
  std::optional<std::uint64_t> size_;
  bool ended_ = false;
};

// The text of a file being read block by block: the unfinished line of the
// last block, then the next block. Each block is read to an address whose
// remainder modulo 64 is its offset's in the file: some processors copy from
// the page cache several times faster so (five times, on AMD EPYC).
class ReadBuffer
{
public:
  ReadBuffer();

  std::string_view Text() const { return { begin_, static_cast<std::size_t>(end_ - begin_) }; }
  // Keeps the text from from on (at most a block) and appends up to size
  // bytes (at most a block) read from cursor.
  void Refill(std::size_t from, Cursor& cursor, std::size_t size);
  // Replaces the text (at most a block).
  void Assign(const Buffer& text);

private:
  Buffer storage_;
  char* begin_ = nullptr;
  char* end_ = nullptr;
};

// Lines longer than a block are rare: they are counted one at a time in one
// buffer, so that memory stays bounded whatever the input and thread count.
class LongLines
{
public:
  // start is the first part of a line, more than a block and no line feed;
  // cursor reads on from its end. Reads the rest of the line and counts it,
  // then leaves in after what followed its line feed. Returns whether a line
  // follows that starts before offset stop.
  bool Count(std::string_view start,
             Cursor& cursor,
             std::uint64_t stop,
             const CountOptions& options,
             ThreadTotals& totals,
             BlockResult& block,
             Buffer& after);

private:
  std::mutex mutex_;
  Buffer line_;
};

// What the threads counting logs share: one ThreadTotals per thread.
struct Counting
{
  explicit Counting(const CountOptions& countOptions)
    : options(countOptions), totals(countOptions.threads)
  {
  }
  const CountOptions& options;
  std::vector<ThreadTotals> totals;
  LongLines longLines;
};

// The line numbers of one log, whose blocks are counted in any order: each
// block's result is folded in once all before it are.
class LineNumbers
{
public:
  explicit LineNumbers(std::string file);

  // The result of block number sequence (from 0, each once).
  void Add(std::uint64_t sequence, BlockResult result);
  // Waits until block sequence is fewer than window blocks ahead of the first
  // block not yet added, or until Stop().
  void WaitForRoom(std::uint64_t sequence, std::uint64_t window);
  void Stop();

  std::uint64_t Lines() const { return lines_; }
  const std::vector<InvalidLine>& FirstInvalid() const { return firstInvalid_; }

private:
  void Fold(const BlockResult& result);

  std::string file_;
  std::mutex mutex_;
  std::condition_variable room_;
  bool stopped_ = false;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, BlockResult> waiting_;
  std::uint64_t lines_ = 0;
  std::vector<InvalidLine> firstInvalid_;
};

#endif
