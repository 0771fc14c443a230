#pragma once

// How a material type lays its resources out in bindless bind groups: which kind of resource each
// bindless index holds, where its buffers are bound and which index tables map slots to array
// elements; and how many resources one bindless bind group may hold.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "kelvra_render/render_resource/bindless.hpp"

namespace kelvra_render::render_resource {

// A buffer of a bindless material: a `Buffer` index's own buffer array, or a `DataBuffer` index's
// buffer of plain per-material data (which needs a size: the bytes of one material's data).
struct BindlessBufferDescriptor {
  std::uint32_t binding_number = 0;
  BindlessIndex bindless_index{};
  std::optional<std::uint64_t> size{};
  friend bool operator==(const BindlessBufferDescriptor&, const BindlessBufferDescriptor&) = default;
};

// An index table: per slot, one u32 for every bindless index in [start, end), bound as a storage
// buffer at `binding_number`.
struct BindlessIndexTableDescriptor {
  BindlessIndex start{};
  BindlessIndex end{};  // exclusive
  std::uint32_t binding_number = 0;

  // Entries per slot.
  [[nodiscard]] std::uint32_t row_length() const noexcept { return end.value - start.value; }
  [[nodiscard]] bool contains(BindlessIndex index) const noexcept {
    return index.value >= start.value && index.value < end.value;
  }
  friend bool operator==(const BindlessIndexTableDescriptor&, const BindlessIndexTableDescriptor&) = default;
};

// A material type's bindless layout. `resources[i]` is the kind of bindless index i.
struct BindlessDescriptor {
  std::vector<BindlessResourceType> resources;
  std::vector<BindlessBufferDescriptor> buffers;
  std::vector<BindlessIndexTableDescriptor> index_tables;
  friend bool operator==(const BindlessDescriptor&, const BindlessDescriptor&) = default;
};

// A material type's limit on the resources of one bindless bind group.
struct BindlessSlabLimit {
  static constexpr std::uint32_t DEFAULT_LIMIT = 64;

  // `Default` (64) unless a count is fixed.
  std::optional<std::uint32_t> fixed{};

  [[nodiscard]] static constexpr BindlessSlabLimit Default() noexcept { return {}; }
  [[nodiscard]] static constexpr BindlessSlabLimit Fixed(std::uint32_t count) noexcept { return {count}; }

  [[nodiscard]] constexpr std::uint32_t resolve() const noexcept { return fixed.value_or(DEFAULT_LIMIT); }
  friend constexpr bool operator==(BindlessSlabLimit, BindlessSlabLimit) noexcept = default;
};

}  // namespace kelvra_render::render_resource

template <>
struct std::hash<kelvra_render::render_resource::BindlessIndex> {
  std::size_t operator()(kelvra_render::render_resource::BindlessIndex index) const noexcept {
    return std::hash<std::uint32_t>{}(index.value);
  }
};
