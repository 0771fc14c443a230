#pragma once

#include <fmt/format.h>

#include <string_view>

namespace kelvra_ecs {

// The name of a type, component or system as carried into messages. This
// build keeps no type names: every name displays as the same fixed text.
struct DebugName {
  static constexpr std::string_view DISPLAY = "Enable the debug feature to see the name";

  [[nodiscard]] static constexpr DebugName type_name() noexcept { return DebugName{}; }
  [[nodiscard]] constexpr std::string_view display() const noexcept { return DISPLAY; }
  // The name with its module path removed (the same fixed text here).
  [[nodiscard]] constexpr std::string_view shortname() const noexcept { return DISPLAY; }
  [[nodiscard]] static constexpr std::string_view debug() noexcept { return "DebugName"; }
  friend constexpr bool operator==(DebugName, DebugName) = default;
};

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::DebugName> : fmt::formatter<std::string_view> {
  auto format(kelvra_ecs::DebugName name, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(name.display(), ctx);
  }
};
