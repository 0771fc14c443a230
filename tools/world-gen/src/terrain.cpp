/*
 * Computes the bayou's height at any point and derives the survey grid, its validity codes, the
 * tile list and the manifest from it. The height depends on the point alone, which lets the grid
 * be filled in parallel and lets road meshes ask for heights between grid points. Grid data is
 * row-major throughout, and both binary files keep that order. Tiles record which roads touch
 * them, and a road's position in that list is what names its file.
 */
#include "world_gen/terrain.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <platform/json/writer.hpp>

#include "world_gen/noise.hpp"
#include "world_gen/roads.hpp"

namespace world_gen {

namespace {

// Each noise field has a seed of its own, so channels and bed detail don't repeat the pattern of
// the basins. Changing one reshapes the whole terrain.
constexpr std::uint64_t SEED_BASIN = 0xD1D12'0001;
constexpr std::uint64_t SEED_CHANNELS = 0xD1D12'0002;
constexpr std::uint64_t SEED_DETAIL = 0xD1D12'0003;

// Survey gaps: patches of the bathymetry without soundings (x, z, radius), away from the lobby
// and the roads.
struct Gap {
  double x;
  double z;
  double radius;
};
// The gaps affect only the validity codes; the height grid still holds computed heights there.
constexpr std::array<Gap, 5> SURVEY_GAPS{{
    {1650.0, -1180.0, 70.0},
    {-560.0, 260.0, 55.0},
    {2120.0, -320.0, 90.0},
    {420.0, -1380.0, 60.0},
    {-420.0, -900.0, 45.0},
}};

// Ground the lobby stands on: dry land of this height within the inner radius of its centre,
// blending into the bayou out to the outer radius.
constexpr double LOBBY_CENTRE_X = 0.0;
constexpr double LOBBY_CENTRE_Z = -360.0;
constexpr double LOBBY_GROUND = 0.6;
constexpr double LOBBY_INNER = 85.0;
constexpr double LOBBY_OUTER = 150.0;
// Causeways: at least this height under a road's strip, blending out over the shoulder.
constexpr double CAUSEWAY_HEIGHT = 0.35;
constexpr double CAUSEWAY_SHOULDER = 12.0;

// Raises h towards `ground` by `weight` (0 .. 1) where the ground is higher.
double raise_to(double h, double ground, double weight) noexcept {
  // Ground at or below h leaves h as it is, so this never digs for weights in range. With h -1,
  // ground 0.6 and weight 0.5 the result is -0.2.
  return ground > h ? h + (ground - h) * weight : h;
}

double bayou_height(double x, double z) noexcept {
  // Broad basins and banks: mostly a little below the datum, islands where the field is high.
  const double basin = fractal_noise(x / 540.0, z / 540.0, SEED_BASIN, 4);
  // Before channels and detail, the bed rises above height 0 where the basin field exceeds 0.55 /
  // 1.9, about 0.29.
  double h = -0.55 + 1.9 * basin;
  // Channels wind along the zero line of a second field, 2 m deeper at their middle.
  const double channel_field = fractal_noise(x / 420.0, z / 420.0, SEED_CHANNELS, 3);
  const double along = channel_field < 0.0 ? -channel_field : channel_field;
  // The cut is the full 2 m where the field is 0, 1 m at 0.0375 and nothing from 0.075 on.
  h -= 2.0 * (1.0 - smoothstep(0.0, 0.075, along));
  // Small undulation of the bed.
  h += 0.15 * fractal_noise(x / 48.0, z / 48.0, SEED_DETAIL, 2);

  const double lx = x - LOBBY_CENTRE_X;
  const double lz = z - LOBBY_CENTRE_Z;
  const double lobby_distance = std::sqrt(lx * lx + lz * lz);
  // The weight is 1 up to 85 m from the centre, one half at 117.5 m and 0 from 150 m. This comes
  // after the noise so that no channel can cut through the lobby's ground.
  h = raise_to(h, LOBBY_GROUND, 1.0 - smoothstep(LOBBY_INNER, LOBBY_OUTER, lobby_distance));

  // Clearance is measured from the strip's edge and is negative on the road, where the weight is
  // therefore 1. On the causeway, 6 m wide, a point 9 m from the centreline has clearance 6 and
  // weight one half. Points beyond the shoulder get the limit itself back and skip the blend.
  const double clearance = road_clearance_below(x, z, CAUSEWAY_SHOULDER);
  if (clearance < CAUSEWAY_SHOULDER) {
    h = raise_to(h, CAUSEWAY_HEIGHT, 1.0 - smoothstep(0.0, CAUSEWAY_SHOULDER, clearance));
  }
  return h;
}

// Pads to two digits, so 7 gives 07, while larger numbers keep all their digits.
std::string two_digits(int n) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%02d", n);
  return text.data();
}

void append_f32_le(std::vector<std::uint8_t>& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  // Shifting the bits out lowest byte first gives little-endian output on any host: 1.0 becomes 00
  // 00 80 3F.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// Adds two keys to the object the caller has open. The position is the tile's minimum corner,
// because mesh vertices are relative to it; its y is 0 because their heights are already absolute.
void write_placement(platform::json::Writer& out, const std::string& file, const Tile& tile) {
  out.key("file").string(file);
  out.key("position").begin_array();
  out.float32(static_cast<float>(tile.bounds.min_x)).float32(0.0f).float32(static_cast<float>(tile.bounds.min_z));
  out.end_array();
}

}  // namespace

float terrain_height(double x, double z, WorldSet set) noexcept {
  if (set == WorldSet::Small) return SMALL_SET_HEIGHT;
  return static_cast<float>(bayou_height(x, z));
}

std::uint8_t validity_code(std::int64_t column, std::int64_t row, float height) noexcept {
  // The outermost ring of cells counts as unsurveyed whatever its height, and so does any index
  // outside the grid.
  if (column <= 0 || row <= 0 || column >= GRID_COLUMNS - 1 || row >= GRID_ROWS - 1) return CELL_UNSURVEYED;
  const double x = static_cast<double>(GRID_ORIGIN_X + GRID_SPACING * column);
  const double z = static_cast<double>(GRID_ORIGIN_Z + GRID_SPACING * row);
  for (const Gap& gap : SURVEY_GAPS) {
    const double dx = x - gap.x;
    const double dz = z - gap.z;
    // A point exactly on the rim belongs to the gap. Gaps are tested before heights, so they win
    // over any depth.
    if (dx * dx + dz * dz <= gap.radius * gap.radius) return CELL_UNSURVEYED;
  }
  // Both limits are strict: a height equal to DEEP_WATER is shallow, and one equal to the datum is
  // dry.
  if (height < DEEP_WATER) return CELL_DEEP;
  if (height < static_cast<float>(WATER_DATUM)) return CELL_SHALLOW;
  return CELL_DRY;
}

std::vector<float> grid_heights(WorldSet set) {
  std::vector<float> heights(static_cast<std::size_t>(GRID_ROWS * GRID_COLUMNS));
  // Each cell depends on its point alone, so bands of rows are computed on threads of their own;
  // the result is the same whatever the thread count.
  const auto fill = [&heights, set](std::int64_t first_row, std::int64_t end_row) {
    for (std::int64_t row = first_row; row < end_row; ++row) {
      const auto z = static_cast<double>(GRID_ORIGIN_Z + GRID_SPACING * row);
      // Each band writes only its own rows of the shared vector, which was sized beforehand, so no
      // lock is needed.
      float* out = heights.data() + row * GRID_COLUMNS;
      for (std::int64_t column = 0; column < GRID_COLUMNS; ++column) {
        out[column] = terrain_height(static_cast<double>(GRID_ORIGIN_X + GRID_SPACING * column), z, set);
      }
    }
  };
  // hardware_concurrency may return 0 when the count is unknown; the clamp then leaves one band.
  const std::int64_t bands = std::clamp<std::int64_t>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<std::thread> workers;
  for (std::int64_t band = 1; band < bands; ++band) {
    // Multiplying before dividing makes each band end where the next begins, even with a
    // remainder: 10 rows in 4 bands split at 0, 2, 5, 7 and 10.
    workers.emplace_back(fill, GRID_ROWS * band / bands, GRID_ROWS * (band + 1) / bands);
  }
  // The calling thread computes band 0 itself; the joins must come before the return, as the
  // workers write into this vector.
  fill(0, GRID_ROWS / bands);
  for (std::thread& worker : workers) worker.join();
  return heights;
}

std::vector<std::uint8_t> height_file(std::span<const float> heights) {
  std::vector<std::uint8_t> out;
  out.reserve(heights.size() * 4);
  for (const float h : heights) append_f32_le(out, h);
  return out;
}

std::vector<std::uint8_t> validity_file(std::span<const float> heights) {
  std::vector<std::uint8_t> out;
  out.reserve(heights.size());
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const auto cell = static_cast<std::int64_t>(i);
    // Column and row are recovered from the flat index, so the span has to start at the grid's
    // first cell.
    out.push_back(validity_code(cell % GRID_COLUMNS, cell / GRID_COLUMNS, heights[i]));
  }
  return out;
}

std::string Tile::file() const { return "tiles/" + id + ".glb"; }

// Here k is the position in this tile's road list, not the index in the road network.
std::string Tile::road_file(std::size_t k) const { return "roads/" + id + "_" + std::to_string(k) + ".glb"; }

std::vector<Tile> terrain_tiles() {
  std::vector<Tile> tiles;
  tiles.reserve(static_cast<std::size_t>(TILE_COUNT));
  const std::span<const Road> roads = road_network();
  for (int row = 0; row < TILE_ROWS; ++row) {
    for (int column = 0; column < TILE_COLUMNS; ++column) {
      Tile tile;
      tile.id = "t_c" + two_digits(column) + "_r" + two_digits(row);
      tile.column = column;
      tile.row = row;
      const double min_x = SITE_MIN_X + static_cast<double>(TILE_SIZE * column);
      const double min_z = SITE_MIN_Z + static_cast<double>(TILE_SIZE * row);
      tile.bounds = {min_x, min_z, min_x + static_cast<double>(TILE_SIZE), min_z + static_cast<double>(TILE_SIZE)};
      for (std::size_t r = 0; r < roads.size(); ++r) {
        // Roads are tried in network order, so the list is ascending and k means the same road in
        // the manifest and in the road meshes. A road near a border can be listed by several
        // tiles.
        if (road_touches(roads[r], tile.bounds)) tile.roads.push_back(r);
      }
      tiles.push_back(std::move(tile));
    }
  }
  return tiles;
}

std::string terrain_manifest() {
  platform::json::Writer out;
  out.reserve(32 * 1024);
  out.begin_object();
  out.key("revision").string(WORLD_REVISION);
  out.key("units").string("metres");
  out.key("metadata").begin_object();
  out.key("shape_rows_columns").begin_array().signed_integer(GRID_ROWS).signed_integer(GRID_COLUMNS).end_array();
  // The metadata keys use y for the second horizontal axis and z for height, so this pair is the
  // grid's X and Z origin, and water_z_m is a height.
  out.key("site_origin_xy_m").begin_array().signed_integer(GRID_ORIGIN_X).signed_integer(GRID_ORIGIN_Z).end_array();
  out.key("spacing_m").signed_integer(GRID_SPACING);
  out.key("water_z_m").signed_integer(WATER_DATUM);
  out.end_object();
  out.key("tiles").begin_array();
  const std::span<const Road> roads = road_network();
  for (const Tile& tile : terrain_tiles()) {
    // Exactly MAX_TILE_ROADS is still accepted; one more stops the whole manifest rather than
    // dropping a road.
    if (tile.roads.size() > MAX_TILE_ROADS) {
      throw std::logic_error("tile " + tile.id + " is touched by more than " + std::to_string(MAX_TILE_ROADS) +
                             " roads");
    }
    out.begin_object();
    out.key("id").string(tile.id);
    out.key("boundsXZ").begin_array();
    out.float32(static_cast<float>(tile.bounds.min_x)).float32(static_cast<float>(tile.bounds.min_z));
    out.float32(static_cast<float>(tile.bounds.max_x)).float32(static_cast<float>(tile.bounds.max_z));
    out.end_array();
    write_placement(out, tile.file(), tile);
    out.key("roads").begin_array();
    for (std::size_t k = 0; k < tile.roads.size(); ++k) {
      out.begin_object();
      out.key("road").string(roads[tile.roads[k]].name);
      write_placement(out, tile.road_file(k), tile);
      out.end_object();
    }
    out.end_array();
    out.end_object();
  }
  out.end_array();
  out.end_object();
  std::string text = out.take();
  text.push_back('\n');
  return text;
}

}  // namespace world_gen
