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
// control bytes (C0, DEL, and the C1 controls U+0080 to U+009F), for the
// bidirectional controls (U+202A to U+202E, U+2066 to U+2069), which would
// reorder the text after them, and for bytes that are not UTF-8; at most limit
// bytes of text, then "..." inside the quotes.
std::string Quoted(std::string_view text, std::size_t limit = kQuotedLimit);

// A name as it stands where each of its bytes shows as it is, a quote or a
// backslash too (":56", "it's café.log"), else Quoted in full: the plain name
// reads best in a message.
std::string PlainOrQuoted(std::string_view name);

// word as one word of a command line to copy: as it stands where no shell
// reads a character of it otherwise, else between single quotes, or where
// PlainOrQuoted would quote it, as $'...' with Quoted's escapes (which bash
// reads back as the same bytes).
std::string ShellWord(std::string_view word);

#endif
