/*
 * Reads the JSON terrain manifest and turns it into a list of tiles, each with an id, bounds and
 * the scenes to place. The revision, units and grid metadata must match fixed values before a tile
 * is looked at, and the first failure ends the parse. Parse errors gain context on the way up:
 * first the tile's index and id, then the manifest's path. Once the whole manifest is accepted,
 * the scene files it names are looked up on disk, so a successful result names only files that
 * were found there.
 */
#include "ostrel_client/environment/terrain_manifest.hpp"

#include <platform/fs/read_file.hpp>
#include <platform/json/value.hpp>

#include <fmt/format.h>

#include <cmath>
#include <system_error>
#include <memory>
#include <utility>

namespace ostrel_client::environment {

namespace {

using platform::base::Expected;
using platform::base::Unexpected;
using platform::json::NumberKind;
using platform::json::Value;

constexpr std::string_view MANIFEST_REVISION = "did12-E-plus05-roads";
constexpr std::string_view MANIFEST_UNITS = "metres";
// Put in front of each scene file, so that stored paths are relative to the terrain root.
constexpr std::string_view MANIFEST_SCENE_FOLDER = "terrain/";

Unexpected<std::string> manifest_failure(std::string_view text) { return Unexpected(std::string(text)); }

bool manifest_string_is(const Value* value, std::string_view expected) {
  if (value == nullptr) return false;
  const auto text = value->as_string();
  return text && *text == expected;
}

// An array of exactly these numbers, each written as an integer (no fraction, no exponent).
bool manifest_integers_are(const Value* value, std::span<const std::int64_t> expected) {
  if (value == nullptr) return false;
  const auto elements = value->as_array();
  if (!elements || elements->size() != expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto number = (*elements)[i].as_number();
    if (!number) return false;
    // Integers come in two kinds by sign, so the expected sign decides which field is compared:
    // -768 has to be Negative with i equal to -768, while 1025 has to be Unsigned with u equal to
    // 1025.
    const bool same = expected[i] < 0 ? number->kind == NumberKind::Negative && number->i == expected[i]
                                      : number->kind == NumberKind::Unsigned &&
                                            number->u == static_cast<std::uint64_t>(expected[i]);
    if (!same) return false;
  }
  return true;
}

// An integer that fits a signed 64-bit integer and equals `expected`.
bool manifest_integer_is(const Value* value, std::int64_t expected) {
  if (value == nullptr) return false;
  const auto number = value->as_number();
  if (!number) return false;
  switch (number->kind) {
    case NumberKind::Unsigned:
      // The range check comes before the cast: a larger value would turn negative and could equal
      // a negative expected number.
      return number->u <= static_cast<std::uint64_t>(INT64_MAX) &&
             static_cast<std::int64_t>(number->u) == expected;
    case NumberKind::Negative:
      return number->i == expected;
    case NumberKind::Float:
      return false;
  }
  return false;
}

// The metadata is only compared and never stored, because the grid reader works with constants and
// not with sizes taken from the manifest.
bool manifest_grid_matches(const Value* metadata) {
  if (metadata == nullptr) return false;
  // Rows come before columns. At a spacing of 2 m, 1025 rows span 1024 gaps or 2048 m, and 1537
  // columns span 3072 m.
  constexpr std::int64_t shape[] = {1025, 1537};
  constexpr std::int64_t origin[] = {-768, -1536};
  return manifest_integers_are(metadata->find("shape_rows_columns"), shape) &&
         manifest_integers_are(metadata->find("site_origin_xy_m"), origin) &&
         manifest_integer_is(metadata->find("spacing_m"), 2) &&
         manifest_integer_is(metadata->find("water_z_m"), 0);
}

// The value of a number element as a double, when it is a number and finite.
bool manifest_finite(const Value& element, double& out) {
  const auto number = element.as_number();
  if (!number || !std::isfinite(number->d)) return false;
  out = number->d;
  return true;
}

// The test is on the text alone. Two dots are refused anywhere, so "a..b.glb" fails although it
// leaves no folder, and the ending is case-sensitive, so "a.GLB" fails too.
bool manifest_path_ok(std::string_view file) {
  return file.size() > 3 && file.ends_with(".glb") && file.find("..") == std::string_view::npos &&
         !file.starts_with('/');
}

// One tile object, checked in order: id, bounds, own scene, roads. Duplicates are the caller's.
Expected<Tile, std::string> manifest_tile(const Value& object, const std::vector<Tile>& earlier) {
  const Value* id = object.find("id");
  // An absent key and a value of the wrong type both end up empty here, so they share one message;
  // the bounds and the roads are read the same way.
  const auto id_text = id == nullptr ? platform::json::Maybe<std::string_view>() : id->as_string();
  if (!id_text) return manifest_failure("missing id");
  // Ids have to be unique because streaming keys its loaded tiles by id, and two tiles with one id
  // would share an entry.
  for (const Tile& tile : earlier) {
    if (tile.id == *id_text) return manifest_failure("duplicate tile");
  }

  const Value* bounds = object.find("boundsXZ");
  const auto corners =
      bounds == nullptr ? platform::json::Maybe<std::span<const Value>>() : bounds->as_array();
  if (!corners) return manifest_failure("missing bounds");
  if (corners->size() != 4) return manifest_failure("invalid bounds");
  Tile tile;
  tile.id = std::string(*id_text);
  for (std::size_t i = 0; i < 4; ++i) {
    double value = 0.0;
    if (!manifest_finite((*corners)[i], value)) return manifest_failure("invalid bounds");
    // The order is minimum x, minimum z, maximum x, maximum z, which tile_distance and
    // water_plane_transform rely on.
    tile.bounds[i] = static_cast<float>(value);
  }
  // Beyond the 32-bit range a corner becomes infinite, and so does its side.
  const float width = tile.bounds[2] - tile.bounds[0];
  const float depth = tile.bounds[3] - tile.bounds[1];
  // The sides must match exactly, without tolerance. Two infinite corners of the same sign give a
  // NaN side, which equals nothing, so that tile is refused as well.
  if (!(width == TERRAIN_TILE_SIZE) || !(depth == TERRAIN_TILE_SIZE))
    return manifest_failure("invalid tile size");

  auto own = placement(object);
  if (!own) return Unexpected(std::move(own.error()));
  // The tile's own scene is the first entry, and the roads follow in manifest order.
  tile.scenes.push_back(std::move(*own));

  const Value* roads = object.find("roads");
  const auto road_list =
      roads == nullptr ? platform::json::Maybe<std::span<const Value>>() : roads->as_array();
  if (!road_list) return manifest_failure("missing roads");
  // An empty list is accepted and leaves the tile with its own scene only, but one bad road
  // refuses the whole tile.
  for (const Value& road : *road_list) {
    auto piece = placement(road);
    if (!piece) return Unexpected(std::move(piece.error()));
    tile.scenes.push_back(std::move(*piece));
  }
  return tile;
}

// The failure of the tile at `index` (from 0), named by its index and, when it has one, its id.
std::string manifest_tile_failure(std::size_t index, const Value& object, std::string_view text) {
  // The id is read again from the JSON because a failed manifest_tile returns only a text. The
  // results look like: tile 4 "a": missing bounds, or tile 4: missing id. The debug format quotes
  // and escapes the id.
  const Value* id = object.find("id");
  const auto id_text = id == nullptr ? platform::json::Maybe<std::string_view>() : id->as_string();
  if (!id_text) return fmt::format("tile {}: {}", index, text);
  return fmt::format("tile {} {:?}: {}", index, *id_text, text);
}

}  // namespace

// Returns the bare reason without the path; callers add the path through terrain_unreadable. Files
// are read with an upper size limit.
Expected<std::vector<std::uint8_t>, std::string> read_terrain_file(const std::filesystem::path& path) {
  auto bytes = platform::fs::read_file_bytes(path, TERRAIN_MAX_FILE_BYTES);
  if (!bytes) return Unexpected(std::move(bytes.error().reason));
  return std::move(*bytes);
}

// Serves both a tile object and a road object, since each carries its own "file" and "position".
Expected<Placement, std::string> placement(const Value& object) {
  const Value* file = object.find("file");
  const auto file_text = file == nullptr ? platform::json::Maybe<std::string_view>() : file->as_string();
  if (!file_text) return manifest_failure("missing tile path");
  if (!manifest_path_ok(*file_text)) return manifest_failure("invalid tile path");

  const Value* position = object.find("position");
  const auto coordinates =
      position == nullptr ? platform::json::Maybe<std::span<const Value>>() : position->as_array();
  if (!coordinates) return manifest_failure("missing position");
  if (coordinates->size() != 3) return manifest_failure("invalid position");
  Placement out;
  for (std::size_t i = 0; i < 3; ++i) {
    double value = 0.0;
    if (!manifest_finite((*coordinates)[i], value)) return manifest_failure("invalid coordinate");
    // A finite double beyond the 32-bit range would place the scene at infinity.
    out.position[i] = static_cast<float>(value);
    // 1e39, for example, is finite as a double and passes manifest_finite, but becomes infinite as
    // a float and is refused here.
    if (!std::isfinite(out.position[i])) return manifest_failure("invalid coordinate");
  }
  out.file.reserve(MANIFEST_SCENE_FOLDER.size() + file_text->size());
  out.file.append(MANIFEST_SCENE_FOLDER).append(*file_text);
  return out;
}

Expected<std::vector<Tile>, std::string> parse_terrain_manifest(std::string_view bytes) {
  auto document = platform::json::parse(bytes);
  if (!document) return Unexpected(platform::json::to_string(document.error()));
  const Value& top = *document;

  if (!manifest_string_is(top.find("revision"), MANIFEST_REVISION) ||
      !manifest_string_is(top.find("units"), MANIFEST_UNITS))
    return manifest_failure("unsupported terrain revision/units");
  if (!manifest_grid_matches(top.find("metadata"))) return manifest_failure("unsupported terrain grid/datum");

  const Value* tiles = top.find("tiles");
  const auto elements =
      tiles == nullptr ? platform::json::Maybe<std::span<const Value>>() : tiles->as_array();
  if (!elements) return manifest_failure("missing tiles");
  // With the count checked up front, a successful parse returns exactly this many tiles, never a
  // partial list.
  if (elements->size() != TERRAIN_TILE_COUNT) return manifest_failure("expected 96 terrain tiles");

  std::vector<Tile> out;
  out.reserve(TERRAIN_TILE_COUNT);
  for (std::size_t index = 0; index < elements->size(); ++index) {
    const Value& element = (*elements)[index];
    // The tiles accepted so far are passed in for the duplicate check, so each one must be
    // appended before the next is parsed.
    auto tile = manifest_tile(element, out);
    if (!tile) return Unexpected(manifest_tile_failure(index, element, tile.error()));
    out.push_back(std::move(*tile));
  }
  return out;
}

// Returns an empty string when all scenes are found, otherwise a message for the first missing
// one. The error code overload does not throw on a file system error; a file that cannot be
// queried counts as missing.
std::string missing_terrain_scene(const std::filesystem::path& root, std::span<const Tile> tiles) {
  for (const Tile& tile : tiles) {
    for (const Placement& scene : tile.scenes) {
      std::error_code error;
      if (!std::filesystem::is_regular_file(root / scene.file, error)) return "Missing " + scene.file;
    }
  }
  return {};
}

std::string terrain_unreadable(const std::filesystem::path& path, std::string_view reason) {
  return fmt::format("cannot read {}: {}", path.string(), reason);
}

std::string terrain_refused(const std::filesystem::path& path, std::string_view reason) {
  return fmt::format("{}: {}", path.string(), reason);
}

Expected<std::vector<Tile>, std::string> read_terrain_manifest(const std::filesystem::path& root) {
  const std::filesystem::path path = root / TERRAIN_MANIFEST_FILE;
  auto bytes = read_terrain_file(path);
  if (!bytes) return Unexpected(terrain_unreadable(path, bytes.error()));
  // The view borrows the bytes only during this call. Tiles hold their own strings, so nothing
  // points into the buffer afterwards.
  auto tiles =
      parse_terrain_manifest(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!tiles) return Unexpected(terrain_refused(path, tiles.error()));
  std::string missing = missing_terrain_scene(root, *tiles);
  if (!missing.empty()) return Unexpected(std::move(missing));
  return tiles;
}

}  // namespace ostrel_client::environment
