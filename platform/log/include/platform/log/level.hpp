#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::log {

// The severity of a record, most severe first.
enum class Level : std::uint8_t { Error = 0, Warn = 1, Info = 2, Debug = 3, Trace = 4 };

// A threshold: Off lets nothing through, any other value lets its level and
// every more severe one through. The numbering makes `allows` one compare.
enum class LevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

[[nodiscard]] constexpr bool allows(LevelFilter filter, Level level) noexcept {
  return static_cast<std::uint8_t>(level) < static_cast<std::uint8_t>(filter);
}

// The filter that lets `level` and everything more severe through.
[[nodiscard]] constexpr LevelFilter up_to(Level level) noexcept {
  return static_cast<LevelFilter>(static_cast<std::uint8_t>(level) + 1);
}

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
[[nodiscard]] std::string_view level_name(Level level) noexcept;

// "off", "error", "warn", "info", "debug", "trace".
[[nodiscard]] std::string_view level_filter_name(LevelFilter filter) noexcept;

// One of trace, debug, info, warn, error or off, in any letter case.
[[nodiscard]] std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept;

}  // namespace platform::log
