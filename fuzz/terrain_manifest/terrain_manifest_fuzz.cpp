// Reads arbitrary bytes as a terrain manifest, the way the environment's start-up reads
// "terrain/manifest.json". The answer is 96 tiles or a non-empty error text; every accepted tile is
// a 256 m square with its own scene first and finite coordinates.
#include "ostrel_client/environment/terrain_manifest.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel_client::environment;
  const auto tiles = parse_terrain_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tiles) {
    if (tiles.error().empty()) std::abort();
    return 0;
  }
  if (tiles->size() != TERRAIN_TILE_COUNT) std::abort();
  for (const Tile& tile : *tiles) {
    if (tile.scenes.empty() || tile.bounds[2] - tile.bounds[0] != 256.0F) std::abort();
    for (const Placement& scene : tile.scenes) {
      if (!scene.file.starts_with("terrain/")) std::abort();
      for (const float c : scene.position)
        if (!std::isfinite(c)) std::abort();
    }
  }
  return 0;
}
