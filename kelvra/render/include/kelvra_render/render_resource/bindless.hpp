#pragma once

// Bindless resource arrays: every bindless bind group binds its samplers and textures as arrays at
// fixed binding numbers, next to an index table that maps each material slot to array indices.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::gpu {
struct BindGroupLayoutEntry;
}

namespace kelvra_render::render_resource {

// An index into a bindless index table.
struct BindlessIndex {
  std::uint32_t value = 0;
  friend constexpr bool operator==(BindlessIndex, BindlessIndex) noexcept = default;
  friend constexpr auto operator<=>(BindlessIndex, BindlessIndex) noexcept = default;
};

// "BindlessIndex(3)".
[[nodiscard]] std::string debug_string(BindlessIndex index);

// The kind of a bindless resource.
enum class BindlessResourceType : std::uint8_t {
  None = 0,    // an empty slot
  Buffer = 1,  // a buffer of its own, outside the fixed arrays
  SamplerFiltering = 2,
  SamplerNonFiltering = 3,
  SamplerComparison = 4,
  Texture1d = 5,
  Texture2d = 6,
  Texture2dArray = 7,
  Texture3d = 8,
  TextureCube = 9,
  TextureCubeArray = 10,
  DataBuffer = 11,  // per-material data, the first resource of the standard material's list
};

// The binding number the kind's array has in every bindless bind group; none for kinds without one.
[[nodiscard]] std::optional<std::uint32_t> binding_number(BindlessResourceType type) noexcept;

// The layout entries of a bindless bind group: the index table (`index_table_length` entries of 4
// bytes, at `index_table_binding`) and the nine resource arrays, each `slab_resource_limit` long.
// A zero limit is a programming error and stops the program.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> create_bindless_bind_group_layout_entries(
    std::uint32_t index_table_length, std::uint32_t slab_resource_limit, std::uint32_t index_table_binding);

}  // namespace kelvra_render::render_resource
