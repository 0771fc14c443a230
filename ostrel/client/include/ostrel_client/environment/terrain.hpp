#pragma once

// The terrain of the shared world: the 96 tiles of the manifest, the one water material and water
// plane mesh every streamed tile shares, and the tiles present around the walker.

#include "ostrel_client/environment/tile.hpp"
#include "ostrel_client/environment/water.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/hash.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_mesh {
class Mesh;
}  // namespace kelvra_mesh

namespace kelvra_scene::scene {
class Scene;
}  // namespace kelvra_scene::scene

namespace ostrel_client::environment {

// The terrain resource. `setup` writes the tiles and the water handles once; `stream_tiles` keeps
// `loaded` and `countdown`.
// GCC 12 at -O3 reads the implicit move of an empty optional water handle as a read of its unset
// shared pointer (-Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Terrain {
  std::vector<Tile> tiles;
  std::optional<kelvra_asset::Handle<WaterMaterial>> water_material;
  std::optional<kelvra_asset::Handle<kelvra_mesh::Mesh>> water_mesh;
  // The tiles present: each one's root entity and the scene handles requested for it.
  platform::base::HashMap<
      std::string,
      std::pair<kelvra_ecs::Entity, std::vector<kelvra_asset::Handle<kelvra_scene::scene::Scene>>>>
      loaded;
  // Seconds until the next streaming pass.
  float countdown = 0.0F;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace ostrel_client::environment
