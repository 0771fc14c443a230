#include "world_gen/tree_models.hpp"

#include "angles.hpp"
#include "world_gen/mesh_builder.hpp"

#include <platform/gltf_writer/glb.hpp>

#include <array>
#include <cmath>
#include <string>

namespace world_gen {

namespace {

namespace gw = platform::gltf_writer;

// A truncated cone of `sides` flat faces from `bottom` up `height`, with a cap on top.
void add_frustum(MeshBuilder& mesh, float y, float bottom_radius, float top_radius, float height, int sides) {
  const auto corner = [](float radius, int i, int n, float at_y) -> Vec3 {
    const double a = 2 * angles::PI * static_cast<double>(i) / static_cast<double>(n);
    return {static_cast<float>(radius * angles::cos(a)), at_y, static_cast<float>(radius * angles::sin(a))};
  };
  for (int i = 0; i < sides; ++i) {
    const Vec3 b0 = corner(bottom_radius, i, sides, y);
    const Vec3 b1 = corner(bottom_radius, i + 1, sides, y);
    const Vec3 t1 = corner(top_radius, i + 1, sides, y + height);
    const Vec3 t0 = corner(top_radius, i, sides, y + height);
    // The face's outward normal: perpendicular to its middle direction, tilted by the taper.
    const double middle = 2 * angles::PI * (static_cast<double>(i) + 0.5) / static_cast<double>(sides);
    const float slope = (bottom_radius - top_radius) / height;
    const float scale = 1 / std::sqrt(1 + slope * slope);
    const Vec3 normal = {static_cast<float>(angles::cos(middle)) * scale, slope * scale,
                         static_cast<float>(angles::sin(middle)) * scale};
    const float u0 = static_cast<float>(i) / static_cast<float>(sides);
    const float u1 = static_cast<float>(i + 1) / static_cast<float>(sides);
    // Counter-clockwise seen from outside: the angle grows from +X toward +Z, so go b1, b0, t0, t1.
    mesh.add_quad({b1, b0, t0, t1}, normal, {u1, 1, u0, 1, u0, 0, u1, 0});
  }
  if (top_radius > 0) {
    const std::uint32_t centre = mesh.add_vertex({0, y + height, 0}, {0, 1, 0}, 0.5F, 0.5F);
    for (int i = 0; i <= sides; ++i) {
      const Vec3 c = corner(top_radius, i % sides, sides, y + height);
      const std::uint32_t v = mesh.add_vertex(c, {0, 1, 0}, 0.5F + c[0], 0.5F + c[2]);
      if (i > 0) mesh.add_triangle(centre, v, v - 1);
    }
  }
}

struct Shape {
  float trunk_height;
  float trunk_radius;
  float crown_base;   // height where the foliage starts
  float crown_radius;
  float crown_height;
};

// Bald cypresses of three builds: tall and narrow, broad, and short with a wide base.
constexpr Shape SHAPES[] = {
    {14.0F, 0.45F, 6.0F, 3.2F, 10.0F},
    {11.0F, 0.6F, 4.5F, 4.2F, 8.5F},
    {8.5F, 0.7F, 3.0F, 3.6F, 7.0F},
};

}  // namespace

std::string tree_model_path(int variant, int level) {
  return "swamp-trees/models/cypress_0" + std::to_string(variant + 1) + "_lod" + std::to_string(level) + ".glb";
}

std::vector<std::uint8_t> tree_model_glb(int variant, int level) {
  const Shape& shape = SHAPES[variant];
  // Finer levels have more sides and more crown tiers.
  const int sides = level == 0 ? 10 : level == 1 ? 6 : 4;
  const int tiers = level == 0 ? 4 : level == 1 ? 2 : 1;
  gw::Document doc;
  MeshBuilder trunk;
  // The flared foot, then the trunk.
  add_frustum(trunk, 0, shape.trunk_radius * 2.2F, shape.trunk_radius, 1.2F, sides);
  add_frustum(trunk, 1.2F, shape.trunk_radius, shape.trunk_radius * 0.35F, shape.trunk_height - 1.2F, sides);
  MeshBuilder crown;
  const float tier_height = shape.crown_height / static_cast<float>(tiers);
  for (int t = 0; t < tiers; ++t) {
    const float base = shape.crown_base + tier_height * static_cast<float>(t) * 0.85F;
    const float widest = shape.crown_radius * (1.0F - 0.6F * static_cast<float>(t) / static_cast<float>(tiers));
    add_frustum(crown, base, widest, widest * 0.25F, tier_height * 1.15F, sides);
  }
  const std::uint32_t bark = doc.add_material(plain_material("Cypress bark", 0.33F, 0.26F, 0.2F, 0.95F));
  const std::uint32_t leaves = doc.add_material(plain_material("Cypress foliage", 0.24F, 0.36F, 0.18F, 0.85F));
  const std::string name = "cypress_0" + std::to_string(variant + 1) + "_lod" + std::to_string(level);
  const std::uint32_t trunk_node =
      doc.add_node(gw::Node{name + "_trunk", doc.add_mesh(gw::Mesh{name + "_trunk", {trunk.write(doc, bark)}}), {}, {}, {}, {}, {}});
  const std::uint32_t crown_node =
      doc.add_node(gw::Node{name + "_crown", doc.add_mesh(gw::Mesh{name + "_crown", {crown.write(doc, leaves)}}), {}, {}, {}, {}, {}});
  const std::uint32_t root = doc.add_node(gw::Node{name, {}, {}, {trunk_node, crown_node}, {}, {}, {}});
  doc.add_scene(gw::Scene{name, {root}});
  return doc.write_glb();
}

}  // namespace world_gen
