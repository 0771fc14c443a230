#pragma once

// The per-mesh GPU records, module kelvra_pbr::render::mesh, and the encodings that fill them. The
// CPU records and the WGSL structs are one format, byte for byte.
//
// - `MeshUniform` (176 bytes): one drawn instance: this and last frame's world transforms, the
//   packed normal matrix, the mesh flags word, the lightmap rectangle, the first vertex, the skin,
//   the material and lightmap slots and the user's tag.
// - `MeshInputUniform` (96 bytes): one mesh entity as GPU preprocessing reads it.
// - `MeshCullingData` (32 bytes): the entity's model-space box for GPU culling.
// - The mesh flags word (`mesh_flags`) and the render-world `MeshInstanceFlags` byte.

#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_math/rects.hpp>

#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace kelvra_pbr::render::mesh {

// A world transform's affine part as three rows (x, y, z columns and translation transposed).
using TransposedAffine = std::array<vecmath::Vec4, 3>;

[[nodiscard]] TransposedAffine transpose_affine(const vecmath::Affine3A& transform) noexcept;

// The inverse transpose of a 3x3 matrix, its nine values packed into two vec4 and one float.
struct PackedInverseTranspose {
  std::array<vecmath::Vec4, 2> a{};
  float b = 0.0F;
};
// No test for a zero determinant: a singular matrix gives non-finite values.
[[nodiscard]] PackedInverseTranspose packed_inverse_transpose(const vecmath::Mat3A& m) noexcept;

// A lightmap UV rectangle in two words: each corner component times 65535, rounded to nearest
// (ties to even) and saturated; element 0 = min.x | min.y << 16, element 1 = max.x | max.y << 16.
// Only rectangles inside [0, 1] pack without overlap.
[[nodiscard]] vecmath::UVec2 pack_lightmap_uv_rect(const std::optional<kelvra_math::Rect>& rect) noexcept;

// The material slot in the low 16 bits, the lightmap slot (0xFFFF without a lightmap) in the high.
[[nodiscard]] constexpr std::uint32_t material_and_lightmap_slot(std::uint32_t material_slot,
                                                                 std::optional<std::uint16_t> lightmap_slot) noexcept {
  return material_slot | (std::uint32_t{lightmap_slot.value_or(0xFFFF)} << 16);
}

// The skin index of a mesh without a skin.
inline constexpr std::uint32_t NO_SKIN_INDEX = 0xFFFFFFFF;

// The mesh flags word.
namespace mesh_flags {
inline constexpr std::uint32_t VISIBILITY_RANGE_INDEX_BITS = 0xFFFF;
inline constexpr std::uint32_t NO_FRUSTUM_CULLING = 0x10000000;
inline constexpr std::uint32_t SHADOW_RECEIVER = 0x20000000;
inline constexpr std::uint32_t TRANSMITTED_SHADOW_RECEIVER = 0x40000000;
// Set when the world 3x3's determinant has a clear sign bit (+0.0 included).
inline constexpr std::uint32_t SIGN_DETERMINANT_MODEL_3X3 = 0x80000000;
}  // namespace mesh_flags

// What the flags word is made from.
struct MeshFlagsInput {
  // The entity's index in the render-world visibility-range buffer, when it has a range there.
  std::optional<std::uint16_t> visibility_range_index;
  bool no_frustum_culling = false;
  bool not_shadow_receiver = false;
  bool transmitted_shadow_receiver = false;
};
[[nodiscard]] std::uint32_t mesh_flags_word(const MeshFlagsInput& input, const vecmath::Mat3A& world) noexcept;

// The render-world flags byte of a mesh instance.
namespace mesh_instance_flags {
inline constexpr std::uint8_t CASTS_SHADOWS = 1;
inline constexpr std::uint8_t AUTO_BATCH = 2;
inline constexpr std::uint8_t HAS_PREV_TRANSFORM = 4;
inline constexpr std::uint8_t HAS_PREV_SKIN = 8;
inline constexpr std::uint8_t HAS_PREV_MORPH = 16;
}  // namespace mesh_instance_flags

struct alignas(16) MeshUniform {
  TransposedAffine world_from_local{};
  TransposedAffine previous_world_from_local{};
  std::array<vecmath::Vec4, 2> local_from_world_transpose_a{};
  float local_from_world_transpose_b = 0.0F;
  std::uint32_t flags = 0;
  vecmath::UVec2 lightmap_uv_rect{0, 0};
  std::uint32_t first_vertex_index = 0;
  std::uint32_t current_skin_index = NO_SKIN_INDEX;
  std::uint32_t material_and_lightmap_bind_group_slot = 0;
  std::uint32_t tag = 0;
  std::uint32_t pad = 0;

  // The record of one instance: `previous` is last frame's transform (the current one when there is
  // none); the normal matrix comes from the current one.
  [[nodiscard]] static MeshUniform make(const vecmath::Affine3A& current, const vecmath::Affine3A& previous,
                                        std::uint32_t flags, vecmath::UVec2 lightmap_uv_rect,
                                        std::uint32_t first_vertex_index, std::uint32_t current_skin_index,
                                        std::uint32_t slot_word, std::uint32_t tag) noexcept;
};
static_assert(sizeof(MeshUniform) == 176);

struct alignas(16) MeshInputUniform {
  TransposedAffine world_from_local{};
  vecmath::UVec2 lightmap_uv_rect{0, 0};
  std::uint32_t flags = 0;
  // Last frame's copy of this record in the previous-input buffer; 0xFFFFFFFF when there is none.
  std::uint32_t previous_input_index = 0xFFFFFFFF;
  std::uint32_t first_vertex_index = 0;
  std::uint32_t first_index_index = 0;
  // The index count with an index slice, else the vertex count.
  std::uint32_t index_count = 0;
  std::uint32_t current_skin_index = NO_SKIN_INDEX;
  std::uint32_t material_and_lightmap_bind_group_slot = 0;
  // The frame count when the record was last written.
  std::uint32_t timestamp = 0;
  std::uint32_t tag = 0;
  std::uint32_t pad = 0;
};
static_assert(sizeof(MeshInputUniform) == 96);

struct alignas(16) MeshCullingData {
  vecmath::Vec4 aabb_center{};
  vecmath::Vec4 aabb_half_extents{};

  // Without a box: centre 0 and infinite half extents, which no frustum rejects.
  [[nodiscard]] static MeshCullingData from_aabb(const std::optional<kelvra_camera::primitives::Aabb>& aabb) noexcept;
};
static_assert(sizeof(MeshCullingData) == 32);

}  // namespace kelvra_pbr::render::mesh

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::render::mesh::MeshUniform>
    : platform::buffer_layout::Struct<
          &kelvra_pbr::render::mesh::MeshUniform::world_from_local,
          &kelvra_pbr::render::mesh::MeshUniform::previous_world_from_local,
          &kelvra_pbr::render::mesh::MeshUniform::local_from_world_transpose_a,
          &kelvra_pbr::render::mesh::MeshUniform::local_from_world_transpose_b,
          &kelvra_pbr::render::mesh::MeshUniform::flags, &kelvra_pbr::render::mesh::MeshUniform::lightmap_uv_rect,
          &kelvra_pbr::render::mesh::MeshUniform::first_vertex_index,
          &kelvra_pbr::render::mesh::MeshUniform::current_skin_index,
          &kelvra_pbr::render::mesh::MeshUniform::material_and_lightmap_bind_group_slot,
          &kelvra_pbr::render::mesh::MeshUniform::tag, &kelvra_pbr::render::mesh::MeshUniform::pad> {};

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::render::mesh::MeshInputUniform>
    : platform::buffer_layout::Struct<
          &kelvra_pbr::render::mesh::MeshInputUniform::world_from_local,
          &kelvra_pbr::render::mesh::MeshInputUniform::lightmap_uv_rect,
          &kelvra_pbr::render::mesh::MeshInputUniform::flags,
          &kelvra_pbr::render::mesh::MeshInputUniform::previous_input_index,
          &kelvra_pbr::render::mesh::MeshInputUniform::first_vertex_index,
          &kelvra_pbr::render::mesh::MeshInputUniform::first_index_index,
          &kelvra_pbr::render::mesh::MeshInputUniform::index_count,
          &kelvra_pbr::render::mesh::MeshInputUniform::current_skin_index,
          &kelvra_pbr::render::mesh::MeshInputUniform::material_and_lightmap_bind_group_slot,
          &kelvra_pbr::render::mesh::MeshInputUniform::timestamp, &kelvra_pbr::render::mesh::MeshInputUniform::tag,
          &kelvra_pbr::render::mesh::MeshInputUniform::pad> {};
