// The hash of a text, by which it is found among those kept (the verdicts
// on requests and agents, the paths counted): every eight bytes of it, in
// four sums at once, whose multiplications overlap. It takes a third of the
// time of the standard library's, which adds a word at a time, and counting a
// line may take two or three of them.
#ifndef PAGEHIT_EXTRACT_TEXT_HASH_H
#define PAGEHIT_EXTRACT_TEXT_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline std::uint64_t TextHash(std::string_view text)
{
  constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ULL;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  auto word = [&](std::size_t at) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text.data() + at, kWord);
    return bytes;
  };
  auto add = [](std::uint64_t sum, std::uint64_t bytes) { return (sum ^ bytes) * kOdd; };
  auto rotate = [](std::uint64_t bits, int by) { return bits << by | bits >> (64 - by); };
  const std::size_t size = text.size();
  std::uint64_t a = size;
  std::uint64_t b = 1;
  std::uint64_t c = 2;
  std::uint64_t d = 3;
  if (size < kWord) {
    for (const char byte : text) {
      b = b << 8 | static_cast<unsigned char>(byte);
    }
    a = add(a, b);
  } else {
    std::size_t at = 0;
    for (; at + 4 * kWord <= size; at += 4 * kWord) {
      a = add(a, word(at));
      b = add(b, word(at + kWord));
      c = add(c, word(at + 2 * kWord));
      d = add(d, word(at + 3 * kWord));
    }
    for (; at + kWord <= size; at += kWord) {
      a = add(a, word(at));
    }
    // The last eight bytes, which may overlap the words before them.
    b = add(b, word(size - kWord));
  }
  const std::uint64_t hash = add(a ^ rotate(b, 17) ^ rotate(c, 31) ^ rotate(d, 47), 0);
  return hash ^ hash >> 32;
}

// For the standard library's maps of texts.
struct TextHasher
{
  std::size_t operator()(std::string_view text) const { return TextHash(text); }
};

#endif
