#include "chart/page_hit_file.h"

#include <array>
#include <limits>
#include <string_view>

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

} // namespace

std::ifstream OpenPageHitFile()
{
  // An input-only stream: a missing file is not created.
  return std::ifstream(kPageHitFileName);
}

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

DailyCounts ReadPageHitFile()
{
  std::ifstream file = OpenPageHitFile();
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
