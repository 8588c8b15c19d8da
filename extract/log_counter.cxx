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

void CountLog(const std::string& name, Counting& counting, LineNumbers& numbers)
{
  const LogFile file(name);
  struct stat info
  {};
  if (fstat(file.Descriptor(), &info) != 0) {
    file.FailWithErrno();
  }
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    file.FailWithErrno();
  }
  const std::unique_ptr<ByteSource> source = OpenSource(file, info);
  if (source->Size()) {
    CountInBlocks(*source, numbers, counting);
    if (name == "-") {
      // Read to its end, as from a pipe.
      lseek(file.Descriptor(), info.st_size, SEEK_SET);
    }
  } else {
    CountStreams({ { source.get(), &numbers } }, counting);
  }
}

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
  for (const auto& name : names) {
    LineNumbers numbers(name);
    CountLog(name, counting, numbers);
    AddLineNumbers(numbers, tally);
  }
  AddTotals(counting.totals, tally);
}
