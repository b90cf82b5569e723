# Writes a C++ source whose one function returns the bytes of a file as
# they are, so that a text the program writes out whole can be kept and
# edited in a file of its own kind:
#   cmake -DIN=file -DOUT=source.cpp -DNAMESPACE=ns -DNAME=Function -P EmbedText.cmake
# Each byte is a character literal of its own: the file may hold any byte,
# a quote or a backslash, and no escape runs on into the next character.
foreach(var IN ITEMS IN OUT NAMESPACE NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedText.cmake needs -D${var}=...")
  endif()
endforeach()
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REPEAT "'[^']*'," 12 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
get_filename_component(from "${IN}" NAME)
# The array ends with a NUL that the text leaves out: an empty file makes
# no empty array.
set(text "// Made at build time from ${from}: edit that file instead.
#include <string_view>

namespace ${NAMESPACE} {

std::string_view ${NAME}();

namespace {
constexpr char kBytes[] = {
    ${bytes}'\\0'};
}  // namespace

std::string_view ${NAME}() { return std::string_view(kBytes, sizeof kBytes - 1); }

}  // namespace ${NAMESPACE}
")
file(WRITE "${OUT}" "${text}")
