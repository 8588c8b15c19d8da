/*
 * Turns blocks of a log's bytes into counts and line numbers. CountLines cuts a block into lines,
 * and each goes both to the thread's ThreadTotals, where order does not matter, and to the block's
 * BlockResult, where it does. Cursor reads on through the source, ReadBuffer joins an unfinished
 * line to the next block, and LongLines takes a line larger than a block into one buffer shared
 * under a mutex. LineNumbers folds the BlockResults in sequence order, whatever order they come
 * in.
 */
#include "extract/line_counting.h"

#include "extract/line_scanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kDefaultBlockSize = std::size_t{ 64 } << 10;
constexpr std::size_t kCacheLine = 64;

// The first byte at or after at that is not NUL, or the end.
std::size_t SkipNuls(std::string_view text, std::size_t at)
{
  // Eight bytes at a time: a hole may be gigabytes long.
  for (std::uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
    // Copied, not cast, as at need not be aligned for a word.
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word != 0) {
      break;
    }
  }
  // Finds the byte inside the word that ended the loop above, or goes through the last seven or
  // fewer.
  while (at < text.size() && text[at] == '\0') {
    ++at;
  }
  return at;
}

void Count(const LogLine& parsed,
           const CountOptions& options,
           ThreadTotals& totals,
           BlockResult& block)
{
  switch (parsed.kind) {
    case LogLine::Kind::Blank:
      ++totals.blanks;
      break;
    case LogLine::Kind::Invalid:
      ++totals.invalid;
      block.AddInvalid(parsed.reason);
      break;
    case LogLine::Kind::Hit:
      // Taken before the asset check, so an asset's day counts here even when the asset itself is
      // left out of the hits.
      if (!totals.anyValid || parsed.day < totals.earliestValid) {
        totals.earliestValid = parsed.day;
        totals.anyValid = true;
      }
      if (options.pagesOnly && parsed.asset) {
        ++totals.assets;
      } else {
        totals.AddHit(parsed.day);
      }
      break;
  }
  // Last, since AddInvalid takes lines as the current line's index from 0.
  ++block.lines;
}

void CountLine(std::string_view line,
               const CountOptions& options,
               ThreadTotals& totals,
               BlockResult& block)
{
  Count(ParseLogLine(line, options.utc, options.pagesOnly), options, totals, block);
}

} // namespace

std::size_t BlockSize()
{
  static const std::size_t size = [] {
    const char* text = std::getenv("PAGEHIT_EXTRACT_BLOCK_SIZE");
    const unsigned long long value = text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
    // strtoull gives 0 for text without a number and its maximum on overflow, so both end at the
    // default, as do 0 and anything from 65536 up.
    return value >= 1 && value < kDefaultBlockSize ? static_cast<std::size_t>(value)
                                                   : kDefaultBlockSize;
  }();
  return size;
}

void ThreadTotals::AddHit(Day day)
{
  // Lines of one day come together, so the last entry is nearly always it.
  if (hits.empty() || hits.back().first != day) {
    auto found = std::find_if(
      hits.begin(), hits.end(), [day](const auto& entry) { return entry.first == day; });
    if (found == hits.end()) {
      hits.emplace_back(day, 0);
    } else {
      // Puts the day last, where the next line of the same day finds it at once. Days A, B, C
      // become C, B, A after a hit on A, so the list is in no order of days.
      std::iter_swap(found, hits.end() - 1);
    }
  }
  ++hits.back().second;
}

void BlockResult::AddInvalid(const char* reason)
{
  // The log shows no more than this many in all, so later ones of a block could never be among
  // them.
  if (firstInvalid.size() < Tally::kInvalidShown) {
    firstInvalid.emplace_back(lines, reason);
  }
}

LinesCounted CountLines(std::string_view text,
                        bool atEnd,
                        std::size_t stop,
                        const CountOptions& options,
                        ThreadTotals& totals,
                        BlockResult& block)
{
  thread_local ScannedText scanned;
  scanned.Scan(text);
  auto count = [&](std::size_t begin, std::size_t end) {
    const std::string_view line = text.substr(begin, end - begin);
    Count(
      ParseLogLine(line, LineFinder(line), options.utc, options.pagesOnly), options, totals, block);
  };
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    // Tested before NULs are skipped, so a line belongs to where its hole starts. With stop at
    // 100, a line starting at 99 is counted here however far it runs; one starting at 100 is left.
    if (!first && at >= stop) {
      return { at, true };
    }
    if (at < text.size() && text[at] == '\0') {
      at = SkipNuls(text, at);
    }
    // Nothing is left, or only NULs: that is no line, so a final line feed adds no blank one.
    if (at == text.size()) {
      return { at, false };
    }
    const std::size_t end = scanned.NextLineFeed(at);
    if (end == text.size()) {
      if (atEnd) {
        count(at, end);
        return { end, false };
      }
      return { at, false };
    }
    count(at, end);
    at = end + 1;
  }
}

Cursor::Cursor(ByteSource& source, std::uint64_t offset)
  : source_(source), offset_(offset), size_(source.Size())
{
}

std::size_t Cursor::Read(char* into, std::size_t size)
{
  std::size_t want = size;
  if (size_) {
    // offset_ must not lie past the size, or the unsigned difference wraps. At offset 60 of 100
    // bytes, a read of 64 asks for 40.
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *size_ - offset_));
  }
  const std::size_t got = want == 0 ? 0 : source_.ReadAt(into, want, offset_);
  offset_ += got;
  // A known size shows the end at once; a stream shows it only by a short read, which may be an
  // empty one.
  ended_ = got < size || (size_ && offset_ == *size_);
  return got;
}

void Cursor::Append(Buffer& buffer, std::size_t size)
{
  const std::size_t old = buffer.size();
  // May move the storage, so the address to read into is taken only afterwards; the second resize
  // drops what was not filled.
  buffer.resize(old + size);
  buffer.resize(old + Read(buffer.data() + old, size));
}

namespace {

// A block's size rounded up to whole cache lines.
std::size_t BlockRoom()
{
  // With 64-byte lines, a block of 100 bytes gets 128, and one of 64 stays 64.
  return (BlockSize() + kCacheLine - 1) / kCacheLine * kCacheLine;
}

} // namespace

// Holds a block of kept text, a shift of up to 63 bytes to match the file offset, then a block
// being read.
ReadBuffer::ReadBuffer()
  : storage_(2 * BlockRoom() + 2 * kCacheLine), begin_(storage_.data()), end_(begin_)
{
}

void ReadBuffer::Refill(std::size_t from, Cursor& cursor, std::size_t size)
{
  const std::string_view keep = Text().substr(from);
  // Room for a block before; storage_ starts on a cache line.
  char* into = storage_.data() + BlockRoom() + cursor.Offset() % kCacheLine;
  // The kept text ends just where the read begins, so the two form one text. Its old and new
  // places may overlap, hence memmove.
  std::memmove(into - keep.size(), keep.data(), keep.size());
  begin_ = into - keep.size();
  end_ = into + cursor.Read(into, size);
}

void ReadBuffer::Assign(const Buffer& text)
{
  begin_ = storage_.data() + BlockRoom() - text.size();
  end_ = std::copy(text.begin(), text.end(), begin_);
}

bool LongLines::Count(std::string_view start,
                      Cursor& cursor,
                      std::uint64_t stop,
                      const CountOptions& options,
                      ThreadTotals& totals,
                      BlockResult& block,
                      Buffer& after)
{
  after.clear();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    line_.assign(start.begin(), start.end());
    while (line_.size() <= kMaxLineLength && !cursor.Ended()) {
      const std::size_t old = line_.size();
      // The one byte past the limit leaves room for the line feed of a line of exactly
      // kMaxLineLength; without a feed by then, the line is too long.
      cursor.Append(line_, std::min(BlockSize(), kMaxLineLength + 1 - old));
      const auto* feed =
        static_cast<const char*>(std::memchr(line_.data() + old, '\n', line_.size() - old));
      if (feed != nullptr) {
        // At most kMaxLineLength + 1 bytes are read, so the line fits.
        const auto end = static_cast<std::size_t>(feed - line_.data());
        CountLine(std::string_view(line_.data(), end), options, totals, block);
        after.assign(line_.begin() + static_cast<std::ptrdiff_t>(end) + 1, line_.end());
        // The next line starts where the bytes left over do: with the cursor at 1000 and 200 bytes
        // in after, at 800.
        return cursor.Offset() - after.size() < stop;
      }
    }
    if (line_.size() <= kMaxLineLength) {
      // The log ends with this line.
      CountLine(std::string_view(line_.data(), line_.size()), options, totals, block);
      return false;
    }
    ++totals.invalid;
    block.AddInvalid("line too long");
    ++block.lines;
  }
  // Skip the rest of the line, up to its line feed.
  for (;;) {
    // No line feed came before the cursor, so the next line would start at or after stop. The
    // mutex is already released here, so skipping a huge line holds up no other thread.
    if (cursor.Ended() || cursor.Offset() >= stop) {
      after.clear();
      return false;
    }
    after.clear();
    cursor.Append(after, BlockSize());
    const auto* feed = static_cast<const char*>(std::memchr(after.data(), '\n', after.size()));
    if (feed != nullptr) {
      after.erase(after.begin(), after.begin() + (feed - after.data()) + 1);
      return cursor.Offset() - after.size() < stop;
    }
  }
}

LineNumbers::LineNumbers(std::string file) : file_(std::move(file)) {}

void LineNumbers::Add(std::uint64_t sequence, BlockResult result)
{
  const std::lock_guard<std::mutex> lock(mutex_);
  if (sequence != next_) {
    waiting_.emplace(sequence, std::move(result));
    return;
  }
  Fold(result);
  ++next_;
  // The map is sorted, so its first entry is the only candidate. If next_ was 3 and 4, 5 and 7
  // wait, adding 3 folds 3, 4 and 5, and 7 waits on for 6.
  for (auto found = waiting_.begin(); found != waiting_.end() && found->first == next_;
       found = waiting_.erase(found)) {
    Fold(found->second);
    ++next_;
  }
  room_.notify_all();
}

void LineNumbers::WaitForRoom(std::uint64_t sequence, std::uint64_t window)
{
  std::unique_lock<std::mutex> lock(mutex_);
  // With next_ at 10 and a window of 8, block 17 goes ahead and 18 waits.
  room_.wait(lock, [&] { return stopped_ || sequence < next_ + window; });
}

void LineNumbers::Stop()
{
  const std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  room_.notify_all();
}

void LineNumbers::Fold(const BlockResult& result)
{
  for (const auto& [line, reason] : result.firstInvalid) {
    if (firstInvalid_.size() < Tally::kInvalidShown) {
      firstInvalid_.push_back({ file_, lines_ + line + 1, reason });
    }
  }
  lines_ += result.lines;
}
