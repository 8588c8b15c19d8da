// Names and excerpts of input inside a one-line message: quoted, with line
// breaks and other control bytes written as escapes, so that a file name or a
// log line can neither split the message nor steer the terminal.
#ifndef PAGEHIT_COMMON_QUOTED_H
#define PAGEHIT_COMMON_QUOTED_H

#include <cstddef>
#include <string>
#include <string_view>

// What a message shows of a name or a value at most, by default: any path a
// file system takes in one folder, and far less than a command line may hold.
inline constexpr std::size_t kQuotedLimit = 256;

// text between single quotes: \n, \r, \t, \\, \' and \xNN for the other
// control bytes (C0, DEL, and the C1 controls U+0080 to U+009F) and for bytes
// that are not UTF-8; at most limit bytes of text, then "..." inside the
// quotes.
std::string Quoted(std::string_view text, std::size_t limit = kQuotedLimit);

// A name as it stands where each of its bytes shows as it is, a quote or a
// backslash too (":56", "it's café.log"), else Quoted in full: the plain name
// reads best in a message.
std::string PlainOrQuoted(std::string_view name);

#endif
