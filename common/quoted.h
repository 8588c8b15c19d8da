// Names and excerpts of input inside a one-line message: quoted, with line
// breaks and other control bytes written as escapes, so that a file name or a
// log line can neither split the message nor steer the terminal.
#ifndef PAGEHIT_COMMON_QUOTED_H
#define PAGEHIT_COMMON_QUOTED_H

#include <cstddef>
#include <string>
#include <string_view>

// text between single quotes: \n, \r, \t, \\, \' and \xNN for the other
// control bytes; at most limit bytes of text, then "..." inside the quotes.
std::string Quoted(std::string_view text, std::size_t limit = std::string_view::npos);

// A name as it stands where it holds no control byte (as ":56" or
// "access.log" do), else Quoted: the plain name reads best in a message.
std::string PlainOrQuoted(std::string_view name);

#endif
