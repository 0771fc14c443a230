#pragma once

// What the render extraction does with a camera setting, a sky or an environment light holding a
// value the GPU work cannot use (a NaN or an infinity where the shaders read it, a depth range the
// GPU viewport refuses): the setting is left out of the frame, as if the entity did not hold it, and
// a warning names the type and the field once.

#include <kelvra_ecs/entity/entity.hpp>

#include <bit>
#include <cstdint>
#include <string_view>

namespace kelvra_render {

// The fault a warning states when the caller gives none.
inline constexpr std::string_view NON_FINITE_FAULT = "has a NaN or infinite value";

// Names the bad field with the warning "<type>::<field> of <owner> <entity> <fault> and is left out
// of the frame" under `target` unless `named` holds the entity already, and adds it. Answers true.
bool name_left_out_field(kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named, std::string_view target,
                         std::string_view type, std::string_view field, std::string_view owner,
                         std::string_view fault = NON_FINITE_FAULT);

// Whether the setting is left out: `bad_field` names its first bad field, or is empty when the
// setting is whole. The first time in a row an entity's setting is bad it is named; once whole
// again it leaves `named`, and is named again when it next turns bad. The whole case stays inline.
inline bool left_out_field(std::string_view bad_field, kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named,
                           std::string_view target, std::string_view type, std::string_view owner,
                           std::string_view fault = NON_FINITE_FAULT) {
  if (bad_field.empty()) [[likely]] {
    if (!named.empty()) named.erase(entity);
    return false;
  }
  return name_left_out_field(entity, named, target, type, bad_field, owner, fault);
}

// Whether a float is NaN or infinite, on the bits: its exponent bits are all set.
[[nodiscard]] constexpr bool non_finite(float value) noexcept {
  return (std::bit_cast<std::uint32_t>(value) & 0x7f80'0000U) == 0x7f80'0000U;
}

}  // namespace kelvra_render
