#include "extract/log_counter.h"

#include "extract/block_counting.h"
#include "extract/gzip_stream.h"
#include "extract/line_counting.h"
#include "extract/pipe_stream.h"
#include "extract/regular_file.h"
#include "extract/stream_counting.h"

#include <array>
#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsGzip(std::string_view first)
{
  return first.size() >= 2 && static_cast<unsigned char>(first[0]) == 0x1f &&
         static_cast<unsigned char>(first[1]) == 0x8b;
}

// The log's bytes: gzip is told by its magic bytes, never by the name. A
// regular file (standard input too) is read from its current position.
std::unique_ptr<ByteSource> OpenSource(const LogFile& file, const struct stat& info)
{
  if (S_ISREG(info.st_mode)) {
    const off_t position = lseek(file.Descriptor(), 0, SEEK_CUR);
    const auto start = static_cast<std::uint64_t>(position < 0 ? 0 : position);
    const auto end = std::max(start, static_cast<std::uint64_t>(info.st_size));
    std::array<char, 2> magic{};
    if (!IsGzip(std::string_view(magic.data(), file.ReadAt(magic.data(), magic.size(), start)))) {
      return std::make_unique<RegularFile>(file, start, end);
    }
    return std::make_unique<GzipStream>(file, std::string_view());
  }
  std::array<char, 2> first{};
  const std::string_view read(first.data(), file.Read(first.data(), first.size()));
  if (IsGzip(read)) {
    return std::make_unique<GzipStream>(file, read);
  }
  return std::make_unique<PipeStream>(file, read);
}

// Rotated logs (access.log.2.gz ... access.log.14.gz) are decompressed
// together, each by a thread of its own (stream_counting.h), in batches of at
// most this many open files.
constexpr std::size_t kMaxBatch = 64;

struct OpenLog
{
  explicit OpenLog(const std::string& name) : file(std::make_unique<LogFile>(name)), numbers(name)
  {
    if (fstat(file->Descriptor(), &info) != 0) {
      file->FailWithErrno();
    }
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      file->FailWithErrno();
    }
    source = OpenSource(*file, info);
  }

  std::unique_ptr<LogFile> file;
  struct stat info
  {};
  std::unique_ptr<ByteSource> source;
  LineNumbers numbers;
};

void AddTotals(const std::vector<ThreadTotals>& totals, Tally& tally)
{
  for (const auto& thread : totals) {
    for (const auto& [day, count] : thread.hits) {
      tally.hits[day] += count;
    }
    if (thread.anyValid && (!tally.anyValid || thread.earliestValid < tally.earliestValid)) {
      tally.earliestValid = thread.earliestValid;
      tally.anyValid = true;
    }
    tally.blanks += thread.blanks;
    tally.assets += thread.assets;
    tally.invalid += thread.invalid;
  }
}

void AddLineNumbers(const LineNumbers& numbers, Tally& tally)
{
  for (const auto& line : numbers.FirstInvalid()) {
    if (tally.firstInvalid.size() < Tally::kInvalidShown) {
      tally.firstInvalid.push_back(line);
    }
  }
  tally.lines += numbers.Lines();
}

} // namespace

void CountLogs(const std::vector<std::string>& names, const CountOptions& options, Tally& tally)
{
  Counting counting(options);
  // Compressed regular files in a row are counted together; anything else
  // alone, in order.
  std::vector<std::unique_ptr<OpenLog>> batch;
  auto countBatch = [&] {
    std::vector<StreamLog> streams;
    streams.reserve(batch.size());
    for (const auto& log : batch) {
      streams.push_back({ log->source.get(), &log->numbers });
    }
    if (!streams.empty()) {
      CountStreams(streams, counting);
    }
    for (const auto& log : batch) {
      AddLineNumbers(log->numbers, tally);
    }
    batch.clear();
  };
  for (const auto& name : names) {
    std::unique_ptr<OpenLog> log;
    try {
      log = std::make_unique<OpenLog>(name);
    } catch (...) {
      countBatch(); // an error in an earlier log comes first
      throw;
    }
    const bool regular = S_ISREG(log->info.st_mode);
    if (regular && !log->source->Size() && name != "-") {
      batch.push_back(std::move(log));
      if (batch.size() == kMaxBatch) {
        countBatch();
      }
      continue;
    }
    countBatch();
    if (log->source->Size()) {
      CountInBlocks(*log->source, log->numbers, counting);
      if (name == "-") {
        // Read to its end, as from a pipe.
        lseek(log->file->Descriptor(), log->info.st_size, SEEK_SET);
      }
    } else {
      CountStreams({ { log->source.get(), &log->numbers } }, counting);
    }
    AddLineNumbers(log->numbers, tally);
  }
  countBatch();
  AddTotals(counting.totals, tally);
}
