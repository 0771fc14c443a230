#pragma once

// The number of a mesh allocator slab, apart from the allocator so that phase keys can hold one
// cheaply.

#include <cstdint>
#include <string>

#include <platform/base/hash.hpp>

namespace kelvra_render::mesh::allocator {

// A slab number in 0 ..= 4,294,967,294; 4,294,967,295 never names a slab.
struct SlabId {
  static constexpr std::uint32_t MAX = 4'294'967'294u;

  std::uint32_t value = 0;

  // The decimal number.
  [[nodiscard]] std::string to_string() const { return std::to_string(value); }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(value); }
  friend constexpr bool operator==(SlabId, SlabId) noexcept = default;
  friend constexpr auto operator<=>(SlabId, SlabId) noexcept = default;
};

}  // namespace kelvra_render::mesh::allocator
