#include "generate_tangent_space.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace sub_group_search_test {

using kelvra_mikktspace::SubGroupSearch;
using Vec3 = std::array<float, 3>;
using Vec2 = std::array<float, 2>;
using Tangent = std::array<float, 4>;

struct Fan final : kelvra_mikktspace::TangentGeometry {
  std::vector<Vec3> positions;
  std::vector<Vec2> tex_coords;
  std::vector<Vec3> normals;
  std::vector<std::array<std::uint32_t, 3>> faces;
  std::vector<Tangent> out;

  std::size_t face_count() const override { return faces.size(); }
  Vec3 face_vertex_position(std::size_t f, std::size_t v) const override { return positions[faces[f][v]]; }
  Vec3 face_vertex_normal(std::size_t f, std::size_t v) const override { return normals[faces[f][v]]; }
  Vec2 face_vertex_tex_coord(std::size_t f, std::size_t v) const override { return tex_coords[faces[f][v]]; }
  void set_face_vertex_tangent(std::size_t f, std::size_t v, Tangent t) override { out[3 * f + v] = t; }

  std::vector<std::array<std::uint32_t, 4>> run(SubGroupSearch search) {
    out.assign(3 * faces.size(), Tangent{});
    kelvra_mikktspace::generate_tangent_space_and_write(*this, -1.0f, search);
    std::vector<std::array<std::uint32_t, 4>> bits;
    for (const Tangent& t : out) {
      bits.push_back({std::bit_cast<std::uint32_t>(t[0]), std::bit_cast<std::uint32_t>(t[1]),
                      std::bit_cast<std::uint32_t>(t[2]), std::bit_cast<std::uint32_t>(t[3])});
    }
    return bits;
  }
};

float snap(double value, bool lattice) {
  return static_cast<float>(lattice ? std::round(value * 16.0) / 16.0 : value);
}

// A fan whose texture coordinates wind `turns` times while the positions wind once, so the
// triangles' tangents turn through (turns - 1) full turns; coordinates on a 1/16 lattice make
// some of them exactly opposite. `normal` is the centre's normal.
Fan winding_fan(std::size_t count, double turns, Vec3 normal, bool lattice = true) {
  Fan fan;
  fan.positions.push_back({0, 0, 0});
  fan.tex_coords.push_back({0, 0});
  fan.normals.push_back(normal);
  for (std::size_t i = 0; i < count; ++i) {
    const double angle = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(count);
    const double radius = 4.0 + static_cast<double>(i % 3);
    fan.positions.push_back({snap(radius * std::cos(angle), lattice), snap(radius * std::sin(angle), lattice),
                             snap(0.25 * (i % 5), lattice)});
    fan.tex_coords.push_back(
        {snap(3.0 * std::cos(turns * angle), lattice), snap(3.0 * std::sin(turns * angle), lattice)});
    fan.normals.push_back({0, 0, 1});
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    fan.faces.push_back({0, i + 1, static_cast<std::uint32_t>((i + 1) % count) + 1});
  }
  return fan;
}

TEST(SubGroupSearch, IndexedSearchMatchesPairwise) {
  struct Case {
    std::size_t count;
    double turns;
    Vec3 normal;
  };
  const float nan = std::nanf("");
  std::size_t split_fans = 0;
  for (const Case& c : {Case{64, 2.0, {0, 0, 1}}, Case{120, 3.0, {0, 0, 1}}, Case{96, 2.0, {0, 0.6f, 0.8f}},
                        Case{80, 1.0, {0, 0, 2}}, Case{72, 2.0, {nan, 0, 1}}, Case{200, 5.0, {0.1f, 0, 1}}}) {
    SCOPED_TRACE(c.count);
    Fan fan = winding_fan(c.count, c.turns, c.normal);
    const auto pairwise = fan.run(SubGroupSearch::Pairwise);
    EXPECT_EQ(fan.run(SubGroupSearch::Indexed), pairwise);
    // Count fans where the centre's triangles did not all share one sub-group.
    std::set<std::array<std::uint32_t, 4>> at_centre;
    for (std::size_t f = 0; f < fan.faces.size(); ++f) at_centre.insert(pairwise[3 * f]);
    split_fans += at_centre.size() > 1 ? 1 : 0;
  }
  EXPECT_GE(split_fans, 2u) << "the fixtures must make sub-groups split";
}

// An open fan of radius 4 whose texture coordinates turn 1.4 times as fast as the positions:
// the tangents turn through 144 degrees, and heights of a few thousandths make them all differ.
Fan open_fan(std::size_t count) {
  Fan fan;
  fan.positions.push_back({0, 0, 0});
  fan.tex_coords.push_back({0, 0});
  fan.normals.push_back({0, 0, 1});
  for (std::size_t i = 0; i < count; ++i) {
    const double angle = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(count);
    fan.positions.push_back({static_cast<float>(4.0 * std::cos(angle)),
                             static_cast<float>(4.0 * std::sin(angle)),
                             0.001f * static_cast<float>((i * 7919) % 13)});
    fan.tex_coords.push_back(
        {static_cast<float>(3.0 * std::cos(1.4 * angle)), static_cast<float>(3.0 * std::sin(1.4 * angle))});
    fan.normals.push_back({0, 0, 1});
  }
  for (std::uint32_t i = 0; i + 1 < count; ++i) fan.faces.push_back({0, i + 1, i + 2});
  return fan;
}

TEST(SubGroupSearch, WideFanIsNotQuadratic) {
  // No hemisphere around the first tangent holds them all and almost none are alike, yet none
  // is opposite another: the whole fan is one sub-group, found without comparing every pair.
  constexpr std::size_t count = 40'000;
  Fan fan = open_fan(count);
  const auto bits = fan.run(SubGroupSearch::Indexed);
  for (std::size_t f = 1; f < fan.faces.size(); ++f) ASSERT_EQ(bits[3 * f], bits[0]) << f;
  Fan small = open_fan(500);
  EXPECT_EQ(small.run(SubGroupSearch::Indexed), small.run(SubGroupSearch::Pairwise));
}

}  // namespace sub_group_search_test
