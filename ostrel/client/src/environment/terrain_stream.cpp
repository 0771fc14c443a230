/*
 * Keeps the tiles near the walker spawned and removes the others. A timed pass picks the nearest
 * tiles in range, despawns loaded tiles that are no longer among them, then spawns missing ones
 * within a limit on how many may be loading at once. The loaded map in Terrain links the passes:
 * under each tile id it holds the root entity to despawn and the scene handles to poll. It is
 * updated directly, while entities are changed through commands.
 */
#include "ostrel_client/environment/terrain_stream.hpp"
#include "ostrel_client/environment/water_material.hpp"

#include "ostrel_client/environment/terrain_setup.hpp"

#include <kelvra_asset/path.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_gltf/label.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_pbr/extended_material.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/bind_group.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace ostrel_client::environment {

namespace {

using kelvra_asset::Handle;
using kelvra_scene::scene::Scene;
using kelvra_transform::Transform;

// A key whose integer order is the IEEE total order of the floats.
std::int32_t stream_total_order(float value) {
  // Non-negative floats already sort by their bits, but negative ones sort backwards, so their 31
  // lower bits are flipped. -1.0 (BF800000) becomes C07FFFFF and -2.0 (C0000000) becomes BFFFFFFF,
  // which is smaller, as it should be. -0.0 becomes -1, just below +0.0.
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ INT32_MAX) : bits;
}

// The first scene of the glTF file at `file`, the whole text being the file's path.
kelvra_asset::AssetPath stream_scene_path(const std::string& file) {
  return kelvra_asset::AssetPath(
      kelvra_asset::AssetSourceId::Default(), kelvra_asset::CowText::shared(file),
      kelvra_asset::CowText::shared(
          kelvra_gltf::GltfAssetLabel(kelvra_gltf::GltfAssetLabel::Scene{0}).to_string()));
}

void stream_spawn(kelvra_ecs::Commands& commands, const kelvra_asset::AssetServer& server, Terrain& terrain,
                  const Tile& tile) {
  // The root has an identity transform, so the children's positions are world positions. Scenes
  // and water hang from it, and stream_tiles despawns a tile through this entity alone.
  const kelvra_ecs::Entity root = commands
                                      .spawn(std::tuple{kelvra_ecs::Name(fmt::format("Did12 {}", tile.id)),
                                                        Transform{}, kelvra_camera::visibility::Visibility{}})
                                      .id();
  std::vector<Handle<Scene>> handles;
  handles.reserve(tile.scenes.size());
  for (const Placement& scene : tile.scenes) {
    Handle<Scene> handle = server.load<Scene>(stream_scene_path(scene.file));
    // One copy of the handle is kept for tile_loading to poll; the other moves into the scene
    // entity.
    handles.push_back(handle);
    commands.spawn(std::tuple{kelvra_scene::SceneRoot{std::move(handle)},
                              Transform::from_xyz(scene.position[0], scene.position[1], scene.position[2]),
                              kelvra_ecs::ChildOf(root)});
  }
  if (terrain.water_material && terrain.water_mesh) {
    commands.spawn(
        std::tuple{kelvra_ecs::Name::from_static(WATER_PLANE_NAME), kelvra_mesh::Mesh3d{*terrain.water_mesh},
                   kelvra_pbr::mesh_material::MeshMaterial3d<WaterMaterial>{*terrain.water_material},
                   water_plane_transform(tile.bounds), kelvra_ecs::ChildOf(root)});
  }
  // Recorded at once, so that the next pass counts the tile as present and does not spawn it
  // again.
  terrain.loaded.insert_or_assign(tile.id, std::pair{root, std::move(handles)});
}

}  // namespace

// The point's y is the world z. The result is the distance to the rectangle and 0 inside it: for
// bounds 0, 0, 256, 256 the point (259, 260) gives dx 3 and dz 4, so 5.
float tile_distance(vecmath::Vec2 at, const Tile& tile) {
  const auto& b = tile.bounds;
  const float dx = std::max({b[0] - at.x, 0.0F, at.x - b[2]});
  const float dz = std::max({b[1] - at.y, 0.0F, at.y - b[3]});
  return vecmath::Vec2{dx, dz}.length();
}

std::vector<Tile> selected(vecmath::Vec2 at, std::span<const Tile> tiles) {
  struct Near {
    float distance;
    // Points into the caller's span; tiles are copied only once the final few are known.
    const Tile* tile;
  };
  std::vector<Near> near;
  near.reserve(tiles.size());
  for (const Tile& tile : tiles) {
    const float distance = tile_distance(at, tile);
    if (distance <= TERRAIN_STREAM_RANGE) near.push_back({distance, &tile});
  }
  std::ranges::stable_sort(near, [](const Near& a, const Near& b) {
    const std::int32_t ka = stream_total_order(a.distance);
    const std::int32_t kb = stream_total_order(b.distance);
    // Equal distances are common, as on an edge shared by two tiles where both are 0. The id then
    // decides, so the choice does not depend on manifest order.
    if (ka != kb) return ka < kb;
    return std::string_view(a.tile->id) < std::string_view(b.tile->id);
  });
  std::vector<Tile> out;
  // The cut comes after the sort, so it drops the farthest tiles.
  const std::size_t count = std::min(near.size(), TERRAIN_STREAM_TILES);
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(*near[i].tile);
  return out;
}

Transform water_plane_transform(const std::array<float, 4>& bounds) {
  return Transform::from_xyz((bounds[0] + bounds[2]) * 0.5F, WATER_PLANE_HEIGHT,
                             (bounds[1] + bounds[3]) * 0.5F);
}

bool tile_loading(const kelvra_asset::AssetServer& server, std::span<const Handle<Scene>> scenes) {
  return std::ranges::any_of(scenes, [&](const Handle<Scene>& handle) {
    if (server.is_loaded_with_dependencies(handle.id())) return false;
    // A failed scene does not count as loading; otherwise a broken file would hold a loading slot
    // for as long as its tile stays. A handle with no known state still counts.
    const auto states = server.get_load_states(handle.id());
    return !(states && states->state.is_failed());
  });
}

void stream_tiles(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_asset::AssetServer> server,
                  kelvra_ecs::Res<kelvra_time::Time<>> time,
                  kelvra_ecs::Query<const Transform&, kelvra_ecs::With<Walker>> walkers,
                  kelvra_ecs::ResMut<Terrain> terrain_param) {
  Terrain& terrain = *terrain_param;
  const float left = terrain.countdown - time->delta_secs();
  if (left > 0.0F) {
    terrain.countdown = left;
    return;
  }
  // Not the period plus the overshoot: a long frame gives one pass.
  terrain.countdown = TERRAIN_STREAM_PERIOD;

  auto walker = walkers.single();
  // Without exactly one walker nothing is spawned or despawned. The countdown has already
  // restarted, so the next try comes a full period later.
  if (!walker) return;
  const vecmath::Vec3 position = walker->get().translation;
  const std::vector<Tile> wanted = selected(vecmath::Vec2{position.x, position.z}, terrain.tiles);

  const auto is_wanted = [&](std::string_view id) {
    return std::ranges::any_of(wanted, [&](const Tile& tile) { return tile.id == id; });
  };
  // Ids are copied out first because erasing from the map while looping over it would invalidate
  // the loop's iterator.
  std::vector<std::string> leaving;
  for (const auto& [id, entry] : terrain.loaded) {
    if (!is_wanted(id)) leaving.push_back(id);
  }
  for (const std::string& id : leaving) {
    const auto found = terrain.loaded.find(id);
    // The entity is read from the entry, so this has to come before the erase.
    commands.entity(found->second.first).despawn();
    terrain.loaded.erase(found);
  }

  // Counted after the removals, so tiles that just left no longer use up the limit.
  std::size_t loading = 0;
  for (const auto& [id, entry] : terrain.loaded) {
    if (tile_loading(*server, entry.second)) ++loading;
  }
  // The comparison guards the unsigned subtraction: with a limit of 4, say, 3 loading tiles leave
  // 1, while 5 would wrap to a huge budget.
  std::size_t budget = loading >= TERRAIN_STREAM_LOADING ? 0 : TERRAIN_STREAM_LOADING - loading;
  // The wanted tiles are ordered nearest first, so the budget goes to the closest missing ones.
  // Tiles already present cost nothing, and the rest wait for a later pass.
  for (const Tile& tile : wanted) {
    if (budget == 0) break;
    if (terrain.loaded.contains(tile.id)) continue;
    stream_spawn(commands, *server, terrain, tile);
    --budget;
  }
}

}  // namespace ostrel_client::environment
