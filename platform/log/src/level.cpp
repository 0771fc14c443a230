/*
 * Converts levels to names and text to filters through tables indexed by the enumerators' values.
 */
#include "platform/log/level.hpp"

#include <array>
#include <cstddef>

namespace platform::log {
namespace {

constexpr std::array<std::string_view, 5> LEVEL_NAMES = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
// The order must follow the enumerators. "off" comes first, so a filter sits one above its level:
// "WARN" is at 1, "warn" at 2.
constexpr std::array<std::string_view, 6> FILTER_NAMES = {"off", "error", "warn", "info", "debug", "trace"};

// Folds only `text`, so `lower` must be in lower case already.
bool equals_ignoring_case(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view level_name(Level level) noexcept { return LEVEL_NAMES[static_cast<std::size_t>(level)]; }

std::string_view level_filter_name(LevelFilter filter) noexcept {
  return FILTER_NAMES[static_cast<std::size_t>(filter)];
}

// Takes whole names without trimming: "WaRn" gives index 2, while " warn" and empty text give
// nullopt.
std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept {
  for (std::size_t i = 0; i < FILTER_NAMES.size(); ++i) {
    if (equals_ignoring_case(text, FILTER_NAMES[i])) return static_cast<LevelFilter>(i);
  }
  return std::nullopt;
}

}  // namespace platform::log
