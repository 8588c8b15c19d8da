// Finding line feeds and the bytes that shape a log line's fields, 16 to 64
// bytes at a time: the line feeds of a whole block with AVX2 (and BMI and
// POPCNT) where the processor has it, checked at run time, else SSE2; a
// line's spaces, quotes and brackets with SSE2. A byte at a time where there
// is neither.
#ifndef PAGEHIT_EXTRACT_LINE_SCANNER_H
#define PAGEHIT_EXTRACT_LINE_SCANNER_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

enum class ScanWith
{
  Bytes,
  Sse2,
  Avx2,
};

// What this processor runs fastest, checked once.
ScanWith BestScan();

// Line feeds are found in windows of this many chunks of 64 bytes: few
// enough that their offsets take little memory and stay in the cache.
constexpr std::size_t kScanWindow = 64;

// Writes the offsets of the line feeds in chunks first to first + count - 1
// of text (64 bytes each, the last maybe fewer) to feeds, which has room for
// 64 per chunk and 4 more; returns how many there are. text holds less than
// 4 GiB.
std::size_t FindLineFeeds(std::string_view text,
                          std::size_t first,
                          std::size_t count,
                          ScanWith how,
                          std::uint32_t* feeds);

// A text whose lines are walked front to back, its line feeds found a window
// at a time.
class ScannedText
{
public:
  explicit ScannedText(ScanWith how = BestScan()) : how_(how) {}

  void Scan(std::string_view text)
  {
    text_ = text;
    scanned_ = 0;
    count_ = 0;
    next_ = 0;
  }

  // The first line feed at or after from, or the text's size; from never
  // goes back.
  std::size_t NextLineFeed(std::size_t from)
  {
    const std::size_t chunks = (text_.size() + 63) / 64;
    for (;;) {
      while (next_ < count_ && feeds_[next_] < from) {
        ++next_;
      }
      if (next_ < count_) {
        return feeds_[next_];
      }
      scanned_ = std::max(scanned_, from / 64);
      if (scanned_ >= chunks) {
        return text_.size();
      }
      const std::size_t window = std::min(kScanWindow, chunks - scanned_);
      count_ = FindLineFeeds(text_, scanned_, window, how_, feeds_.data());
      scanned_ += window;
      next_ = 0;
    }
  }

private:
  ScanWith how_;
  std::string_view text_;
  std::array<std::uint32_t, 64 * kScanWindow + 4> feeds_{};
  std::size_t scanned_ = 0; // chunks
  std::size_t count_ = 0;
  std::size_t next_ = 0;
};

// The first c in text[from, to), or to. Fields are mostly shorter than 32
// bytes: looking at 32 at a time, most searches end in their first step.
inline std::size_t FindByte(const char* text, char c, std::size_t from, std::size_t to)
{
#if defined(__x86_64__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (; from + 32 <= to; from += 32) {
    const auto low = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from)), wanted)));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + 16)), wanted)));
    if ((low | high) != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(low | high << 16));
    }
  }
  for (; from + 16 <= to; from += 16) {
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from)), wanted)));
    if (found != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(found));
    }
  }
#endif
  while (from < to && text[from] != c) {
    ++from;
  }
  return from;
}

// Finds bytes in one line for ParseLogLine: the first c at or after from, or
// npos. The spaces and brackets of the line's first 32 bytes, where the
// client, ident and user end and the timestamp starts, are found at once.
class LineFinder
{
public:
  explicit LineFinder(std::string_view line) : line_(line)
  {
#if defined(__x86_64__)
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
