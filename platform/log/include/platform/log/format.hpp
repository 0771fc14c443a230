#pragma once

// fmt's formatting header, with its formatting core taken from the shared fmt library.
//
// A formatter that writes through `fmt::format_to` instantiates `fmt::detail::vformat_to<char>`,
// and with it the whole writer: the format string parser, every integer and floating-point writer
// and the arbitrary-precision fallback, some 330 kB of code in each unit at -O0 under the
// sanitizers (about 2 s of its compile). The shared library already holds that instantiation; the
// declaration below makes every unit that sees it call the library's instead. Headers that define
// formatters include this one in place of <fmt/format.h>.
//
// GCC only: the library is built with it, and Clang 14 mangles the declaration's argument type
// (a dependent `std::conditional`) differently, so a Clang build would name a symbol the library
// lacks; Clang builds instantiate their own copy as before.
#include <fmt/format.h>

#if defined(__GNUC__) && !defined(__clang__) && !defined(FMT_HEADER_ONLY) && FMT_VERSION >= 90000 && \
    FMT_VERSION < 100000
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                              basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
