# Writes OUTPUT, a C++ source that defines `const std::string_view NAME` holding
# the bytes of the text file INPUT. Its declaration is in HEADER.
# With SCRIPT set, the text goes inside a <script> element of a web page, where
# "</script" or "<!--" would end or change the element: such a text fails.
if(SCRIPT)
  file(READ "${INPUT}" text)
  string(TOLOWER "${text}" lower)
  foreach(marker "</script" "<!--")
    string(FIND "${lower}" "${marker}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${INPUT} holds \"${marker}\", which cannot go inside a <script> element")
    endif()
  endforeach()
endif()

file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
file(WRITE "${OUTPUT}" "// Made from ${INPUT} by embed_text.cmake.
#include \"${HEADER}\"

namespace {
// One byte more, so that an empty file still makes an array.
constexpr char kBytes[] = { ${bytes} 0 };
}

const std::string_view ${NAME}(kBytes, ${size});
")
