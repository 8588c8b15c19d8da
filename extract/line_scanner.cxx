/*
 * Finds the line feeds of a text and writes their offsets in ascending order. FindLineFeeds
 * chooses a routine by ScanWith, gives it the whole 64-byte chunks, then the last partial one in a
 * padded copy, so that no routine reads past the text. Each routine makes a 64-bit mask of a
 * chunk, bit i for byte i, which AddFeeds or AddFeedsFast turns into offsets. BestScan tells which
 * routine suits the processor. Offsets have 32 bits, so the text must be smaller than 4 GiB.
 */
#include "extract/line_scanner.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// As many bytes as a mask has bits.
constexpr std::size_t kChunk = 64;

// Appends the offsets of the set bits of mask, plus base, at feeds + count;
// returns the new count.
inline std::size_t AddFeeds(std::uint64_t mask,
                            std::uint32_t base,
                            std::uint32_t* feeds,
                            std::size_t count)
{
  // Each step clears the lowest set bit: with base 64, the mask 0b10100 gives 66, then 68.
  for (; mask != 0; mask &= mask - 1) {
    feeds[count++] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask));
  }
  return count;
}

#if defined(__x86_64__)
// The same without a branch to mispredict on most masks: writes two offsets
// whatever the count (lines of log are longer than 32 bytes, so a mask seldom
// has more).
__attribute__((target("popcnt,bmi"), always_inline)) inline std::size_t
AddFeedsFast(std::uint64_t mask, std::uint32_t base, std::uint32_t* feeds, std::size_t count)
{
  const auto found = static_cast<std::size_t>(__builtin_popcountll(mask));
  std::uint32_t* out = feeds + count;
  // The top bit keeps ctz defined; what it gives is overwritten or unused.
  constexpr std::uint64_t kTop = std::uint64_t{ 1 } << 63;
  // The mask without its lowest bit: 0b10100 leaves 0b10000, so offsets 2 and 4 are written. For
  // 0b100 it is 0, and out[1] gets a stray 63 that the returned count leaves out.
  const std::uint64_t second = mask & (mask - 1);
  // Both slots must exist even for an empty mask; the room for 64 offsets per chunk covers them.
  out[0] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask | kTop));
  out[1] = base + static_cast<std::uint32_t>(__builtin_ctzll(second | kTop));
  // Starts at the third set bit, so it runs only for masks with more than two.
  for (std::size_t i = 2, rest = second & (second - 1); i < found; ++i, rest &= rest - 1) {
    out[i] = base + static_cast<std::uint32_t>(__builtin_ctzll(rest));
  }
  return count + found;
}
#endif

// Each finds the line feeds of chunks of 64 bytes at text, the first at
// offset base, and appends their offsets to feeds (room for 64 per chunk).

std::size_t FeedsBytes(const char* text,
                       std::size_t chunks,
                       std::uint32_t base,
                       std::uint32_t* feeds,
                       std::size_t count)
{
  for (std::size_t k = 0; k < chunks; ++k) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kChunk; ++i) {
      // Widened before the shift, as shifting an int by up to 63 would be undefined.
      bits |= std::uint64_t{ text[k * kChunk + i] == '\n' } << i;
    }
    count = AddFeeds(bits, base + static_cast<std::uint32_t>(k * kChunk), feeds, count);
  }
  return count;
}

#if defined(__x86_64__)

std::size_t FeedsSse2(const char* text,
                      std::size_t chunks,
                      std::uint32_t base,
                      std::uint32_t* feeds,
                      std::size_t count)
{
  const __m128i feed = _mm_set1_epi8('\n');
  for (std::size_t k = 0; k < chunks; ++k) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kChunk / 16; ++i) {
      const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k * kChunk + 16 * i));
      // Each 16 bytes give 16 bits: those of the last step, i = 3, land in bits 48 to 63.
      bits |=
        std::uint64_t{ static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed))) }
        << (16 * i);
    }
    count = AddFeeds(bits, base + static_cast<std::uint32_t>(k * kChunk), feeds, count);
  }
  return count;
}

// The attribute allows these instructions in this function alone, so the rest still runs on
// processors without them. It may be called only where BestScan's checks hold.
__attribute__((target("avx2,popcnt,bmi"))) std::size_t FeedsAvx2(const char* text,
                                                                 std::size_t chunks,
                                                                 std::uint32_t base,
                                                                 std::uint32_t* feeds,
                                                                 std::size_t count)
{
  const __m256i feed = _mm256_set1_epi8('\n');
  for (std::size_t k = 0; k < chunks; ++k) {
    const char* chunk = text + k * kChunk;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
    // Made unsigned before it is widened: a line feed in byte 31 makes the int negative, and its
    // sign would fill the upper half of the mask.
    const auto lowBits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed)));
    const auto highBits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)));
    count = AddFeedsFast(std::uint64_t{ lowBits } | std::uint64_t{ highBits } << 32,
                         base + static_cast<std::uint32_t>(k * kChunk),
                         feeds,
                         count);
  }
  return count;
}

#endif

} // namespace

ScanWith BestScan()
{
#if defined(__x86_64__)
  // Checks each feature FeedsAvx2 is built with, not AVX2 alone. SSE2 needs no check, as every
  // x86-64 processor has it.
  static const ScanWith best = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                   __builtin_cpu_supports("popcnt")
                                 ? ScanWith::Avx2
                                 : ScanWith::Sse2;
  return best;
#else
  return ScanWith::Bytes;
#endif
}

std::size_t FindLineFeeds(std::string_view text,
                          std::size_t first,
                          std::size_t count,
                          ScanWith how,
                          std::uint32_t* feeds)
{
  using Find =
    std::size_t (*)(const char*, std::size_t, std::uint32_t, std::uint32_t*, std::size_t);
  Find find = FeedsBytes;
#if defined(__x86_64__)
  if (how == ScanWith::Avx2) {
    find = FeedsAvx2;
  } else if (how == ScanWith::Sse2) {
    find = FeedsSse2;
  }
#else
  static_cast<void>(how);
#endif
  // first, count and end are in chunks, not bytes. For 150 bytes and chunks 0 to 2, whole is 2:
  // 128 bytes are scanned in place and the last 22 from the copy.
  const std::size_t end = first + count;
  const std::size_t whole = std::min(end, text.size() / kChunk);
  std::size_t found = 0;
  if (first < whole) {
    // The base makes the offsets count from the start of text, not from the first chunk scanned.
    found = find(text.data() + first * kChunk,
                 whole - first,
                 static_cast<std::uint32_t>(first * kChunk),
                 feeds,
                 found);
  }
  if (whole < end) {
    // The last bytes, padded with zeros.
    std::array<char, kChunk> last{};
    // Fewer than 64 bytes are left here as long as end is no more than the text's size in chunks,
    // rounded up; a larger count would overrun last. The zeros are no line feeds, so no offset
    // lies past the text.
    std::memcpy(last.data(), text.data() + whole * kChunk, text.size() - whole * kChunk);
    found = find(last.data(), 1, static_cast<std::uint32_t>(whole * kChunk), feeds, found);
  }
  return found;
}
