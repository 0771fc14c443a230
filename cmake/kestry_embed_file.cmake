# Writes one file's bytes as a C++ array: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P this.
file(READ "${INPUT}" hex HEX)
get_filename_component(name "${INPUT}" NAME)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keeps the header readable and the lines short.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${name}; do not edit.\n"
  "#pragma once\n\n#include <array>\n#include <cstdint>\n\n"
  "namespace kestry_embedded {\n"
  "inline constexpr std::array<std::uint8_t, ${size}> ${SYMBOL}{\n  ${bytes}\n};\n"
  "}  // namespace kestry_embedded\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
