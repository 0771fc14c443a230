#pragma once

// Triangle meshes assembled from boxes, quads and strips, written into a glTF document as one
// primitive: positions (with bounds), normals, texture coordinates, 16- or 32-bit indices and, for
// skinned meshes, four joints and weights per vertex.

#include <platform/gltf_writer/glb.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace world_gen {

using Vec3 = std::array<float, 3>;

// A non-metallic material of one colour (opaque) and `roughness`.
[[nodiscard]] platform::gltf_writer::Material plain_material(std::string name, float r, float g, float b, float roughness);

class MeshBuilder {
 public:
  // A box between its two corners, each face with its own outward normal and the unit square of
  // texture coordinates scaled by `uv_scale` per metre (0: the unit square).
  void add_box(const Vec3& low, const Vec3& high, float uv_scale = 0);
  // A quad of four corners in counter-clockwise order seen from the side `normal` points to.
  void add_quad(const std::array<Vec3, 4>& corners, const Vec3& normal, const std::array<float, 8>& uvs);
  // One vertex; answers its index.
  std::uint32_t add_vertex(const Vec3& position, const Vec3& normal, float u, float v);
  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);

  // Every vertex added from now on is bound wholly to `joint`; without a call, none is.
  void bind_to(std::uint16_t joint) { joint_ = joint; }

  [[nodiscard]] bool empty() const noexcept { return indices_.empty(); }
  [[nodiscard]] std::size_t vertex_count() const noexcept { return positions_.size() / 3; }
  [[nodiscard]] const std::vector<float>& positions() const noexcept { return positions_; }
  [[nodiscard]] const std::vector<std::uint32_t>& indices() const noexcept { return indices_; }

  // The primitive's accessors, added to `doc`, with `material`.
  [[nodiscard]] platform::gltf_writer::Primitive write(platform::gltf_writer::Document& doc,
                                                       std::optional<std::uint32_t> material) const;

 private:
  std::vector<float> positions_;
  std::vector<float> normals_;
  std::vector<float> uvs_;
  std::vector<std::uint32_t> indices_;
  std::vector<std::uint16_t> joints_;
  std::vector<float> weights_;
  std::optional<std::uint16_t> joint_;
};

}  // namespace world_gen
