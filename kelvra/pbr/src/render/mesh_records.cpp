/*
 * Packs mesh transforms, flags, lightmap rectangles and bounding boxes into compact records of
 * vectors and 32-bit words. MeshUniform::make derives the matrix fields itself, through
 * transpose_affine and packed_inverse_transpose, but takes the flags and the rectangle as finished
 * words in the form that mesh_flags_word and pack_lightmap_uv_rect return. The functions keep no
 * state, so they can be called in any order.
 */
#include "kelvra_pbr/render/mesh_records.hpp"

#include <platform/base/saturating.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace kelvra_pbr::render::mesh {

namespace {

using vecmath::Vec3;
using vecmath::Vec4;

// A rectangle component times 65535 as u32: to nearest with ties to even, saturated.
std::uint32_t unorm16(float value) noexcept {
  // Examples: 1.0 gives 65535, and 0.5 gives 32767.5, which rounds to the even 32768. Inputs from
  // 0 to 1 fill exactly 16 bits.
  return platform::base::saturating_float_to_int<std::uint32_t>(std::nearbyint(value * 65535.0F));
}

// The scalar triple product of the columns. It is negative when the basis is mirrored, which
// mesh_flags_word relies on.
float determinant(Vec3 x, Vec3 y, Vec3 z) noexcept { return z.dot(x.cross(y)); }

}  // namespace

// Returns the three rows of the matrix, with the translation spread over their w components: a
// translation of (5, 6, 7) puts 5, 6 and 7 in the w of the first, second and third row. The
// constant last row is left out.
TransposedAffine transpose_affine(const vecmath::Affine3A& transform) noexcept {
  const Vec3 x(transform.matrix3.x_axis);
  const Vec3 y(transform.matrix3.y_axis);
  const Vec3 z(transform.matrix3.z_axis);
  const Vec3 t(transform.translation);
  return {Vec4(x.x, y.x, z.x, t.x), Vec4(x.y, y.y, z.y, t.y), Vec4(x.z, y.z, z.z, t.z)};
}

// The cross products of the columns, divided by the determinant, are the columns of the inverse
// transpose, so the matrix must have a non-zero determinant. Example: a scale of (2, 1, 1) has
// determinant 2 and yields the columns (0.5, 0, 0), (0, 1, 0) and (0, 0, 1).
PackedInverseTranspose packed_inverse_transpose(const vecmath::Mat3A& m) noexcept {
  const Vec3 x(m.x_axis);
  const Vec3 y(m.y_axis);
  const Vec3 z(m.z_axis);
  const float r = 1.0F / determinant(x, y, z);
  const Vec3 c0 = y.cross(z) * r;
  const Vec3 c1 = z.cross(x) * r;
  const Vec3 c2 = x.cross(y) * r;
  // The nine values run on in column order across two four-component vectors, and the ninth is
  // kept as a lone scalar.
  return PackedInverseTranspose{{Vec4(c0.x, c0.y, c0.z, c1.x), Vec4(c1.y, c1.z, c2.x, c2.y)}, c2.z};
}

vecmath::UVec2 pack_lightmap_uv_rect(const std::optional<kelvra_math::Rect>& rect) noexcept {
  // No rectangle is encoded as two zero words, the same as an empty rectangle at the origin.
  if (!rect) return {0, 0};
  // x takes the low half of each word and y the high half. The full rectangle from (0, 0) to (1,
  // 1) becomes 0 and 0xFFFFFFFF.
  return {unorm16(rect->min.x) | (unorm16(rect->min.y) << 16), unorm16(rect->max.x) | (unorm16(rect->max.y) << 16)};
}

std::uint32_t mesh_flags_word(const MeshFlagsInput& input, const vecmath::Mat3A& world) noexcept {
  // The word starts from the range index, with 0xFFFF for a mesh that has none, and the flags are
  // ORed on top.
  std::uint32_t word = input.visibility_range_index.value_or(0xFFFF);
  if (!input.not_shadow_receiver) word |= mesh_flags::SHADOW_RECEIVER;
  if (input.no_frustum_culling) word |= mesh_flags::NO_FRUSTUM_CULLING;
  if (input.transmitted_shadow_receiver) word |= mesh_flags::TRANSMITTED_SHADOW_RECEIVER;
  const float det = determinant(Vec3(world.x_axis), Vec3(world.y_axis), Vec3(world.z_axis));
  // signbit also looks at the sign of a zero, so a determinant of -0.0 leaves the flag clear while
  // +0.0 sets it.
  if (!std::signbit(det)) word |= mesh_flags::SIGN_DETERMINANT_MODEL_3X3;
  return word;
}

MeshUniform MeshUniform::make(const vecmath::Affine3A& current, const vecmath::Affine3A& previous, std::uint32_t flags,
                              vecmath::UVec2 lightmap_uv_rect, std::uint32_t first_vertex_index,
                              std::uint32_t current_skin_index, std::uint32_t slot_word, std::uint32_t tag) noexcept {
  // The normal matrix comes from the current transform alone; the previous transform is stored
  // without one.
  const PackedInverseTranspose normal = packed_inverse_transpose(current.matrix3);
  MeshUniform out;
  out.world_from_local = transpose_affine(current);
  out.previous_world_from_local = transpose_affine(previous);
  out.local_from_world_transpose_a = normal.a;
  out.local_from_world_transpose_b = normal.b;
  out.flags = flags;
  out.lightmap_uv_rect = lightmap_uv_rect;
  out.first_vertex_index = first_vertex_index;
  out.current_skin_index = current_skin_index;
  out.material_and_lightmap_bind_group_slot = slot_word;
  out.tag = tag;
  return out;
}

MeshCullingData MeshCullingData::from_aabb(const std::optional<kelvra_camera::primitives::Aabb>& aabb) noexcept {
  if (!aabb) {
    // A mesh without a box gets infinite half extents around the origin, so its bounds cover all
    // of space.
    constexpr float INF = std::numeric_limits<float>::infinity();
    return MeshCullingData{Vec4(0.0F, 0.0F, 0.0F, 0.0F), Vec4(INF, INF, INF, 0.0F)};
  }
  return MeshCullingData{Vec4(aabb->center.x, aabb->center.y, aabb->center.z, 0.0F),
                         Vec4(aabb->half_extents.x, aabb->half_extents.y, aabb->half_extents.z, 0.0F)};
}

}  // namespace kelvra_pbr::render::mesh
