#pragma once

// The terrain manifest ("terrain/manifest.json" below the asset root): the one revision and grid
// the game accepts and its 96 tiles, each with its own scene and its road scenes. Reading it gives
// the tiles in file order or the text of the first check that failed.

#include "ostrel_client/environment/tile.hpp"

#include <platform/base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {
class Value;
}  // namespace platform::json

namespace ostrel_client::environment {

inline constexpr std::string_view TERRAIN_MANIFEST_FILE = "terrain/manifest.json";
inline constexpr std::size_t TERRAIN_TILE_COUNT = 96;
// Every tile is a square of this many metres.
inline constexpr float TERRAIN_TILE_SIZE = 256.0F;

// The largest terrain file read whole: the height grid, the largest there is, holds some 6 MiB.
inline constexpr std::size_t TERRAIN_MAX_FILE_BYTES = std::size_t{64} << 20;

// The whole file at `path`, or why it cannot be read (the path is not part of it): its kind when it
// is not a regular file, which is refused at once (a FIFO is not waited on), "larger than ... bytes"
// past TERRAIN_MAX_FILE_BYTES, the system's own text otherwise.
[[nodiscard]] platform::base::Expected<std::vector<std::uint8_t>, std::string> read_terrain_file(
    const std::filesystem::path& path);

// One scene to place from a tile or road object: "file" (a ".glb" path below "terrain/", without
// ".." and not absolute) and "position" (three numbers, finite also as 32-bit floats).
[[nodiscard]] platform::base::Expected<Placement, std::string> placement(const platform::json::Value& object);

// The manifest's bytes checked and turned into its tiles, in file order; the text of the first
// failed check otherwise, for a check of one tile after "tile <index from 0>", its id in double
// quotes when it has one, and ": " (`tile 3 "t_c03_r00": invalid tile size`). Files are not looked
// at.
[[nodiscard]] platform::base::Expected<std::vector<Tile>, std::string> parse_terrain_manifest(std::string_view bytes);

// "Missing <file>" for the first scene, in tile order and own scene before roads, that is not a
// regular file below `root` (links followed); empty when every one is.
[[nodiscard]] std::string missing_terrain_scene(const std::filesystem::path& root, std::span<const Tile> tiles);

// The failure texts that name their file: "cannot read <path>: <file system's text>" and
// "<path>: <text>".
[[nodiscard]] std::string terrain_unreadable(const std::filesystem::path& path, std::string_view reason);
[[nodiscard]] std::string terrain_refused(const std::filesystem::path& path, std::string_view reason);

// The manifest below `root`: read, checked, and every scene it names present. A manifest that
// cannot be read or fails a check gives its text with the manifest's path (above); a missing scene
// gives "Missing <file>", which names its file itself.
[[nodiscard]] platform::base::Expected<std::vector<Tile>, std::string> read_terrain_manifest(
    const std::filesystem::path& root);

}  // namespace ostrel_client::environment
