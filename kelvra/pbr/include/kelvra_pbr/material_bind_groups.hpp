#pragma once

// Where a material's data sits among the material bind groups, module
// kelvra_pbr::material_bind_groups.
//
// The allocator and its slabs are in material_bind_groups/.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelvra_pbr::material_bind_groups {

// The bind group of a material slab.
struct MaterialBindGroupIndex {
  std::uint32_t value = 0;
  friend constexpr bool operator==(MaterialBindGroupIndex, MaterialBindGroupIndex) noexcept = default;
  friend constexpr auto operator<=>(MaterialBindGroupIndex, MaterialBindGroupIndex) noexcept = default;
};

// A material's slot inside its slab; the low 16 bits reach the mesh records.
struct MaterialBindGroupSlot {
  std::uint32_t value = 0;
  friend constexpr bool operator==(MaterialBindGroupSlot, MaterialBindGroupSlot) noexcept = default;
  friend constexpr auto operator<=>(MaterialBindGroupSlot, MaterialBindGroupSlot) noexcept = default;
};

// A material's binding: its slab's bind group and its slot there; (0, 0) until known.
struct MaterialBindingId {
  MaterialBindGroupIndex group{};
  MaterialBindGroupSlot slot{};
  friend constexpr bool operator==(MaterialBindingId, MaterialBindingId) noexcept = default;
};

}  // namespace kelvra_pbr::material_bind_groups

template <>
struct std::hash<kelvra_pbr::material_bind_groups::MaterialBindGroupIndex> {
  std::size_t operator()(kelvra_pbr::material_bind_groups::MaterialBindGroupIndex index) const noexcept {
    return std::hash<std::uint32_t>{}(index.value);
  }
};
