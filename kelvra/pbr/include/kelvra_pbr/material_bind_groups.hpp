#pragma once

// Where a material's data sits among the material bind groups, module
// kelvra_pbr::material_bind_groups.
//
// Stand-in: only the binding record exists; the bind-group allocator and its slabs come with the
// material system.

#include <cstdint>

namespace kelvra_pbr::material_bind_groups {

// The bind group of a material slab.
struct MaterialBindGroupIndex {
  std::uint32_t value = 0;
  friend constexpr bool operator==(MaterialBindGroupIndex, MaterialBindGroupIndex) noexcept = default;
};

// A material's slot inside its slab; the low 16 bits reach the mesh records.
struct MaterialBindGroupSlot {
  std::uint32_t value = 0;
  friend constexpr bool operator==(MaterialBindGroupSlot, MaterialBindGroupSlot) noexcept = default;
};

// A material's binding: its slab's bind group and its slot there; (0, 0) until known.
struct MaterialBindingId {
  MaterialBindGroupIndex group{};
  MaterialBindGroupSlot slot{};
  friend constexpr bool operator==(MaterialBindingId, MaterialBindingId) noexcept = default;
};

}  // namespace kelvra_pbr::material_bind_groups
