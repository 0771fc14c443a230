/*
 * Turns terrain tiles into GLB meshes: a ground surface sampled from the height grid, and strips
 * of road draped over the terrain function. Vertices are relative to the tile's minimum corner in
 * x and z, with absolute heights, so a file has to be placed at the position the manifest gives.
 * Both kinds end in the same one-node scene writer. The grid and both mesh calls need the same
 * world set, or roads and ground won't meet.
 */
#include "world_gen/terrain_meshes.hpp"

#include "world_gen/mesh_builder.hpp"
#include "world_gen/roads.hpp"

#include <platform/gltf_writer/glb.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace world_gen {

namespace {

namespace gw = platform::gltf_writer;

std::vector<std::uint8_t> one_mesh_scene(const std::string& name, const MeshBuilder& mesh, const gw::Material& look) {
  gw::Document doc;
  // The material goes in first, because writing the mesh needs its index.
  const std::uint32_t material_index = doc.add_material(look);
  const std::uint32_t node =
      doc.add_node(gw::Node{name, doc.add_mesh(gw::Mesh{name, {mesh.write(doc, material_index)}}), {}, {}, {}, {}, {}});
  doc.add_scene(gw::Scene{name, {node}});
  return doc.write_glb();
}

// The vector must not be zero, as its length is the divisor; the ground mesh passes a positive y,
// which ensures that.
Vec3 normalised(double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

}  // namespace

std::vector<std::uint8_t> tile_ground_glb(const Tile& tile, WorldSet set, std::span<const float> heights) {
  // Only the size is checked, so the caller has to supply heights computed for the same set.
  if (heights.size() != static_cast<std::size_t>(GRID_ROWS * GRID_COLUMNS)) {
    throw std::logic_error("tile_ground_glb: the grid holds " + std::to_string(heights.size()) + " heights");
  }
  // The grid's height at (column, row), clamped to the grid at its edges.
  const auto at_cell = [heights](std::int64_t column, std::int64_t row) {
    // At the grid's rim the cell itself stands in for the missing neighbour, so normals there
    // never read outside the span.
    column = std::clamp<std::int64_t>(column, 0, GRID_COLUMNS - 1);
    row = std::clamp<std::int64_t>(row, 0, GRID_ROWS - 1);
    return heights[static_cast<std::size_t>(row * GRID_COLUMNS + column)];
  };
  MeshBuilder mesh;
  // The small set is flat, so one square per tile is enough: per_side is 2, giving four vertices
  // and two triangles.
  const std::int64_t step = set == WorldSet::Small ? TILE_SIZE : GROUND_STEP;
  // The extra one counts the far edge, so neighbouring tiles both have vertices on their common
  // border and no crack opens between them.
  const std::int64_t per_side = TILE_SIZE / step + 1;
  const auto first_column = static_cast<std::int64_t>(tile.bounds.min_x) - GRID_ORIGIN_X;
  const auto first_row = static_cast<std::int64_t>(tile.bounds.min_z) - GRID_ORIGIN_Z;
  for (std::int64_t j = 0; j < per_side; ++j) {
    for (std::int64_t i = 0; i < per_side; ++i) {
      // Offsets are in metres until this division, which is exact only where the sample lies on a
      // grid point.
      const std::int64_t column = (first_column + i * step) / GRID_SPACING;
      const std::int64_t row = (first_row + j * step) / GRID_SPACING;
      // The normal from the slope between the neighbouring grid points.
      const double spacing = static_cast<double>(GRID_SPACING);
      // Neighbours are taken from the whole grid, even beyond the tile, so two tiles compute the
      // same normal along their border and shading shows no seam. On level ground both differences
      // are 0 and the normal is straight up.
      const double dx = static_cast<double>(at_cell(column + 1, row) - at_cell(column - 1, row));
      const double dz = static_cast<double>(at_cell(column, row + 1) - at_cell(column, row - 1));
      mesh.add_vertex({static_cast<float>(i * step), at_cell(column, row), static_cast<float>(j * step)},
                      normalised(-dx, 2 * spacing, -dz), static_cast<float>(i * step) / static_cast<float>(TILE_SIZE),
                      static_cast<float>(j * step) / static_cast<float>(TILE_SIZE));
    }
  }
  // Counter-clockwise seen from above (+Y): +x then back along +z.
  for (std::int64_t j = 0; j + 1 < per_side; ++j) {
    for (std::int64_t i = 0; i + 1 < per_side; ++i) {
      // This has to match the order in which vertices were added, row by row: with 5 per side,
      // column 2 of row 1 is vertex 7.
      const auto at = [per_side](std::int64_t a, std::int64_t b) { return static_cast<std::uint32_t>(b * per_side + a); };
      mesh.add_triangle(at(i, j), at(i, j + 1), at(i + 1, j + 1));
      mesh.add_triangle(at(i, j), at(i + 1, j + 1), at(i + 1, j));
    }
  }
  return one_mesh_scene(tile.id + "_ground", mesh, plain_material("Bayou ground", 0.29F, 0.27F, 0.2F, 0.95F));
}

std::vector<std::uint8_t> tile_road_glb(const Tile& tile, std::size_t k, WorldSet set) {
  // The checked access throws std::out_of_range when k is not a position in the tile's list.
  const Road& road = road_network()[tile.roads.at(k)];
  const double half = road.width / 2;
  constexpr double STEP = 4;
  // Samples along the centreline whose strip can reach the tile, with two steps to spare so that a
  // road crossing only a corner still gives a piece of strip.
  const double margin = half + 2 * STEP;
  const AreaXZ reach{tile.bounds.min_x - margin, tile.bounds.min_z - margin, tile.bounds.max_x + margin,
                     tile.bounds.max_z + margin};
  MeshBuilder mesh;
  bool open = false;  // whether the last sample added a cross-section to join to
  double along = 0;
  for (std::size_t s = 0; s + 1 < road.points.size(); ++s) {
    const RoadPoint a = road.points[s];
    const RoadPoint b = road.points[s + 1];
    const double dx = b.x - a.x;
    const double dz = b.z - a.z;
    const double length = std::sqrt(dx * dx + dz * dz);
    // A repeated point would give zero length and zero samples, both of which are divisors below.
    if (length == 0) continue;
    // The offset is the segment's direction turned by a right angle and scaled to half the width:
    // a road heading along +x has its left edge at +z.
    const double side_x = -dz / length * half;
    const double side_z = dx / length * half;
    // Rounding up keeps cross-sections at most STEP apart: 10 m gives three pieces of 3.33 m.
    const auto samples = static_cast<std::int64_t>(std::ceil(length / STEP));
    for (std::int64_t n = 0; n <= samples; ++n) {
      const double t = static_cast<double>(n) / static_cast<double>(samples);
      const double x = a.x + dx * t;
      const double z = a.z + dz * t;
      if (!reach.contains(x, z)) {
        // Without this, a road that leaves the reach and comes back would be joined by a quad
        // across the gap.
        open = false;
        continue;
      }
      // Both edges take the centreline's height, so the strip is level from side to side.
      const float y = terrain_height(x, z, set) + ROAD_LIFT;
      // Counted in road widths from the road's first point, including stretches outside this tile,
      // so the texture coordinate continues from tile to tile. On the causeway, 60 m along gives
      // 10.
      const float u = static_cast<float>((along + length * t) / road.width);
      const auto local = [&tile](double px, double pz, float py) -> Vec3 {
        return {static_cast<float>(px - tile.bounds.min_x), py, static_cast<float>(pz - tile.bounds.min_z)};
      };
      // The two vertices of a cross-section are added one after the other, which is why the
      // previous pair is found at left - 2 and right - 2.
      const std::uint32_t left = mesh.add_vertex(local(x + side_x, z + side_z, y), {0, 1, 0}, u, 0);
      const std::uint32_t right = mesh.add_vertex(local(x - side_x, z - side_z, y), {0, 1, 0}, u, 1);
      if (open) {
        // The quad from the previous cross-section (left - 2, right - 2) to this one, facing up.
        mesh.add_triangle(left - 2, left, right);
        mesh.add_triangle(left - 2, right, right - 2);
      }
      open = true;
    }
    along += length;
    // The next segment begins with a cross-section square to its own direction, so no quad spans
    // the bend.
    open = false;
  }
  // Reached when no sample fell within reach, for example if the tile's road list doesn't fit its
  // bounds.
  if (mesh.empty()) throw std::logic_error("road " + std::string(road.name) + " gives tile " + tile.id + " no strip");
  return one_mesh_scene(tile.id + "_road_" + std::to_string(k) + "_" + std::string(road.name), mesh,
                        plain_material("Road surface", 0.36F, 0.34F, 0.31F, 0.9F));
}

}  // namespace world_gen
