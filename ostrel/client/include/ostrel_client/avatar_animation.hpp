#pragma once

// The avatars' start-up, dressing and animation:
// - `setup_animations` (Startup) loads the avatar model's idle and walk clips and builds their
//   blend graph into `Animations`;
// - `configure_default` (an observer of each avatar root for its scene's readiness) hides the
//   alternate and extra parts, tints the outfit, starts the idle clip and shows the avatar;
// - `animate` (Update, after the world sync) switches each avatar between idle and walk with a
//   180 ms fade.

#include "ostrel_client/avatar.hpp"

#include <kelvra_animation/graph.hpp>
#include <kelvra_animation/player.hpp>
#include <kelvra_animation/transition.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/observer/on.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_gltf/assets/extras.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_scene/scene_spawner.hpp>
#include <kelvra_time/time.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace ostrel_client::avatar {

// The avatar model's clips that enter the graph, idle first.
inline constexpr std::array<std::size_t, 2> AVATAR_CLIPS{0, 4};
// A step younger than this keeps the walk clip selected.
inline constexpr float WALK_HOLD_SECONDS = 0.18F;
// The fade between the idle and walk clips, in milliseconds.
inline constexpr std::uint64_t CLIP_FADE_MILLIS = 180;

// An outfit tint: its sRGB bytes and the glTF material names (exact) that take it.
struct OutfitTint {
  std::string_view name;
  std::array<std::uint8_t, 3> srgb;
  std::array<std::string_view, 3> materials;  // unused places empty
};
inline constexpr std::array<OutfitTint, 4> OUTFIT_TINTS{{
    {"hair", {71, 50, 42}, {"Hair01", "Hair02", "Eyebrows"}},
    {"top", {156, 168, 141}, {"Top01", "Top02", ""}},
    {"trousers", {53, 64, 73}, {"Trousers", "", ""}},
    {"shoes", {93, 73, 55}, {"Shoes", "", ""}},
}};

// The names of the avatar scene's nodes hidden on every avatar (exact, case-sensitive).
inline constexpr std::array<std::string_view, 9> HIDDEN_PARTS{
    "top02",           "hair02",          "skin_palette",    "body_covered_01", "body_covered_03",
    "body_covered_04", "body_covered_06", "body_covered_08", "body_covered_0c"};

using StandardMaterial = kelvra_pbr::pbr_material::StandardMaterial;
using AvatarMaterials =
    kelvra_ecs::Query<std::tuple<const kelvra_gltf::GltfMaterialName&,
                                 const kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>&>>;
using Actors =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Mut<kelvra_animation::player::AnimationPlayer>,
                                 kelvra_ecs::Mut<kelvra_animation::transition::AnimationTransitions>,
                                 kelvra_ecs::Mut<AnimatedActor>>>;

// Loads clips 0 and 4 of the avatar model (not waiting for them), adds them as clip nodes of weight
// 1 under a new graph's root, and queues `Animations` with the graph and the two nodes.
void setup_animations(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_asset::AssetServer> server,
    kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_animation::graph::AnimationGraph>> graphs);

// Dresses the avatar whose scene instance is ready, below the event's root, breadth-first: every
// animation player starts the idle clip (looping, no fade) and gets the graph, its transitions
// and an `AnimatedActor` of the root; the hidden parts are hidden; the outfit materials take their
// tints. The root is shown last.
void configure_default(kelvra_ecs::On<kelvra_scene::SceneInstanceReady> ready,
                       kelvra_ecs::Query<const kelvra_ecs::Children&> children,
                       kelvra_ecs::Query<const kelvra_ecs::Name&> names,
                       kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_camera::visibility::Visibility>> visibilities,
                       AvatarMaterials materials,
                       kelvra_ecs::ResMut<kelvra_asset::Assets<StandardMaterial>> material_assets,
                       kelvra_ecs::Commands commands, kelvra_ecs::Res<Animations> animations,
                       kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_animation::player::AnimationPlayer>> players);

// Per animated avatar: walking while its root's `Locomotion` is a step younger than 0.18 s; on a
// change, plays the walk or idle clip with a 180 ms fade, looping. Writes nothing otherwise.
void animate(kelvra_ecs::Res<kelvra_time::Time<>> time, kelvra_ecs::Res<Animations> animations,
             kelvra_ecs::Query<const Locomotion&> locomotions, Actors actors);

}  // namespace ostrel_client::avatar
