// Arbitrary bytes as the data file's content, read as the chart reads it: five
// counts. Each read must take exactly one line of at most 255 characters (and
// the line feed that ends it within that limit), and each count must be what
// strtol makes of that text, held to the 32-bit range.
#include "chart/page_hit_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kMaxText = kLineBufferSize - 1;

std::size_t Position(std::istringstream& stream)
{
  return static_cast<std::size_t>(stream.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
}

// The reference count: the C library's parse of the text up to its first NUL.
std::int32_t ReferenceCount(const std::string& text)
{
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::istringstream stream(content);
  for (int day = 0; day < 5; ++day) {
    const std::size_t start = Position(stream);
    const std::int32_t count = ReadDailyCount(stream);
    const std::size_t taken = Position(stream) - start;

    // The line this read should have taken, from the raw bytes.
    const std::size_t window = std::min(kMaxText, size - start);
    const std::size_t feed = content.find('\n', start);
    const bool endsInFeed = feed != std::string::npos && feed - start < window;
    const std::size_t textLength = endsInFeed ? feed - start : window;
    if (taken != textLength + (endsInFeed ? 1 : 0)) {
      std::abort();
    }
    if (count != ReferenceCount(content.substr(start, textLength))) {
      std::abort();
    }
  }
  return 0;
}
