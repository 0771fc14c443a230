/*
 * Reworks a mesh's vertices in place: it expands indexed vertices into one per corner, derives one
 * normal per triangle, and rotates positions, normals and tangents. Flat normals need a triangle
 * list without indices, so an indexed mesh goes through `duplicate_vertices` first. Both of these
 * steps test their input before they change the mesh and panic if it does not fit, whereas
 * rotation passes over attributes that are absent or of another format.
 */
#include "kelvra_mesh/mesh.hpp"

#include <platform/base/panic.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace kelvra_mesh {

namespace {

// Unit length, or (0, 0, 0) when the reciprocal of the length is not a positive finite number
// (zero length, or non-finite components).
vecmath::Vec3 unit_or_zero(vecmath::Vec3 v) {
  // Squares that overflow also end as zero: components near 1e20 give an infinite sum and so a
  // reciprocal of 0.
  const float recip = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (std::isfinite(recip) && recip > 0.0f) return {v.x * recip, v.y * recip, v.z * recip};
  return {0.0f, 0.0f, 0.0f};
}

// Arc cosine of x in [0, 1] by the cubic polynomial fit sqrt(1 - x) · P(x), good to about 7e-5
// radians; the near-identity test of rotations uses it instead of the library call.
float acos_polynomial(float x) {
  const float clamped = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  const float p = 1.5707288f + clamped * (-0.2121144f + clamped * (0.0742610f + clamped * -0.0187293f));
  return std::sqrt(1.0f - clamped) * p;
}

// Rotations by less than this angle leave normals and tangents as they are.
constexpr float NEAR_IDENTITY_ANGLE = 0.0028471446f;

bool is_near_identity(const vecmath::Quat& rotation) {
  // For a unit quaternion the angle is twice the arc cosine of w. The absolute value is needed
  // because q and -q are the same rotation, so w = -1 counts as no rotation just as w = 1 does.
  return 2.0f * acos_polynomial(std::fabs(rotation.w)) < NEAR_IDENTITY_ANGLE;
}

}  // namespace

// Gives each attribute one value per index: four values with the indices 0, 1, 2, 2, 3, 0 become
// six. Without indices nothing happens.
void Mesh::duplicate_vertices() {
  if (!indices_) return;
  const Indices& indices = *indices_;
  const std::size_t count = indices.len();
  // File data can hold an index past an attribute's end: refuse it before anything changes.
  std::size_t shortest = SIZE_MAX;
  const MeshAttributeData* shortest_data = nullptr;
  for (const MeshAttributeData& data : attributes_) {
    if (data.values.len() < shortest) {
      shortest = data.values.len();
      shortest_data = &data;
    }
  }
  // Comparing the largest index with the shortest attribute covers all attributes in one pass over
  // the indices.
  if (shortest_data != nullptr && count != 0) {
    std::size_t largest = 0;
    for (const std::size_t index : indices.iter()) largest = index > largest ? index : largest;
    if (largest >= shortest) {
      platform::base::panic(fmt::format("`duplicate_vertices` got index {} but {} has only {} values",
                                        largest, shortest_data->attribute.name, shortest));
    }
  }
  for (MeshAttributeData& data : attributes_) {
    const std::size_t size = data.values.element_size();
    const std::byte* in = data.values.get_bytes().data();
    std::vector<std::byte> out(count * size);
    std::byte* to = out.data();
    for (const std::size_t index : indices.iter()) {
      std::memcpy(to, in + index * size, size);
      to += size;
    }
    // Rebuilt with the same kind, so the values still match the attribute's declared format.
    data.values = VertexAttributeValues::from_bytes(data.values.kind(), std::move(out));
  }
  // Dropped only now, because `indices` refers to this object throughout the loop above.
  indices_.reset();
}

void Mesh::compute_flat_normals() {
  if (indices_) {
    platform::base::panic(
        "`compute_flat_normals` can't work on indexed geometry. Consider calling either "
        "`Mesh::compute_smooth_normals` or `Mesh::duplicate_vertices` followed by "
        "`Mesh::compute_flat_normals`.");
  }
  if (primitive_topology_ != platform::gpu::PrimitiveTopology::TriangleList) {
    platform::base::panic("`compute_flat_normals` can only work on `TriangleList`s");
  }
  const VertexAttributeValues* positions = attribute(ATTRIBUTE_POSITION.id);
  std::size_t triangles = 0;
  std::optional<std::span<const std::array<float, 3>>> triples;
  if (positions != nullptr) {
    triples = positions->as_float3();
    if (!triples)
      platform::base::panic("`Mesh::ATTRIBUTE_POSITION` vertex attributes should be of type `float3`");
    // Counts whole triangles: 7 positions give 2 triangles and therefore 6 normals.
    triangles = triples->size() / 3;
  }
  // Without positions the normals are empty too, so the two lists still match.
  VertexAttributeValues normals =
      VertexAttributeValues::from_bytes(VertexAttributeValues::Kind::Float32x3,
                                        std::vector<std::byte>(triangles * 3 * sizeof(std::array<float, 3>)));
  const std::span<std::array<float, 3>> out = *normals.as_float3_mut();
  for (std::size_t t = 0; t < triangles; ++t) {
    const std::array<float, 3>& p0 = (*triples)[3 * t];
    const std::array<float, 3>& p1 = (*triples)[3 * t + 1];
    const std::array<float, 3>& p2 = (*triples)[3 * t + 2];
    const vecmath::Vec3 a(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
    const vecmath::Vec3 b(p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]);
    // The corners (0, 0, 0), (1, 0, 0) and (0, 1, 0) give (0, 0, 1), so swapping two corners flips
    // the normal. A triangle without area gets a zero normal instead of NaN.
    const vecmath::Vec3 n = unit_or_zero(a.cross(b));
    out[3 * t] = out[3 * t + 1] = out[3 * t + 2] = {n.x, n.y, n.z};
  }
  insert_attribute(ATTRIBUTE_NORMAL, std::move(normals));
}

void Mesh::rotate_by(const vecmath::Quat& rotation) {
  if (VertexAttributeValues* positions = attribute_mut(ATTRIBUTE_POSITION.id)) {
    if (auto triples = positions->as_float3_mut()) {
      for (std::array<float, 3>& p : *triples) {
        const vecmath::Vec3 r = rotation.mul_vec3(vecmath::Vec3(p[0], p[1], p[2]));
        p = {r.x, r.y, r.z};
      }
    }
  }
  // Positions have been rotated by now, whatever the angle. Leaving here also means that normals
  // and tangents are not brought to unit length.
  if (is_near_identity(rotation)) return;
  if (VertexAttributeValues* normals = attribute_mut(ATTRIBUTE_NORMAL.id)) {
    if (auto triples = normals->as_float3_mut()) {
      for (std::array<float, 3>& n : *triples) {
        const vecmath::Vec3 r = rotation.mul_vec3(unit_or_zero(vecmath::Vec3(n[0], n[1], n[2])));
        n = {r.x, r.y, r.z};
      }
    }
  }
  if (VertexAttributeValues* tangents = attribute_mut(ATTRIBUTE_TANGENT.id)) {
    if (auto quads = tangents->as_float4_mut()) {
      for (std::array<float, 4>& t : *quads) {
        const vecmath::Vec3 r = rotation.mul_vec3(unit_or_zero(vecmath::Vec3(t[0], t[1], t[2])));
        // Only the first three components are a direction; the fourth is carried over unchanged.
        t = {r.x, r.y, r.z, t[3]};
      }
    }
  }
}

Mesh Mesh::rotated_by(const vecmath::Quat& rotation) && {
  rotate_by(rotation);
  return std::move(*this);
}

}  // namespace kelvra_mesh
