// Finding the bytes that shape a log line, its spaces, quotes and brackets,
// 16 or 32 at a time with SSE2; a byte at a time off x86, or in the portable
// build.
#ifndef PAGEHIT_EXTRACT_LINE_SCANNER_H
#define PAGEHIT_EXTRACT_LINE_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__) && !defined(PAGEHIT_PORTABLE)
#define PAGEHIT_X86_VECTORS 1
#include <emmintrin.h>
#endif

// The first c in text[from, to), or to. Fields are mostly shorter than 32
// bytes: looking at 32 at a time, most searches end in their first step.
inline std::size_t FindByte(const char* text, char c, std::size_t from, std::size_t to)
{
#if PAGEHIT_X86_VECTORS
  const __m128i wanted = _mm_set1_epi8(c);
  auto mask = [&](std::size_t at) {
    return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), wanted)));
  };
  for (; from + 32 <= to; from += 32) {
    const unsigned found = mask(from) | mask(from + 16) << 16;
    if (found != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(found));
    }
  }
  if (from + 16 <= to) {
    const unsigned found = mask(from);
    if (found != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(found));
    }
    from += 16;
  }
#endif
  while (from < to && text[from] != c) {
    ++from;
  }
  return from;
}

// Whether an odd run of backslashes, none before text[from], comes just
// before text[at]: a quote there is part of its field, not its end (servers
// write a quote inside a field as \").
inline bool IsEscaped(std::string_view text, std::size_t from, std::size_t at)
{
  std::size_t backslashes = 0;
  while (at - backslashes > from && text[at - backslashes - 1] == '\\') {
    ++backslashes;
  }
  return backslashes % 2 == 1;
}

// Finds bytes in one line for the parser: the first c at or after from, or
// npos. The spaces and brackets of the line's first 32 bytes, where the
// client, ident and user end and the timestamp starts, are found at once.
class LineFinder
{
public:
  explicit LineFinder(std::string_view line) : line_(line)
  {
#if PAGEHIT_X86_VECTORS
    if (line.size() >= kFront) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data()));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + 16));
      auto mask = [&](char c) {
        const __m128i wanted = _mm_set1_epi8(c);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted))) |
               static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted))) << 16;
      };
      spaces_ = mask(' ');
      brackets_ = mask('[');
      front_ = kFront;
    }
#endif
  }

  std::size_t operator()(char c, std::size_t from) const
  {
    if (from < front_ && (c == ' ' || c == '[')) {
      const std::uint32_t found = (c == ' ' ? spaces_ : brackets_) >> from;
      if (found != 0) {
        return from + static_cast<std::size_t>(__builtin_ctz(found));
      }
      from = front_;
    }
    const std::size_t at = FindByte(line_.data(), c, from, line_.size());
    return at >= line_.size() ? std::string_view::npos : at;
  }

private:
  static constexpr std::size_t kFront = 32;

  std::string_view line_;
  std::size_t front_ = 0; // kFront when the masks hold the first bytes
  std::uint32_t spaces_ = 0;
  std::uint32_t brackets_ = 0;
};

#endif
