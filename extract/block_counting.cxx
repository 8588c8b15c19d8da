#include "extract/block_counting.h"

#include "extract/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace {

// A thread takes this many blocks at a time: few enough hand-overs that the
// threads seldom meet, enough units that they finish together.
constexpr std::uint64_t kBlocksPerUnit = 16;
// Past its unit's end, a thread reads its last line in steps that start at
// this size: most lines end within a few hundred bytes.
constexpr std::size_t kFirstTailRead = 4096;

// Counts the lines that start in [begin, end): a line belongs to the unit in
// which it starts, and may run on past the unit's end.
void CountUnit(ByteSource& source,
               std::uint64_t begin,
               std::uint64_t end,
               Counting& counting,
               ThreadTotals& totals,
               ReadBuffer& buffer,
               Buffer& after,
               BlockResult& result)
{
  const std::size_t block = BlockSize();
  // The first line here follows the first line feed at or after begin - 1.
  Cursor cursor(source, begin == 0 ? 0 : begin - 1);
  buffer.Refill(buffer.Text().size(), cursor, 0);
  if (begin != 0) {
    for (;;) {
      if (cursor.Offset() + 1 >= end) {
        return; // the unit lies inside a line that started earlier
      }
      buffer.Refill(
        buffer.Text().size(),
        cursor,
        static_cast<std::size_t>(std::min<std::uint64_t>(block, end - 1 - cursor.Offset())));
      const std::size_t feed = buffer.Text().find('\n');
      if (feed != std::string_view::npos) {
        buffer.Refill(feed + 1, cursor, 0);
        break;
      }
      if (cursor.Ended()) {
        return; // the log was cut short while it was read (copytruncate)
      }
    }
  }
  // The text starts with a line of this unit and ends at cursor.Offset().
  for (;;) {
    const std::string_view text = buffer.Text();
    const std::uint64_t at = cursor.Offset() - text.size();
    const std::size_t stop =
      at >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(end - at, text.size() + 1));
    const LinesCounted counted =
      CountLines(text, cursor.Ended(), stop, counting.options, totals, result);
    if (counted.stopped || cursor.Ended()) {
      return;
    }
    if (text.size() - counted.unfinished > block) {
      if (!counting.longLines.Count(text.substr(counted.unfinished),
                                    cursor,
                                    end,
                                    counting.options,
                                    totals,
                                    result,
                                    after)) {
        return;
      }
      buffer.Assign(after);
      continue;
    }
    const std::uint64_t next = cursor.Offset();
    const std::uint64_t want =
      next < end
        ? std::min<std::uint64_t>(block, end - next)
        : std::min<std::uint64_t>(block, std::max<std::uint64_t>(kFirstTailRead, next - end));
    buffer.Refill(counted.unfinished, cursor, static_cast<std::size_t>(want));
  }
}

} // namespace

void CountInBlocks(ByteSource& source, LineNumbers& numbers, Counting& counting)
{
  const std::uint64_t size = source.Size().value_or(0);
  const std::uint64_t unit = BlockSize() * kBlocksPerUnit;
  const std::uint64_t units = (size + unit - 1) / unit;
  // How far ahead of the first unfinished unit a thread may run: bounds the
  // results kept for numbering.
  const std::uint64_t window = 4 * std::uint64_t{ counting.options.threads } + 16;
  std::atomic<std::uint64_t> next{ 0 };
  std::atomic<bool> failed{ false };

  RunThreads(counting.options.threads, [&](unsigned thread) {
    try {
      ReadBuffer buffer;
      Buffer after;
      for (std::uint64_t k = next++; k < units; k = next++) {
        numbers.WaitForRoom(k, window);
        if (failed) {
          return;
        }
        BlockResult result;
        CountUnit(source,
                  k * unit,
                  std::min(size, (k + 1) * unit),
                  counting,
                  counting.totals[thread],
                  buffer,
                  after,
                  result);
        numbers.Add(k, std::move(result));
      }
    } catch (...) {
      failed = true;
      numbers.Stop();
      throw;
    }
  });
}
