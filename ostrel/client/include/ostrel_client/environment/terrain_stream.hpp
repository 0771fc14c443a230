#pragma once

// Terrain tile streaming: four times a second the 16 nearest tiles within 700 m of the walker are
// kept present, the others despawned, with at most two tiles loading at once. A tile is a root
// ("Did12 <id>") with one scene child per placement and one water plane child.

#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace ostrel_client::environment {

// Seconds between two streaming passes.
inline constexpr float TERRAIN_STREAM_PERIOD = 0.25F;
// Tiles at most this far from the walker (metres, to the tile's square) are wanted.
inline constexpr float TERRAIN_STREAM_RANGE = 700.0F;
inline constexpr std::size_t TERRAIN_STREAM_TILES = 16;
inline constexpr std::size_t TERRAIN_STREAM_LOADING = 2;

// Distance from the horizontal point `at` (x, z) to the tile's square; 0 inside it.
[[nodiscard]] float tile_distance(vecmath::Vec2 at, const Tile& tile);

// Copies of the wanted tiles, nearest first (equal distances by id in byte order), at most 16.
[[nodiscard]] std::vector<Tile> selected(vecmath::Vec2 at, std::span<const Tile> tiles);

// Where the water plane of a tile with these bounds lies: the square's centre at the water height.
[[nodiscard]] kelvra_transform::Transform water_plane_transform(const std::array<float, 4>& bounds);

// Whether a tile with these scene handles still counts as loading: some scene neither loaded with
// all its dependencies nor itself failed.
[[nodiscard]] bool tile_loading(const kelvra_asset::AssetServer& server,
                                std::span<const kelvra_asset::Handle<kelvra_scene::scene::Scene>> scenes);

// The `Update` system; a streaming pass every TERRAIN_STREAM_PERIOD seconds, at most one a frame.
void stream_tiles(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_asset::AssetServer> server,
                  kelvra_ecs::Res<kelvra_time::Time<>> time,
                  kelvra_ecs::Query<const kelvra_transform::Transform&, kelvra_ecs::With<Walker>> walkers,
                  kelvra_ecs::ResMut<Terrain> terrain);

}  // namespace ostrel_client::environment
