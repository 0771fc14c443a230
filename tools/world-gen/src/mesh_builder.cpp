/*
 * Collects vertices and triangles in flat arrays and turns them into one glTF primitive. Boxes are
 * built from quads, and quads from single vertices and triangles, so `add_vertex` is where the
 * attribute arrays grow together. A joint set beforehand is stamped on the vertices that follow;
 * `write` then appends the arrays to a document as accessors.
 */
#include "world_gen/mesh_builder.hpp"

#include <utility>

namespace world_gen {

namespace gw = platform::gltf_writer;

gw::Material plain_material(std::string name, float r, float g, float b, float roughness) {
  gw::Material out;
  out.name = std::move(name);
  out.base_color = {r, g, b, 1};
  out.metallic = 0;
  out.roughness = roughness;
  return out;
}

std::uint32_t MeshBuilder::add_vertex(const Vec3& position, const Vec3& normal, float u, float v) {
  const auto index = static_cast<std::uint32_t>(positions_.size() / 3);
  positions_.insert(positions_.end(), position.begin(), position.end());
  normals_.insert(normals_.end(), normal.begin(), normal.end());
  uvs_.push_back(u);
  uvs_.push_back(v);
  // glTF wants equally many entries in each attribute of a primitive, so a mesh is bound before
  // its first vertex or not at all. The joint takes the full weight of 1.
  if (joint_) {
    joints_.insert(joints_.end(), {*joint_, 0, 0, 0});
    weights_.insert(weights_.end(), {1, 0, 0, 0});
  }
  return index;
}

void MeshBuilder::add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  indices_.insert(indices_.end(), {a, b, c});
}

// Corners run counter-clockwise as seen from the side `normal` points to, which is glTF's front
// face; the split follows the diagonal from corner 0 to corner 2.
void MeshBuilder::add_quad(const std::array<Vec3, 4>& corners, const Vec3& normal, const std::array<float, 8>& uvs) {
  const std::uint32_t first = add_vertex(corners[0], normal, uvs[0], uvs[1]);
  add_vertex(corners[1], normal, uvs[2], uvs[3]);
  add_vertex(corners[2], normal, uvs[4], uvs[5]);
  add_vertex(corners[3], normal, uvs[6], uvs[7]);
  add_triangle(first, first + 1, first + 2);
  add_triangle(first, first + 2, first + 3);
}

// Each face has its own four corners, because a shared corner could hold just one normal: 24
// vertices and 36 indices a box. `low` must not exceed `high`, or the winding could disagree with
// the normals.
void MeshBuilder::add_box(const Vec3& low, const Vec3& high, float uv_scale) {
  const float x0 = low[0], y0 = low[1], z0 = low[2];
  const float x1 = high[0], y1 = high[1], z1 = high[2];
  // Texture coordinates span the face's two extents in metres times the scale, or the unit square.
  const auto uv = [uv_scale](float width, float height) -> std::array<float, 8> {
    // A face 2 m wide at scale 0.5 gets u = 1. A scale of zero or less selects the unit square.
    const float u = uv_scale > 0 ? width * uv_scale : 1;
    const float v = uv_scale > 0 ? height * uv_scale : 1;
    return {0, v, u, v, u, 0, 0, 0};
  };
  const float dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
  add_quad({{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, {0, 0, 1}, uv(dx, dy));    // +z
  add_quad({{{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}}, {0, 0, -1}, uv(dx, dy));   // -z
  add_quad({{{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}}, {1, 0, 0}, uv(dz, dy));    // +x
  add_quad({{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}}, {-1, 0, 0}, uv(dz, dy));   // -x
  add_quad({{{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}}, {0, 1, 0}, uv(dx, dz));    // +y
  add_quad({{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}}, {0, -1, 0}, uv(dx, dz));   // -y
}

gw::Primitive MeshBuilder::write(gw::Document& doc, std::optional<std::uint32_t> material) const {
  gw::Primitive primitive;
  primitive.attributes = {
      {"POSITION", doc.add_floats(positions_, gw::AccessorType::Vec3, true)},
      {"NORMAL", doc.add_floats(normals_, gw::AccessorType::Vec3, false)},
      {"TEXCOORD_0", doc.add_floats(uvs_, gw::AccessorType::Vec2, false)},
  };
  if (!joints_.empty()) {
    primitive.attributes.emplace_back("JOINTS_0", doc.add_joints(joints_));
    primitive.attributes.emplace_back("WEIGHTS_0", doc.add_floats(weights_, gw::AccessorType::Vec4, false));
  }
  primitive.indices = doc.add_indices(indices_);
  primitive.material = material;
  return primitive;
}

}  // namespace world_gen
