#include "snapshot/chart_source.h"
#include "common/quoted.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The data file opened as its reader opens it, without waiting, and held
// open while the counts are read: what a writer gave a pipe under its name
// stays in the pipe for the reader.
class HeldDataFile
{
public:
  HeldDataFile() : fd_(open(kPageHitFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
  ~HeldDataFile()
  {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  HeldDataFile(const HeldDataFile&) = delete;
  HeldDataFile& operator=(const HeldDataFile&) = delete;

  // Why its counts cannot be read; empty where they can.
  std::string Problem() const;

private:
  int fd_;
  int error_ = errno; // open's, as fd_ is made first
};

std::string HeldDataFile::Problem() const
{
  const std::string cannot = "cannot read " + Quoted(kPageHitFileName) + ": ";
  if (fd_ < 0) {
    return error_ == ENOENT ? "no " + Quoted(kPageHitFileName) +
                                " in the working directory: pagehit-extract writes it"
                            : cannot + std::strerror(error_);
  }
  struct stat status = {};
  if (fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
    return cannot + "it is a folder";
  }
  if (S_ISFIFO(status.st_mode)) {
    // Bytes waiting in the pipe, looked at without taking them.
    pollfd ready{ fd_, POLLIN, 0 };
    int waiting = 0;
    if (poll(&ready, 1, kPipeWaitMs) <= 0 || ioctl(fd_, FIONREAD, &waiting) != 0 || waiting == 0) {
      return cannot + "it is a pipe that no program wrote to within " +
             std::to_string(kPipeWaitMs) + " ms";
    }
  }
  return {};
}

bool HoldsTheCounts(const CountRecord& record, const DailyCounts& counts)
{
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < kDayCount; ++i) {
    const auto held = static_cast<std::int64_t>(std::min(record.counts[i], kLargest));
    if (SaturatedCount(held) != counts[i]) {
      return false;
    }
  }
  return true;
}

} // namespace

ChartSource ReadChartSource(std::optional<Day> firstDay,
                            ChartLook look,
                            std::string& unreadable,
                            std::string& ignored)
{
  ignored.clear();
  ChartSource source;
  // Read as one pair: pagehit-extract replaces neither while this is held.
  const CountPairLock lock(kPageHitFileName, CountPairLock::Use::kRead);
  const HeldDataFile dataFile;
  unreadable = dataFile.Problem();
  if (unreadable.empty()) {
    source.days.counts = ReadPageHitFile();
  }
  const std::filesystem::path path = CountRecordPath(kPageHitFileName);
  std::string problem;
  std::optional<CountRecord> record = ReadCountRecord(path, problem);
  if (record && !HoldsTheCounts(*record, source.days.counts)) {
    record.reset();
    problem = "has counts that are not those of " + Quoted(kPageHitFileName);
    source.unused = UnusedRecord::kOtherCounts;
  } else if (!problem.empty()) {
    source.unused = UnusedRecord::kUnreadable;
  }
  if (!problem.empty()) {
    const char* undated = look == ChartLook::Viewer ? "; the days keep the fixed labels"
                                                    : "; the days' dates are not known";
    ignored =
      "ignoring " + Quoted(path.string()) + ", which " + problem + (firstDay ? "" : undated);
  }
  source.record = record;
  source.firstDay =
    firstDay ? firstDay : (record ? std::optional<Day>(record->firstDay) : std::nullopt);
  source.days.labels = source.firstDay ? DatedDayLabels(*source.firstDay) : FixedDayLabels();
  return source;
}
