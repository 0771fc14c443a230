#pragma once

// fmt's formatting header, with its formatting core compiled once, not in every unit.
//
// A formatter that writes through `fmt::format_to` instantiates `fmt::detail::vformat_to<char>`,
// and with it the whole writer: the format string parser, every integer and floating-point writer
// and the arbitrary-precision fallback, some 330 kB of code in each unit at -O0 under the
// sanitizers (about 2 s of its compile). The declaration below makes every unit that sees it call one
// copy instead. Headers that define formatters include this one in place of <fmt/format.h>.
//
// GCC builds call the shared fmt library's copy. Clang 14 mangles the declaration's argument type (a
// dependent `std::conditional`) differently from the GCC-built library, so Clang builds call the
// one copy that platform_log instantiates (src/format.cpp).
#include <fmt/format.h>

#if !defined(FMT_HEADER_ONLY) && FMT_VERSION >= 90000 && FMT_VERSION < 100000
#define PLATFORM_LOG_SHARED_VFORMAT_TO 1
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                              basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
