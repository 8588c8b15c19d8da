#include "common/quoted.h"

#include <array>

namespace {

bool IsContinuation(unsigned char byte)
{
  return (byte & 0xc0) == 0x80;
}

// How many bytes at text[at] a terminal shows as they are: a printable
// ASCII character, or a whole UTF-8 sequence of a character that is not a C1
// control; 0 for a byte to escape, which would break the line, steer the
// terminal or (not being UTF-8) be taken for a control by a terminal that
// reads Latin-1.
std::size_t ShownAsIs(std::string_view text, std::size_t at)
{
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return lead >= 0x20 && lead != 0x7f ? 1 : 0;
  }
  // The first continuation byte's range rules out overlong forms, surrogates
  // and code points beyond U+10FFFF, and (after 0xc2) the C1 controls.
  struct Lead
  {
    unsigned char first;
    unsigned char last;
    std::size_t length;
    unsigned char low; // of the second byte
    unsigned char high;
  };
  constexpr std::array<Lead, 8> kLeads = { {
    { 0xc2, 0xc2, 2, 0xa0, 0xbf },
    { 0xc3, 0xdf, 2, 0x80, 0xbf },
    { 0xe0, 0xe0, 3, 0xa0, 0xbf },
    { 0xe1, 0xec, 3, 0x80, 0xbf },
    { 0xed, 0xed, 3, 0x80, 0x9f },
    { 0xee, 0xef, 3, 0x80, 0xbf },
    { 0xf0, 0xf0, 4, 0x90, 0xbf },
    { 0xf1, 0xf4, 4, 0x80, 0xbf },
  } };
  for (const Lead& form : kLeads) {
    if (lead < form.first || lead > form.last) {
      continue;
    }
    if (byte(1) < form.low || byte(1) > form.high) {
      return 0;
    }
    for (std::size_t i = 2; i < form.length; ++i) {
      if (!IsContinuation(byte(i))) {
        return 0;
      }
    }
    if (lead == 0xf4 && byte(1) > 0x8f) {
      return 0;
    }
    // The bidirectional controls, U+202A to U+202E and U+2066 to U+2069.
    const unsigned point = (lead & 0x0fU) << 12 | (byte(1) & 0x3fU) << 6 | (byte(2) & 0x3fU);
    const bool bidi = form.length == 3 && ((point >= 0x202a && point <= 0x202e) ||
                                           (point >= 0x2066 && point <= 0x2069));
    return bidi ? 0 : form.length;
  }
  return 0;
}

bool ShownAsItStands(std::string_view text)
{
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t shown = ShownAsIs(text, at);
    if (shown == 0) {
      return false;
    }
    at += shown;
  }
  return true;
}

} // namespace

std::string Quoted(std::string_view text, std::size_t limit)
{
  constexpr std::array<char, 16> kHex = { '0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f' };
  const std::string_view shown = text.substr(0, limit);
  std::string quoted = "'";
  for (std::size_t at = 0; at < shown.size();) {
    const char c = shown[at];
    const std::size_t length = ShownAsIs(shown, at);
    if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += c;
    } else if (length > 0) {
      quoted.append(shown.substr(at, length));
      at += length;
      continue;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else {
      const auto byte = static_cast<unsigned char>(c);
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    }
    ++at;
  }
  if (text.size() > shown.size()) {
    quoted += "...";
  }
  return quoted + "'";
}

std::string PlainOrQuoted(std::string_view name)
{
  return ShownAsItStands(name) ? std::string(name) : Quoted(name, name.size());
}

std::string ShellWord(std::string_view word)
{
  if (!ShownAsItStands(word)) {
    return '$' + Quoted(word, word.size());
  }
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./+") == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}
