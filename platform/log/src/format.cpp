// The one copy of fmt's formatting core in a Clang build; GCC builds take the shared library's
// (platform/log/format.hpp).
#include "platform/log/format.hpp"

#if defined(PLATFORM_LOG_SHARED_VFORMAT_TO) && defined(__clang__)
FMT_BEGIN_NAMESPACE
namespace detail {
template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                       basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
