#include "chart/page_hit_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading blanks, an optional sign, then decimal digits; whatever follows is
// ignored.
std::int32_t ParseCount(std::string_view text)
{
  constexpr std::int64_t kMax = kMaxDailyCount;

  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Accumulating the magnitude stops growing just past the range, so any
  // number of digits is read without overflow.
  std::int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (magnitude <= kMax) {
      magnitude = magnitude * 10 + (text[at] - '0');
    }
  }
  return SaturatedCount(negative ? -magnitude : magnitude);
}

// What the data file holds for its reader: a stream of its first bytes, as
// many as five days' lines take; problem, where given, gets why it holds none
// to read.
std::istringstream OpenPageHitFile(std::string* problem)
{
  // Five days' lines take at most this much; a day's text is at most
  // kLineBufferSize - 1 characters and its line feed.
  constexpr std::size_t kMostRead = kDayCount * kLineBufferSize;
  std::string text;
  // Without blocking: a pipe without a writer would wait for one forever.
  const int fd = open(kPageHitFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int openError = errno;
  const std::string quoted = std::string("'") + kPageHitFileName + "'";
  if (fd < 0 && problem != nullptr) {
    *problem = openError == ENOENT
                 ? "no " + quoted + " in the working directory: pagehit-extract writes it"
                 : "cannot read " + quoted + ": " + std::strerror(openError);
  }
  if (fd >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPipeWaitMs);
    std::array<char, kMostRead> chunk{};
    while (text.size() < kMostRead) {
      // A file is ready at once; a pipe once a writer gives bytes or leaves.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
      pollfd ready{ fd, POLLIN, 0 };
      const int polled = poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (polled < 0 && errno == EINTR) {
        continue;
      }
      if (polled <= 0) {
        break;
      }
      const ssize_t n = read(fd, chunk.data(), kMostRead - text.size());
      if (n > 0) {
        text.append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break; // the end, or an error such as a folder's EISDIR
      }
    }
    struct stat status = {};
    if (problem != nullptr && fstat(fd, &status) == 0) {
      if (S_ISDIR(status.st_mode)) {
        *problem = "cannot read " + quoted + ": it is a folder";
      } else if (S_ISFIFO(status.st_mode) && text.empty()) {
        *problem = "cannot read " + quoted + ": it is a pipe that no program wrote to within " +
                   std::to_string(kPipeWaitMs) + " ms";
      }
    }
    close(fd);
  }
  return std::istringstream(text);
}

} // namespace

std::int32_t ReadDailyCount(std::istream& stream)
{
  // One character at a time: the standard getline consumes a line feed that
  // follows a full buffer, and fails the stream on a long line. A read error
  // (the name is a directory, say) ends the text like the end of the file.
  std::array<char, kLineBufferSize> line{};
  std::size_t length = 0;
  while (length < line.size() - 1) {
    const auto next = stream.peek();
    if (next == std::char_traits<char>::eof()) {
      break;
    }
    stream.ignore();
    if (next == '\n') {
      break;
    }
    line[length++] = std::char_traits<char>::to_char_type(next);
  }
  return ParseCount(std::string_view(line.data(), length));
}

DailyCounts ReadPageHitFile(std::string* problem)
{
  std::istringstream file = OpenPageHitFile(problem);
  DailyCounts counts{};
  for (std::int32_t& count : counts) {
    count = ReadDailyCount(file);
  }
  return counts;
}

std::string PageHitFileText(const WrittenCounts& counts)
{
  std::string text;
  for (const std::uint64_t count : counts) {
    text += std::to_string(count) + '\n';
  }
  return text;
}

std::string DataFileProblem(const std::filesystem::path& path)
{
  constexpr std::size_t kMostText = kMaxDataFileLines * kLineBufferSize;
  std::ifstream file(path, std::ios::binary);
  std::string text(kMostText + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad() || !file.is_open()) {
    return "cannot be read";
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMostText) {
    return "is larger than a data file";
  }
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t feed = std::min(text.find('\n', at), text.size());
    std::string_view line = std::string_view(text).substr(at, feed - at);
    at = feed + 1;
    if (lines == kMaxDataFileLines) {
      return "holds more than " + std::to_string(kMaxDataFileLines) + " lines";
    }
    while (!line.empty() && IsBlank(line.back())) {
      line.remove_suffix(1);
    }
    while (!line.empty() && IsBlank(line.front())) {
      line.remove_prefix(1);
    }
    if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
      line.remove_prefix(1);
      if (line.empty()) {
        return "holds a line that is not a count (line " + std::to_string(lines + 1) + ")";
      }
    }
    if (line.size() >= kLineBufferSize ||
        line.find_first_not_of("0123456789") != std::string_view::npos) {
      return "holds a line that is not a count (line " + std::to_string(lines + 1) + ")";
    }
  }
  return {};
}
