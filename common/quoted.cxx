#include "common/quoted.h"

#include <algorithm>
#include <array>

namespace {

// A byte that would break a line or steer the terminal.
bool IsControl(char c)
{
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

} // namespace

std::string Quoted(std::string_view text, std::size_t limit)
{
  constexpr std::array<char, 16> kHex = { '0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f' };
  std::string quoted = "'";
  for (const char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\\':
      case '\'':
        quoted += '\\';
        quoted += c;
        break;
      default:
        if (IsControl(c)) {
          quoted += "\\x";
          quoted += kHex[byte >> 4];
          quoted += kHex[byte & 0xf];
        } else {
          quoted += c;
        }
    }
  }
  if (text.size() > limit) {
    quoted += "...";
  }
  return quoted + "'";
}

std::string PlainOrQuoted(std::string_view name)
{
  return std::none_of(name.begin(), name.end(), IsControl) ? std::string(name) : Quoted(name);
}
