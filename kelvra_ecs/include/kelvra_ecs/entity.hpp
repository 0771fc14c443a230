#pragma once

#include "kelvra_ecs/ids.hpp"

#include <cstdint>

namespace kelvra_ecs {

struct EntityRowTag {};
// The 32-bit row index of an entity, stored in NOT form.
using EntityRow = NotIndex32<EntityRowTag>;

// Unsigned 32-bit generation of a row; a fresh row starts at 0.
struct EntityGeneration {
  std::uint32_t value = 0;

  static constexpr EntityGeneration first() noexcept { return EntityGeneration{0}; }
  [[nodiscard]] constexpr EntityGeneration after_versions(std::uint32_t n) const noexcept {
    return EntityGeneration{value + n};
  }
  friend constexpr bool operator==(EntityGeneration, EntityGeneration) = default;
};

// The 64-bit handle of one object in a World: the stored (NOT-form) row in the
// low half, the generation in the high half.
struct Entity {
  EntityRow row;
  EntityGeneration generation;

  [[nodiscard]] static constexpr Entity from_row(EntityRow row,
                                                 EntityGeneration generation = EntityGeneration{}) noexcept {
    return Entity{row, generation};
  }
  [[nodiscard]] static constexpr Entity from_index(std::uint32_t index,
                                                   EntityGeneration generation = EntityGeneration{}) noexcept {
    return Entity{EntityRow::from_index(index), generation};
  }

  [[nodiscard]] constexpr std::uint32_t index() const noexcept { return row.index(); }
  [[nodiscard]] constexpr std::uint64_t to_u64() const noexcept {
    return (std::uint64_t{generation.value} << 32) | row.stored;
  }

  friend constexpr bool operator==(Entity a, Entity b) noexcept { return a.to_u64() == b.to_u64(); }
};

// Row index 4,294,967,294, generation 0: the 64-bit value 1.
inline constexpr Entity PLACEHOLDER = Entity{EntityRow{1}, EntityGeneration{0}};

}  // namespace kelvra_ecs
