#pragma once

#include <platform/log/format.hpp>

#include <cstdint>

namespace kelvra_ecs {

// The identity of one world, unique within the process and never reused.
// Debug form: "WorldId(0)".
struct WorldId {
  std::uint64_t value = 0;
  friend constexpr bool operator==(WorldId, WorldId) = default;
  friend constexpr auto operator<=>(WorldId, WorldId) = default;
};

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::WorldId> : fmt::formatter<std::string_view> {
  auto format(kelvra_ecs::WorldId id, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "WorldId({})", id.value);
  }
};
