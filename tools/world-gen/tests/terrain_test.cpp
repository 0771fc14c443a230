/*
 * Checks the terrain output of both sets and the functions behind it: manifest, height and
 * validity grids, tiles and roads. Helpers read one height out of the raw bytes, test a JSON
 * number for kind and value, and name what is wrong with a scene placement. The file tests take
 * their bytes from the shared sets, while the others call the tile, height and road functions
 * directly. Grid positions follow one rule: x = -768 + 2 * column and z = -1536 + 2 * row.
 */
#include "world_gen/terrain.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include <platform/json/value.hpp>

#include "test_files.hpp"
#include "world_gen/roads.hpp"

namespace world_gen::terrain_test {

using test_files::file_of;
using test_files::full_set;
using test_files::small_set;
using test_files::text_of;
using platform::json::NumberKind;
using platform::json::Value;

// Cells are stored row by row, four bytes each, lowest byte first; the shifts give the same value
// whatever the byte order of the host. With 1537 columns, row 584 and column 384 start at byte
// (584 * 1537 + 384) * 4 = 3591968. Row and column must lie inside the grid.
float height_cell(const OutputFile& file, std::int64_t row, std::int64_t column) {
  const auto at = static_cast<std::size_t>(row * GRID_COLUMNS + column) * 4;
  std::uint32_t bits = 0;
  for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(file.bytes[at + b]) << (8 * b);
  return std::bit_cast<float>(bits);
}

// The kind must match as well as the value, and it picks the member compared: u for Unsigned, i
// otherwise. An absent field arrives as null and counts as a mismatch.
bool is_integer(const Value* v, NumberKind kind, std::int64_t value) {
  if (v == nullptr) return false;
  const auto n = v->as_number();
  if (!n || n->kind != kind) return false;
  return kind == NumberKind::Unsigned ? n->u == static_cast<std::uint64_t>(value) : n->i == value;
}

// Checks one scene placement of the manifest as the client does; empty when it passes.
std::string placement_fault(const Value& placement) {
  const Value* file = placement.find("file");
  // decltype does not evaluate its operand, so with a null pointer this only builds an empty
  // result of the same type, which the next check reports as missing.
  const auto path = file ? file->as_string() : decltype(file->as_string()){};
  if (!path) return "missing tile path";
  if (path->size() <= 3 || !path->ends_with(".glb") || path->find("..") != std::string_view::npos ||
      path->starts_with("/")) {
    return "invalid tile path";
  }
  const Value* position = placement.find("position");
  const auto array = position ? position->as_array() : decltype(position->as_array()){};
  if (!array) return "missing position";
  if (array->size() != 3) return "invalid position";
  for (const Value& e : *array) {
    const auto n = e.as_number();
    if (!n || !std::isfinite(n->d)) return "invalid coordinate";
  }
  return {};
}

// Both sets must carry the same frame: 1025 x 1537 points 2 m apart span 2048 m in z and 3072 m in
// x, which 256 m tiles cover as 8 rows of 12. The size asserts come before the indexing that
// relies on them.
TEST(WorldGenTerrain, ManifestPassesEveryCheckOfTheClient) {
  for (const auto* files : {&full_set(), &small_set()}) {
    const auto parsed = platform::json::parse(text_of(file_of(*files, "terrain/manifest.json")));
    ASSERT_TRUE(parsed.has_value());
    const Value& root = *parsed;
    EXPECT_EQ(test_files::string_of(root.find("revision")), "did12-E-plus05-roads");
    EXPECT_EQ(test_files::string_of(root.find("units")), "metres");

    const Value* metadata = root.find("metadata");
    ASSERT_NE(metadata, nullptr);
    const auto shape = metadata->find("shape_rows_columns")->as_array();
    const auto origin = metadata->find("site_origin_xy_m")->as_array();
    ASSERT_TRUE(shape && shape->size() == 2 && origin && origin->size() == 2);
    EXPECT_TRUE(is_integer(&(*shape)[0], NumberKind::Unsigned, 1025));
    EXPECT_TRUE(is_integer(&(*shape)[1], NumberKind::Unsigned, 1537));
    EXPECT_TRUE(is_integer(&(*origin)[0], NumberKind::Negative, -768));
    EXPECT_TRUE(is_integer(&(*origin)[1], NumberKind::Negative, -1536));
    EXPECT_TRUE(is_integer(metadata->find("spacing_m"), NumberKind::Unsigned, 2));
    EXPECT_TRUE(is_integer(metadata->find("water_z_m"), NumberKind::Unsigned, 0));

    const auto tiles = root.find("tiles")->as_array();
    ASSERT_TRUE(tiles);
    ASSERT_EQ(tiles->size(), 96U);
    std::set<std::string, std::less<>> ids;
    std::set<std::string, std::less<>> files_named;
    float covered = 0.0f;
    for (const Value& tile : *tiles) {
      const auto id = tile.find("id")->as_string();
      ASSERT_TRUE(id);
      EXPECT_TRUE(ids.emplace(*id).second) << "duplicate tile " << *id;
      const auto bounds = tile.find("boundsXZ")->as_array();
      ASSERT_TRUE(bounds && bounds->size() == 4) << *id;
      float b[4];
      for (int i = 0; i < 4; ++i) {
        const auto n = (*bounds)[static_cast<std::size_t>(i)].as_number();
        ASSERT_TRUE(n && std::isfinite(n->d));
        b[i] = static_cast<float>(n->d);
      }
      EXPECT_EQ(b[2] - b[0], 256.0f) << *id;
      EXPECT_EQ(b[3] - b[1], 256.0f) << *id;
      EXPECT_TRUE(b[0] >= -768.0f && b[2] <= 2304.0f && b[1] >= -1536.0f && b[3] <= 512.0f) << *id;
      // A 256 m square has 65536 square metres, so a correct tile adds exactly 1 and 96 tiles add
      // 96.
      covered += (b[2] - b[0]) * (b[3] - b[1]) / 65536.0f;

      EXPECT_EQ(placement_fault(tile), "") << *id;
      files_named.emplace(test_files::string_of(tile.find("file")));
      const auto roads = tile.find("roads")->as_array();
      ASSERT_TRUE(roads) << *id;
      EXPECT_LE(roads->size(), 2U) << *id;
      for (const Value& road : *roads) {
        EXPECT_EQ(placement_fault(road), "") << *id;
        // Tiles and roads share this set, so a road file may not repeat any scene file named
        // before it in the manifest.
        EXPECT_TRUE(files_named.emplace(test_files::string_of(road.find("file"))).second);
      }
    }
    // Distinct squares inside the site that add up to all of it.
    EXPECT_EQ(covered, 96.0f);
  }
}

TEST(WorldGenTerrain, TilesAreNamedAndPlacedByTheirCorner) {
  const std::vector<Tile> tiles = terrain_tiles();
  ASSERT_EQ(tiles.size(), 96U);
  const Tile& first = tiles.front();
  EXPECT_EQ(first.id, "t_c00_r00");
  EXPECT_EQ(first.file(), "tiles/t_c00_r00.glb");
  EXPECT_EQ(first.bounds.min_x, -768.0);
  EXPECT_EQ(first.bounds.min_z, -1536.0);
  const Tile& next_row = tiles[12];
  EXPECT_EQ(next_row.id, "t_c00_r01");
  EXPECT_EQ(next_row.bounds.min_z, -1280.0);
  const Tile& last = tiles.back();
  EXPECT_EQ(last.id, "t_c11_r07");
  EXPECT_EQ(last.bounds.max_x, 2304.0);
  EXPECT_EQ(last.bounds.max_z, 512.0);
  EXPECT_EQ(last.road_file(1), "roads/t_c11_r07_1.glb");

  // The door of the lobby (0, -328) opens onto the causeway: the tile east of x 0 holds it.
  const auto parsed = platform::json::parse(terrain_manifest());
  ASSERT_TRUE(parsed.has_value());
  const auto manifest_tiles = parsed->find("tiles")->as_array();
  // Tiles come row by row, so index 51 is row 4, column 3. Its minimum corner is x = -768 + 3 *
  // 256 = 0 and z = -1536 + 4 * 256 = -512, so z -328 falls inside its 256 m. The scene's position
  // is that corner at height 0.
  const Value& lobby_tile = (*manifest_tiles)[4 * 12 + 3];
  EXPECT_EQ(test_files::string_of(lobby_tile.find("id")), "t_c03_r04");
  const auto position = lobby_tile.find("position")->as_array();
  EXPECT_EQ((*position)[0].as_number()->d, 0.0);
  EXPECT_EQ((*position)[1].as_number()->d, 0.0);
  EXPECT_EQ((*position)[2].as_number()->d, -512.0);
  const auto roads = lobby_tile.find("roads")->as_array();
  ASSERT_EQ(roads->size(), 1U);
  EXPECT_EQ(test_files::string_of((*roads)[0].find("file")), "roads/t_c03_r04_0.glb");
  EXPECT_EQ((*roads)[0].find("position")->as_array()->size(), 3U);
}

TEST(WorldGenTerrain, GridsHoldTheHeightFunctionAtTheirCells) {
  const OutputFile& heights = file_of(full_set(), "terrain/bathymetry/height.bin");
  const OutputFile& validity = file_of(full_set(), "terrain/bathymetry/validity.bin");
  ASSERT_EQ(heights.bytes.size(), 6'301'700U);
  ASSERT_EQ(validity.bytes.size(), 1'575'425U);
  struct Cell {
    std::int64_t row;
    std::int64_t column;
    double x;
    double z;
  };
  // Opposite corners, direct neighbours and inner points, so swapped axes or a wrong stride would
  // show. Row 700, column 901 is x = -768 + 1802 = 1034 and z = -1536 + 1400 = -136.
  for (const Cell& cell : {Cell{0, 0, -768.0, -1536.0}, Cell{0, 1, -766.0, -1536.0}, Cell{1, 0, -768.0, -1534.0},
                           Cell{584, 384, 0.0, -368.0}, Cell{1024, 1536, 2304.0, 512.0}, Cell{700, 901, 1034.0, -136.0}}) {
    const float expected = terrain_height(cell.x, cell.z);
    // Comparing bit patterns leaves no tolerance and would even tell 0.0 from -0.0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(height_cell(heights, cell.row, cell.column)),
              std::bit_cast<std::uint32_t>(expected))
        << cell.row << ", " << cell.column;
  }

  // A bayou: mostly water below the datum, some land above, channels deeper than the shallows,
  // dry land under the lobby; and every code one of the four, the site's edge unsurveyed.
  std::size_t land = 0;
  std::size_t deep = 0;
  std::size_t codes[256] = {};
  for (std::size_t i = 0; i < validity.bytes.size(); ++i) {
    const float h = height_cell(heights, static_cast<std::int64_t>(i) / GRID_COLUMNS,
                                static_cast<std::int64_t>(i) % GRID_COLUMNS);
    ASSERT_TRUE(std::isfinite(h));
    land += h > 0.0f;
    deep += h < -1.5f;
    ++codes[validity.bytes[i]];
  }
  const auto cells = static_cast<double>(validity.bytes.size());
  EXPECT_GT(land / cells, 0.03);
  EXPECT_LT(land / cells, 0.4);
  EXPECT_GT(deep / cells, 0.02);
  EXPECT_GT(terrain_height(0.0, -360.0), 0.0f);
  for (std::size_t code = 4; code < 256; ++code) EXPECT_EQ(codes[code], 0U) << code;
  // A border one cell wide has 2 * (1025 + 1537) - 4 = 5120 cells, so a count above 5124 takes
  // more unsurveyed cells than that ring holds.
  EXPECT_GT(codes[CELL_UNSURVEYED], 2U * (1025 + 1537));
  EXPECT_GT(codes[CELL_DEEP], 0U);
  EXPECT_GT(codes[CELL_SHALLOW], 0U);
  EXPECT_GT(codes[CELL_DRY], 0U);
  EXPECT_EQ(validity.bytes[0], CELL_UNSURVEYED);
  EXPECT_EQ(validity.bytes[validity.bytes.size() - 1], CELL_UNSURVEYED);
  EXPECT_EQ(validity.bytes[584 * 1537 + 384], CELL_DRY);
}

TEST(WorldGenTerrain, SmallSetIsFlatWithTheSameGridShape) {
  const OutputFile& heights = file_of(small_set(), "terrain/bathymetry/height.bin");
  const OutputFile& validity = file_of(small_set(), "terrain/bathymetry/validity.bin");
  ASSERT_EQ(heights.bytes.size(), 6'301'700U);
  ASSERT_EQ(validity.bytes.size(), 1'575'425U);
  for (std::size_t i = 0; i < heights.bytes.size(); i += 4) {
    float h = 0.0f;
    std::memcpy(&h, &heights.bytes[i], 4);
    ASSERT_EQ(h, SMALL_SET_HEIGHT) << i;
  }
  EXPECT_EQ(validity.bytes[0], CELL_UNSURVEYED);
  // The same cell, x 0 and z -368, is dry in the full set; here the single height everywhere makes
  // it shallow, while the edge stays unsurveyed.
  EXPECT_EQ(validity.bytes[584 * 1537 + 384], CELL_SHALLOW);
}

// The steps are no multiples of the 2 m grid spacing, so samples fall between grid points too. A
// limit of 0.05 m over 0.1 m allows a slope of up to one in two.
TEST(WorldGenTerrain, HeightIsSmoothAndContinuous) {
  // No steps: neighbouring points 10 cm apart never differ by more than a few centimetres.
  for (double x = -700.0; x < 2300.0; x += 97.3) {
    for (double z = -1500.0; z < 500.0; z += 83.9) {
      EXPECT_LT(std::fabs(terrain_height(x + 0.1, z) - terrain_height(x, z)), 0.05f) << x << ", " << z;
      EXPECT_LT(std::fabs(terrain_height(x, z + 0.1) - terrain_height(x, z)), 0.05f) << x << ", " << z;
    }
  }
}

// A road needs two points to have a segment. Its points have to lie in the site, edges included,
// and no tile may list more roads than MAX_TILE_ROADS.
TEST(WorldGenTerrain, RoadsRaiseCausewaysAndTouchAtMostTwoTilesEach) {
  for (const Road& road : road_network()) {
    ASSERT_GE(road.points.size(), 2U);
    for (const RoadPoint& p : road.points) {
      EXPECT_TRUE(p.x >= SITE_MIN_X && p.x <= SITE_MAX_X && p.z >= SITE_MIN_Z && p.z <= SITE_MAX_Z) << road.name;
      EXPECT_GE(terrain_height(p.x, p.z), 0.3f) << road.name;
    }
  }
  for (const Tile& tile : terrain_tiles()) EXPECT_LE(tile.roads.size(), MAX_TILE_ROADS) << tile.id;
}

// An area is touched when it lies within half the road's width of the centreline, equality
// included. The line x + z = 23 passes 3 / sqrt(2) = 2.12 m from the corner, so a half width of
// 2.2 reaches it and 2.0 does not. The line z = 12 is 2 m from the edge z = 10, which width 4 just
// reaches and 3.9 misses by 5 cm.
TEST(WorldGenTerrain, RoadTouchesAreaCases) {
  static constexpr RoadPoint CROSSING[] = {{-10.0, 5.0}, {20.0, 5.0}};
  static constexpr RoadPoint DIAGONAL_PAST_CORNER[] = {{0.0, 23.0}, {23.0, 0.0}};  // 2.12 m from (10, 10)
  static constexpr RoadPoint ALONG_EDGE[] = {{-5.0, 12.0}, {15.0, 12.0}};
  static constexpr RoadPoint FAR[] = {{30.0, 30.0}, {40.0, 50.0}};
  static constexpr RoadPoint INSIDE[] = {{4.0, 4.0}, {6.0, 6.0}};
  const AreaXZ area{0.0, 0.0, 10.0, 10.0};
  struct Case {
    const char* name;
    Road road;
    bool touches;
  };
  const Case cases[] = {
      {"crossing without an end inside", {"a", 1.0, CROSSING}, true},
      {"diagonal within half a width of the corner", {"b", 2.0 * 2.2, DIAGONAL_PAST_CORNER}, true},
      {"diagonal farther than half a width", {"c", 2.0 * 2.0, DIAGONAL_PAST_CORNER}, false},
      {"strip reaching the edge exactly", {"d", 4.0, ALONG_EDGE}, true},
      {"strip short of the edge", {"e", 3.9, ALONG_EDGE}, false},
      {"far away", {"f", 6.0, FAR}, false},
      {"wholly inside", {"g", 1.0, INSIDE}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(road_touches(c.road, area), c.touches) << c.name;
  // The point lies beyond the end (20, 5), so the distance runs to that end: offsets of 5 and 4
  // give sqrt(25 + 16). Measured to the endless line z = 5 it would be 4.
  EXPECT_DOUBLE_EQ(distance_to_centreline({"a", 1.0, CROSSING}, 25.0, 9.0), std::sqrt(41.0));
}

}  // namespace world_gen::terrain_test
