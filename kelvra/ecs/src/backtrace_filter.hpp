#pragma once

#include <string>
#include <string_view>

namespace kelvra_ecs::error_detail {

inline constexpr std::string_view FILTERED_NOTE =
    "note: Some \"noisy\" backtrace lines have been filtered out. Run with `KELVRA_BACKTRACE=full` for a verbose "
    "backtrace.";

// Filters a rendered backtrace (frame lines, each followed by location lines
// indented 13 spaces and starting with "at"). `full` keeps every line.
// Otherwise the frames of backtrace capture and of the conversions into
// KelvraError are dropped with their location lines, the walk stops at the
// start-up or observer-invocation frame, and the note line is appended. Every
// line written ends with a line feed.
[[nodiscard]] std::string filter_backtrace(std::string_view rendered, bool full);

}  // namespace kelvra_ecs::error_detail
