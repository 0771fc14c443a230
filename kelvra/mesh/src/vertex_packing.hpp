#pragma once

#include "kelvra_mesh/mesh.hpp"

#include <cstddef>
#include <span>

namespace kelvra_mesh::vertex_packing {

// Interleaves the first `count` elements of every attribute into `out`, `stride` bytes per vertex,
// in the order of `attributes`. `stride` is the sum of the element sizes, every list holds at least
// `count` elements and `out` has room for `count` × `stride` bytes.
void pack(std::span<const MeshAttributeData> attributes, std::size_t count, std::size_t stride,
          std::byte* out) noexcept;

}  // namespace kelvra_mesh::vertex_packing
