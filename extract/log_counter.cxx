#include "extract/log_counter.h"

#include "extract/log_input.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <sched.h>

namespace {

constexpr std::size_t kCacheLine = 64;
constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// A thread takes at least this many blocks of a regular file at a time: few
// enough hand-overs that the threads seldom meet, enough units that they
// finish together. At most kMaxUnits units a file, however large: the lines
// of each are kept to number the invalid lines.
constexpr std::uint64_t kBlocksPerUnit = 16;
constexpr std::uint64_t kMaxUnits = 65536;
// Past its unit's end, a thread reads its last line in steps that start at
// this size: most lines end within a few hundred bytes.
constexpr std::size_t kFirstTailRead = 4096;
// A stream's reader hands out this many blocks of lines at a time, and at
// most kMaxInFlight such items are on their way: enough to keep every thread
// busy, few enough that memory stays small.
constexpr std::size_t kBlocksPerItem = 4;
constexpr std::size_t kMaxInFlight = 32;
// Logs open at once, at most: a gzip stream's inflate state and buffers take
// a few hundred KiB.
constexpr std::size_t kMaxOpenLogs = 16;

// Reads a log front to back from an offset.
class Cursor
{
public:
  Cursor(LogInput& input, std::uint64_t offset)
    : input_(input), offset_(offset), size_(input.Size())
  {
  }

  // Fills into with up to size bytes; fewer only at the end of the log, after
  // which Ended() holds.
  std::size_t Read(char* into, std::size_t size)
  {
    const std::size_t want =
      size_ ? static_cast<std::size_t>(std::min<std::uint64_t>(size, *size_ - offset_)) : size;
    const std::size_t got = want == 0 ? 0 : input_.Read(into, want, offset_);
    offset_ += got;
    ended_ = got < size || (size_ && offset_ == *size_);
    return got;
  }
  std::uint64_t Offset() const { return offset_; }
  bool Ended() const { return ended_; }

private:
  LogInput& input_;
  std::uint64_t offset_;
  std::optional<std::uint64_t> size_;
  bool ended_ = false;
};

// Text read from a log, not zeroed when made. Each read goes to an address
// whose remainder modulo 64 is its offset's in the log: some processors copy
// from the page cache several times faster so (five times, on AMD EPYC).
class Bytes
{
public:
  explicit Bytes(std::size_t capacity)
    : storage_(new char[capacity + 2 * kCacheLine]), capacity_(capacity)
  {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    base_ = storage_.get() + (kCacheLine - address % kCacheLine);
    begin_ = base_;
  }

  std::string_view View() const { return { begin_, size_ }; }
  // Replaces the text with text (which may lie in it), placed for a read at
  // offset after it.
  void Assign(std::string_view text, std::uint64_t offset)
  {
    char* begin = base_ + (offset - text.size()) % kCacheLine;
    if (!text.empty()) {
      std::memmove(begin, text.data(), text.size());
    }
    begin_ = begin;
    size_ = text.size();
  }
  void Truncate(std::size_t size) { size_ = std::min(size_, size); }
  // Appends up to size bytes (as many as there is room for) read by cursor.
  void Append(Cursor& cursor, std::size_t size)
  {
    const auto room = capacity_ + kCacheLine - static_cast<std::size_t>(begin_ - base_) - size_;
    size_ += cursor.Read(begin_ + size_, std::min(size, room));
  }

private:
  std::unique_ptr<char[]> storage_;
  std::size_t capacity_;
  char* base_;
  char* begin_;
  std::size_t size_ = 0;
};

// The first byte at or after at that is not NUL, or the end.
std::size_t SkipNuls(std::string_view text, std::size_t at)
{
  // Eight bytes at a time: a hole may be gigabytes long.
  for (std::uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word != 0) {
      break;
    }
  }
  while (at < text.size() && text[at] == '\0') {
    ++at;
  }
  return at;
}

// One thread's means of counting: its parser and the tally of what it counts.
struct Worker
{
  Worker(const CountOptions& options, std::size_t pathsKept)
    : parser(options.parse), pathsKept(pathsKept)
  {
    tally.paths = PathCounts(pathsKept);
  }

  // What it counted since the last time; its tally starts afresh.
  LogTally Take()
  {
    LogTally counted = std::move(tally);
    tally = LogTally();
    tally.paths = PathCounts(pathsKept);
    return counted;
  }

  void Count(std::string_view line, std::uint64_t offset, std::uint64_t unit)
  {
    const LogLine parsed = parser.Parse(line);
    tally.Add(parsed, line, offset, unit, parser.UtcOffset(), parser.CountedPath());
  }
  // Counts the lines of text at offset, which end with a line feed or, when
  // atEnd, at its end; NUL bytes before a line are skipped. Each line is
  // counted here as Count would, which the compiler then keeps in the loop.
  void CountLines(std::string_view text, bool atEnd, std::uint64_t offset, std::uint64_t unit)
  {
    for (std::size_t at = 0; at < text.size();) {
      at = text[at] == '\0' ? SkipNuls(text, at) : at;
      const auto* feed =
        static_cast<const char*>(std::memchr(text.data() + at, '\n', text.size() - at));
      const std::size_t end =
        feed == nullptr ? text.size() : static_cast<std::size_t>(feed - text.data());
      if (end < text.size() || (atEnd && at < end)) {
        const std::string_view line = text.substr(at, end - at);
        const LogLine parsed = parser.Parse(line);
        tally.Add(parsed, line, offset + at, unit, parser.UtcOffset(), parser.CountedPath());
      }
      at = end + 1;
    }
  }

  AccessLogParser parser;
  std::size_t pathsKept;
  LogTally tally;
  std::unique_ptr<Bytes> unitText;
};

// Lines longer than a block are rare: they are counted one at a time in one
// buffer, so that memory stays bounded whatever the input and thread count.
class LongLines
{
public:
  explicit LongLines(std::size_t block) : block_(block) {}

  // text holds the start of a line at offset, more than a block and no line
  // feed; cursor reads on from its end. Reads the rest of the line and counts
  // it, then leaves in text what followed its line feed. A line too long is
  // skipped up to its line feed, or to offset end where others' lines start.
  void Count(Bytes& text,
             std::uint64_t offset,
             Cursor& cursor,
             std::uint64_t end,
             Worker& worker,
             std::uint64_t unit)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!line_) {
      line_ = std::make_unique<Bytes>(kMaxLineLength + (kBlocksPerItem + 2) * block_);
    }
    line_->Assign(text.View(), cursor.Offset());
    while (line_->View().size() <= kMaxLineLength && !cursor.Ended()) {
      const std::size_t old = line_->View().size();
      line_->Append(cursor, std::min(block_, kMaxLineLength + 1 - old));
      const std::size_t feed = line_->View().find('\n', old);
      if (feed != std::string_view::npos) {
        worker.Count(line_->View().substr(0, feed), offset, unit);
        text.Assign(line_->View().substr(feed + 1), cursor.Offset());
        return;
      }
    }
    text.Assign({}, cursor.Offset());
    if (line_->View().size() <= kMaxLineLength) {
      worker.Count(line_->View(), offset, unit); // the log ends with this line
      return;
    }
    lock.unlock();
    LogLine tooLong;
    tooLong.fault = LineFault::TooLong;
    worker.tally.Add(tooLong, {}, offset, unit, 0, {});
    while (!cursor.Ended() && cursor.Offset() < end) {
      text.Assign({}, cursor.Offset());
      text.Append(cursor, block_);
      const std::size_t feed = text.View().find('\n');
      if (feed != std::string_view::npos) {
        text.Assign(text.View().substr(feed + 1), cursor.Offset());
        return;
      }
    }
    text.Assign({}, cursor.Offset());
  }

private:
  std::size_t block_;
  std::mutex mutex_;
  std::unique_ptr<Bytes> line_;
};

// Runs work() on up to threads threads, the calling one among them. When no
// more threads can be started (a limit on processes or memory), the work runs
// on those that could. Rethrows the first exception any work threw.
template<typename Work>
void RunThreads(unsigned threads, Work work)
{
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto guarded = [&] {
    try {
      work();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failureMutex);
      failure = failure ? failure : std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned thread = 1; thread < threads; ++thread) {
      pool.emplace_back(guarded);
    }
  } catch (const std::system_error&) { // go on with the threads there are
  } catch (const std::bad_alloc&) {
  }
  guarded();
  for (auto& thread : pool) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// The logs being counted, and the work they give: the units of a regular
// file, the reading of a stream, and the items of lines its reader hands out.
class Counting
{
public:
  Counting(const std::vector<std::string>& names, const CountOptions& options)
    : names_(names), options_(options), block_(options.blockSize),
      maxInFlight_(std::min<std::size_t>(kMaxInFlight, 2 * std::size_t{ options.threads })),
      pathsKept_(std::max<std::size_t>(2, kPathsKept / (names.size() + options.threads))),
      longLines_(options.blockSize)
  {
  }

  // One thread's part, until there is no more work.
  void Work()
  {
    Worker worker(options_, pathsKept_);
    std::unique_lock<std::mutex> lock(mutex_);
    // The regular file whose units the worker's tally holds: they are added
    // to the log's tally once the worker turns to other work, not unit by
    // unit, so that the threads seldom wait for each other.
    Log* holding = nullptr;
    auto handOver = [&] {
      if (holding != nullptr) {
        Log& log = *std::exchange(holding, nullptr);
        log.tally.Merge(worker.Take());
        --log.holders;
        FinishIfCounted(log);
      }
    };
    // Runs task without the lock; a failure is the log's.
    auto outside = [&](Log& log, auto task) {
      ++busy_;
      lock.unlock();
      try {
        task();
      } catch (...) {
        const std::lock_guard<std::mutex> relock(mutex_);
        RecordFailure(log);
      }
      lock.lock();
      --busy_;
    };
    for (;;) {
      OpenLogs();
      // A stream is read first: it takes one thread from front to back.
      const auto stream = std::find_if(open_.begin(), open_.end(), [&](const Log* log) {
        return !log->input->Size() && !log->reading && !Cancelled(*log);
      });
      const auto file = std::find_if(open_.begin(), open_.end(), [&](const Log* log) {
        return log->unitsTaken < log->units && !Cancelled(*log);
      });
      if (!queue_.empty()) {
        handOver();
        Item item = std::move(queue_.front());
        queue_.pop_front();
        outside(*item.log, [&] { CountItem(item, worker); });
        Fold(item, worker);
      } else if (stream != open_.end()) {
        Log& log = **stream;
        handOver();
        log.reading = true;
        outside(log, [&] { ReadStream(log, worker); });
        log.read = true;
        FinishIfCounted(log);
      } else if (file != open_.end()) {
        Log& log = **file;
        if (holding != &log) {
          handOver();
          holding = &log;
          ++log.holders;
        }
        const std::uint64_t unit = log.unitsTaken++;
        outside(log, [&] { CountUnit(log, unit, worker); });
        ++log.unitsCounted;
      } else if (holding != nullptr) {
        handOver();
      } else if (busy_ == 0) {
        changed_.notify_all();
        return;
      } else {
        changed_.wait(lock);
      }
    }
  }

  // The counts, each log's bytes counted once.
  std::vector<LogCount> Result()
  {
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    FindRepeats();
    std::vector<LogCount> counts;
    for (auto& log : logs_) {
      counts.push_back({ names_[log->index], std::move(log->tally), log->sameAs, log->inside });
    }
    return counts;
  }

private:
  struct Log
  {
    std::size_t index = 0;
    std::unique_ptr<LogInput> input;
    LogTally tally;
    // What the log's bytes are: where they come from, the log counted in
    // its place; of a log that can be read again, their length inflated and
    // the first of them.
    LogInput::Identity source;
    std::optional<std::size_t> sameAs;
    bool inside = false;
    std::optional<std::uint64_t> length;
    std::string head;
    // A regular file: its units, taken and counted, and the lines of each;
    // the threads whose tallies hold some of its units.
    std::uint64_t unitSize = 0;
    std::uint64_t units = 0;
    std::uint64_t unitsTaken = 0;
    std::uint64_t unitsCounted = 0;
    std::size_t holders = 0;
    std::vector<std::uint64_t> unitLines;
    // A stream: whether its reading began and ended; its items handed out and
    // those added to its tally, in order, with their lines; the tallies of
    // items counted before their turn.
    bool reading = false;
    bool read = false;
    std::uint64_t items = 0;
    std::uint64_t folded = 0;
    std::uint64_t linesFolded = 0;
    std::map<std::uint64_t, LogTally> waiting;
  };
  // Whole lines of a stream at offset; the last line's line feed is missing
  // only at its end.
  struct Item
  {
    Log* log;
    std::uint64_t sequence;
    std::uint64_t offset;
    std::unique_ptr<Bytes> text;
    bool atEnd;
  };

  bool Cancelled(const Log& log) const { return failed_ < log.index; }

  // Marks the logs whose bytes another counted log holds: the same bytes
  // as an earlier one, or the start of a longer one. The longest are taken
  // first, and a log is compared with those counted so far whose first bytes
  // start with its own; its bytes are read again only where it is longer than
  // those first bytes.
  void FindRepeats()
  {
    std::vector<Log*> candidates;
    for (auto& log : logs_) {
      if (!log->sameAs && log->length.value_or(0) > 0) {
        candidates.push_back(log.get());
      }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Log* a, const Log* b) {
      return *a->length != *b->length ? *a->length > *b->length : a->index < b->index;
    });
    std::map<std::string, std::vector<Log*>> counted; // by their first bytes
    for (Log* log : candidates) {
      const Log* holder = nullptr;
      for (auto same = counted.lower_bound(log->head);
           holder == nullptr && same != counted.end() &&
           same->first.compare(0, log->head.size(), log->head) == 0;
           ++same) {
        for (const Log* other : same->second) {
          if (log->head.size() == *log->length || HoldsTheStartOf(*other, *log)) {
            holder = other;
            break;
          }
        }
      }
      if (holder == nullptr) {
        counted[log->head].push_back(log);
      } else {
        log->sameAs = holder->index;
        log->inside = *log->length < *holder->length;
        log->tally = LogTally();
      }
    }
  }

  // Whether holder's bytes start with all of log's, both read again; false
  // where either is no longer the file it was. Two gzip logs of the same
  // length are first compared as stored: equal compressed bytes are equal
  // lines, without inflating either (a rotated log copied, say).
  bool HoldsTheStartOf(const Log& holder, const Log& log) const
  {
    try {
      LogInput again(names_[log.index]);
      LogInput holderAgain(names_[holder.index]);
      if (again.Source() != log.source || holderAgain.Source() != holder.source) {
        return false;
      }
      if (again.Compressed() && holderAgain.Compressed() && *log.length == *holder.length &&
          SameStoredBytes(again, holderAgain)) {
        return true;
      }
      return SameStart(again, holderAgain, *log.length);
    } catch (const InputError&) {
      return false;
    }
  }

  // The first log in input order that failed gives the error: the logs before
  // it are counted to their end, in case one of them fails too.
  void RecordFailure(const Log& log)
  {
    if (log.index < failed_) {
      failed_ = log.index;
      failure_ = std::current_exception();
    }
  }

  void OpenLogs()
  {
    while (logs_.size() < names_.size() && open_.size() < kMaxOpenLogs && failed_ == kNone) {
      auto log = std::make_unique<Log>();
      log->index = logs_.size();
      log->tally.paths = PathCounts(pathsKept_);
      try {
        log->input = std::make_unique<LogInput>(names_[log->index]);
      } catch (const InputError& error) {
        // Past the limit on open files, the log waits for one of those open.
        if ((error.Errno() == EMFILE || error.Errno() == ENFILE) && !open_.empty()) {
          return;
        }
        RecordFailure(*log);
        return;
      }
      log->source = log->input->Source();
      const auto [same, first] = sources_.emplace(log->source, log->index);
      if (!first) {
        // The same file named again: not read again.
        log->sameAs = same->second;
        log->read = true;
      } else if (const auto size = log->input->Size()) {
        log->unitSize = std::max(kBlocksPerUnit * block_, (*size + kMaxUnits - 1) / kMaxUnits);
        log->units = (*size + log->unitSize - 1) / log->unitSize;
        log->unitLines.resize(log->units);
      }
      open_.push_back(log.get());
      logs_.push_back(std::move(log));
      changed_.notify_all();
      FinishIfCounted(*logs_.back());
    }
  }

  // Once all of a log is counted: its invalid lines get their numbers from
  // the lines of the units before theirs, and its file is closed.
  void FinishIfCounted(Log& log)
  {
    if (log.input->Size() ? log.unitsCounted < log.units || log.holders > 0
                          : !log.read || log.folded < log.items) {
      return;
    }
    std::vector<std::uint64_t> before(log.units + 1, 0);
    std::partial_sum(log.unitLines.begin(), log.unitLines.end(), before.begin() + 1);
    for (InvalidLine& line : log.tally.firstInvalid) {
      if (line.unit != InvalidLine::kNoUnit) {
        line.line += before[line.unit];
        line.unit = InvalidLine::kNoUnit;
      }
    }
    log.unitLines = {};
    if (!log.sameAs) {
      try {
        log.input->CheckNotShortened();
        if (log.input->ReadsAgain()) {
          log.length = log.input->Size() ? log.input->Size() : log.input->InflatedLength();
          log.head = log.input->Head();
        }
      } catch (const InputError&) {
        RecordFailure(log);
      }
    }
    log.input.reset();
    open_.erase(std::find(open_.begin(), open_.end(), &log));
    changed_.notify_all();
  }

  // Adds what worker counted of item to its log's tally, in the order of the
  // items, its invalid lines numbered on from the lines of those before.
  void Fold(Item& item, Worker& worker)
  {
    Log& log = *item.log;
    log.waiting.emplace(item.sequence, worker.Take());
    if (item.text) {
      spare_.push_back(std::move(item.text));
    }
    for (auto next = log.waiting.begin(); next != log.waiting.end() && next->first == log.folded;
         next = log.waiting.erase(next)) {
      for (InvalidLine& line : next->second.firstInvalid) {
        line.line += log.linesFolded;
      }
      log.linesFolded += next->second.lines;
      log.tally.Merge(next->second);
      ++log.folded;
      --inFlight_;
    }
    if (inFlight_ <= maxInFlight_) {
      room_.notify_all();
    }
    FinishIfCounted(log);
  }

  // Reads the lines that start in [begin, end) of a log (a stream: all of
  // it), and gives them to take(cut, atEnd) in pieces of whole lines: text up
  // to cut, the rest to be left in text for the next read at the cursor.
  template<typename Take>
  void ReadLines(Log& log,
                 std::uint64_t begin,
                 std::uint64_t end,
                 std::size_t step,
                 Bytes& text,
                 Worker& worker,
                 std::uint64_t unit,
                 Take take)
  {
    // The first line follows the first line feed at or after begin - 1.
    Cursor cursor(*log.input, begin == 0 ? 0 : begin - 1);
    text.Assign({}, cursor.Offset());
    while (begin != 0) {
      if (cursor.Offset() + 1 >= end || cursor.Ended()) {
        return; // the unit lies inside a line that started earlier, or the log was cut short
      }
      text.Assign({}, cursor.Offset());
      text.Append(cursor, static_cast<std::size_t>(std::min(step, end - 1 - cursor.Offset())));
      const std::size_t feed = text.View().find('\n');
      if (feed != std::string_view::npos) {
        text.Assign(text.View().substr(feed + 1), cursor.Offset());
        break;
      }
    }
    // NUL bytes skipped before the text's first line, which starts before them.
    std::uint64_t skipped = 0;
    while (!Cancelled(log)) {
      if (const std::size_t nuls = SkipNuls(text.View(), 0); nuls > 0) {
        text.Assign(text.View().substr(nuls), cursor.Offset());
        skipped += nuls;
      }
      const std::uint64_t offset = cursor.Offset() - text.View().size();
      if (offset - skipped >= end || (text.View().empty() && cursor.Ended())) {
        return;
      }
      if (text.View().size() > block_) {
        // No line feed in the text: one line, longer than a block.
        skipped = 0;
        longLines_.Count(text, offset, cursor, end, worker, unit);
        if (unit == InvalidLine::kNoUnit) {
          const std::lock_guard<std::mutex> lock(mutex_);
          Item item{ &log, log.items++, offset, nullptr, false };
          ++inFlight_;
          Fold(item, worker);
        }
        continue;
      }
      const std::uint64_t next = cursor.Offset();
      text.Append(cursor,
                  static_cast<std::size_t>(
                    next < end ? std::min(step, end - next)
                               : std::min(step, std::max(kFirstTailRead, next - end))));
      // Cut after the last line feed; past the unit's end, after the one
      // that ends its last line.
      const std::string_view view = text.View();
      const std::size_t last =
        cursor.Offset() >= end ? end - 1 - std::min(offset, end - 1) : view.size();
      const auto* feed = static_cast<const char*>(
        last < view.size() ? std::memchr(view.data() + last, '\n', view.size() - last) : nullptr);
      feed =
        feed != nullptr ? feed : static_cast<const char*>(memrchr(view.data(), '\n', view.size()));
      if (feed != nullptr || cursor.Ended()) {
        skipped = 0;
        take(feed == nullptr ? view.size() : static_cast<std::size_t>(feed - view.data()) + 1,
             feed == nullptr,
             offset,
             cursor.Offset());
      }
    }
  }

  // Counts the lines that start in the unit: a line belongs to the unit in
  // which it starts, and may run on past the unit's end.
  void CountUnit(Log& log, std::uint64_t unit, Worker& worker)
  {
    if (!worker.unitText) {
      worker.unitText = std::make_unique<Bytes>(2 * block_);
    }
    Bytes& text = *worker.unitText;
    const std::uint64_t counted = worker.tally.lines;
    const std::uint64_t begin = unit * log.unitSize;
    const std::uint64_t end = std::min(*log.input->Size(), begin + log.unitSize);
    ReadLines(log,
              begin,
              end,
              block_,
              text,
              worker,
              unit,
              [&](std::size_t cut, bool atEnd, std::uint64_t offset, std::uint64_t next) {
                worker.CountLines(text.View().substr(0, cut), atEnd, offset, unit);
                text.Assign(text.View().substr(cut), next);
              });
    // The unit's lines, and its invalid lines numbered within it.
    log.unitLines[unit] = worker.tally.lines - counted;
    for (InvalidLine& line : worker.tally.firstInvalid) {
      line.line -= line.unit == unit ? counted : 0;
    }
  }

  // Cuts a stream into items of whole lines and hands them out.
  void ReadStream(Log& log, Worker& worker)
  {
    std::unique_ptr<Bytes> text = TakeSpare();
    ReadLines(log,
              0,
              kEnd,
              kBlocksPerItem * block_,
              *text,
              worker,
              InvalidLine::kNoUnit,
              [&](std::size_t cut, bool atEnd, std::uint64_t offset, std::uint64_t next) {
                // The item's lines go on in a spare buffer; the rest stays.
                std::unique_ptr<Bytes> lines = TakeSpare();
                lines->Assign(text->View().substr(cut), next);
                text->Truncate(cut);
                std::swap(*text, *lines);
                Hand({ &log, 0, offset, std::move(lines), atEnd }, worker);
              });
  }

  // Queues an item; while too many are on their way, helps count them or
  // waits for those being counted.
  void Hand(Item item, Worker& worker)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    item.sequence = item.log->items++;
    ++inFlight_;
    queue_.push_back(std::move(item));
    changed_.notify_one();
    while (inFlight_ > maxInFlight_) {
      if (queue_.empty()) {
        room_.wait(lock);
        continue;
      }
      Item next = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      CountItem(next, worker);
      lock.lock();
      Fold(next, worker);
    }
  }

  void CountItem(Item& item, Worker& worker)
  {
    if (!Cancelled(*item.log)) {
      worker.CountLines(item.text->View(), item.atEnd, item.offset, InvalidLine::kNoUnit);
    }
  }

  std::unique_ptr<Bytes> TakeSpare()
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) {
      return std::make_unique<Bytes>((kBlocksPerItem + 1) * block_);
    }
    std::unique_ptr<Bytes> bytes = std::move(spare_.back());
    spare_.pop_back();
    return bytes;
  }

  const std::vector<std::string>& names_;
  const CountOptions& options_;
  const std::size_t block_;
  const std::size_t maxInFlight_;
  const std::size_t pathsKept_; // by each thread's tally and each log's, so that all stay small
  LongLines longLines_;

  std::mutex mutex_;
  std::condition_variable changed_;                   // work came, or a log was done
  std::condition_variable room_;                      // items were done
  std::vector<std::unique_ptr<Log>> logs_;            // opened so far, in order
  std::map<LogInput::Identity, std::size_t> sources_; // the first log of each file
  std::vector<Log*> open_;                            // those not done yet
  std::deque<Item> queue_;
  std::size_t inFlight_ = 0;                  // items handed out and not yet in their log's tally
  std::vector<std::unique_ptr<Bytes>> spare_; // to use again: fresh ones cost page faults
  std::size_t busy_ = 0;                      // threads at work outside the lock
  std::atomic<std::size_t> failed_{ kNone };  // the first log in order that failed
  std::exception_ptr failure_;
};

} // namespace

unsigned UsableCpus()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

std::vector<LogCount> CountLogs(const std::vector<std::string>& names, const CountOptions& options)
{
  Counting counting(names, options);
  RunThreads(options.threads, [&] { counting.Work(); });
  return counting.Result();
}
