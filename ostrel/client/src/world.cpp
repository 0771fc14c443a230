/*
 * Builds the static part of the world at start-up: scenes, lights, door leaves, door frame and the
 * walker's camera. Scene files are requested through `world_load_scene`, which also records each
 * handle in `LoadedScenes`; `world_loaded` and `failed_scene_message` work from that list. The
 * roots are spawned without waiting for their scenes. Other systems later find the leaves by
 * `DoorLeaf` and the camera by `Walker`.
 */
#include "ostrel_client/setup.hpp"

#include "ostrel_client/avatar.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_asset/path.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_gltf/label.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_math/primitives/dim3.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/base/panic.hpp>
#include <platform/vecmath/euler.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <fmt/core.h>

#include <array>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace ostrel_client {

namespace {

using kelvra_asset::Handle;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_scene::scene::Scene;
using kelvra_transform::Transform;
using vecmath::Quat;
using vecmath::Vec3;

constexpr std::string_view WORLD_AVATAR_MODEL = "avatars/body/lorvin-human-vbnd-v01.glb";
// Every world scene shares this placement; all but the arrival platform take the half turn.
constexpr Vec3 WORLD_SCENE_ORIGIN{0.0F, -0.24F, -369.5F};
constexpr std::string_view WORLD_GAMING_ROOM_NAME = "Ground gaming salon";

// One scene to place in the world. All share the same origin, so only the turn and the optional
// name vary.
struct WorldSceneSpot {
  std::string path;
  bool half_turn = true;
  // The root's `Name`; none when empty.
  std::string_view name;
};

// A turn of pi about +Y; its w is cos(pi / 2) in single precision, -4.371139e-8.
Quat world_half_turn() { return Quat::from_rotation_y(std::numbers::pi_v<float>); }

// Starts loading the first scene of the glTF file at `path` and keeps its handle in `scenes`.
Handle<Scene> world_load_scene(const kelvra_asset::AssetServer& server, LoadedScenes& scenes,
                               std::string_view path) {
  auto asset_path = kelvra_gltf::GltfAssetLabel(kelvra_gltf::GltfAssetLabel::Scene{0}).from_asset(path);
  // A path that does not parse stops the program here, unlike a file that fails to load, which
  // shows up later in the handle's load state.
  if (!asset_path) {
    platform::base::panic("called `Result::unwrap()` on an `Err` value: " +
                          std::string(kelvra_asset::debug_text(asset_path.error())));
  }
  Handle<Scene> handle = server.load<Scene>(std::move(*asset_path));
  // A scene left out of this list would be ignored both by the loading hint and by the check for
  // failed scenes.
  scenes.handles.push_back(handle);
  return handle;
}

// A box of the given full lengths, centred on its origin.
kelvra_mesh::Mesh world_box(float x, float y, float z) {
  // The cuboid takes half lengths: a leaf of 1.375 by 3.405 by 0.36 becomes 0.6875, 1.7025 and
  // 0.18.
  return kelvra_mesh::mesh_from(kelvra_math::primitives::dim3::Cuboid{Vec3{x * 0.5F, y * 0.5F, z * 0.5F}});
}

StandardMaterial world_material(kelvra_color::Srgba base_color, float roughness) {
  StandardMaterial material;
  material.base_color = base_color;
  material.perceptual_roughness = roughness;
  return material;
}

// The settings in which the point lights differ; the loop in `setup` gives them all the rest in
// common.
struct WorldLamp {
  float intensity;
  float range;
  Vec3 at;
};

// A box of the door frame, given by its full lengths and its centre, not by a corner.
struct WorldFramePiece {
  Vec3 lengths;
  Vec3 at;
};

}  // namespace

void setup(kelvra_ecs::ResMut<LoadedScenes> scenes, kelvra_ecs::Commands commands,
           kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server,
           kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_mesh::Mesh>> meshes,
           kelvra_ecs::ResMut<kelvra_asset::Assets<StandardMaterial>> materials) {
  const kelvra_asset::AssetServer& server = *asset_server;
  LoadedScenes& loaded = *scenes;

  // The avatar model spawns nothing now: remote players are spawned from it when they join.
  commands.insert_resource(avatar::AvatarScene{world_load_scene(server, loaded, WORLD_AVATAR_MODEL)});

  // The order matters when several scenes fail: handles are recorded in this sequence, after the
  // avatar's, and the first failed one is reported.
  const std::array<WorldSceneSpot, 6> world_scenes{{
      {fmt::format("kestry/{}", "public-exterior-12-0.glb"), true, {}},
      {fmt::format("kestry/{}", "public-exterior-12-1.glb"), true, {}},
      {fmt::format("kestry/{}", "public-exterior-12-2.glb"), true, {}},
      {fmt::format("kestry/{}", "public-lobby-12.glb"), true, {}},
      {"arrival/accepted-arrival-12.glb", false, {}},
      {"gaming/kestry-gaming.glb", true, WORLD_GAMING_ROOM_NAME},
  }};
  for (const WorldSceneSpot& spot : world_scenes) {
    Handle<Scene> handle = world_load_scene(server, loaded, spot.path);
    Transform at = Transform::from_translation(WORLD_SCENE_ORIGIN);
    // The turn is applied before the translation. A model point (2, 1, 10) lands at (-2, 0.76,
    // -379.5) with it and at (2, 0.76, -359.5) without it.
    if (spot.half_turn) at.rotation = world_half_turn();
    auto root = commands.spawn(std::tuple{kelvra_scene::SceneRoot{std::move(handle)}, at});
    // The name is taken as static text without a copy of its own here, so a spot's name has to be
    // a literal or another constant that lives as long as the program.
    if (!spot.name.empty()) root.insert(kelvra_ecs::Name::from_static(spot.name));
  }

  kelvra_light::DirectionalLight sun;
  sun.color = kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F};
  sun.illuminance = 3000.0F;
  // Of the lights spawned here, the sun alone has shadows enabled.
  sun.shadows_enabled = true;
  sun.affects_lightmapped_mesh_diffuse = true;
  sun.shadow_depth_bias = 0.02F;
  sun.shadow_normal_bias = 1.8F;
  // Rx(-0.8) * Ry(-0.6): the light falls along about (0.5646, -0.5921, -0.5750).
  commands.spawn(std::tuple{
      sun, Transform::from_rotation(Quat::from_euler(vecmath::EulerRot::XYZ, -0.8F, -0.6F, 0.0F))});

  // Intensity, range and position. The last two are a pair mirrored about x = 0, so a change to
  // one should be made to the other to keep them even.
  constexpr std::array<WorldLamp, 4> lamps{{
      {33750.0F, 24.0F, {0.0F, 13.95F, -356.9F}},
      {3500.0F, 5.8F, {-9.8F, 10.5F, -368.78F}},
      {16250.0F, 18.0F, {-9.0F, 12.0F, -330.0F}},
      {16250.0F, 18.0F, {9.0F, 12.0F, -330.0F}},
  }};
  for (const WorldLamp& lamp : lamps) {
    kelvra_light::PointLight light;
    light.color = kelvra_color::Srgba{1.0F, 0.75F, 0.5F, 1.0F};
    light.intensity = lamp.intensity;
    light.range = lamp.range;
    light.radius = 0.0F;
    light.shadows_enabled = false;
    light.affects_lightmapped_mesh_diffuse = true;
    light.shadow_depth_bias = 0.08F;
    light.shadow_normal_bias = 0.6F;
    light.shadow_map_near_z = 0.1F;
    commands.spawn(std::tuple{light, Transform::from_translation(lamp.at)});
  }

  // The leaves stand at the origin until the door's pose from the server places them.
  const Handle<StandardMaterial> leaf_material =
      materials->add(world_material(kelvra_color::Srgba{0.28F, 0.17F, 0.09F, 1.0F}, 0.6F));
  // The index ties a leaf to its pose: `sync_world` uses it to pick one of two door poses and
  // ignores anything beyond 1. Each leaf has its own mesh, while both share one material.
  for (std::uint64_t index = 0; index < 2; ++index) {
    // Two leaves side by side measure 2.75, which fits the 2.758 between the posts.
    commands.spawn(std::tuple{kelvra_mesh::Mesh3d{meshes->add(world_box(1.375F, 3.405F, 0.36F))},
                              kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{leaf_material},
                              Transform{}, DoorLeaf{index}});
  }

  // Two posts and the lintel between their inner faces (x = +-1.379), flush with their tops.
  const Handle<StandardMaterial> frame_material =
      materials->add(world_material(kelvra_color::Srgba{0.75F, 0.68F, 0.53F, 1.0F}, 0.5F));
  // The figures depend on each other. A post's inner face is at 2.3145 - 1.871 / 2 = 1.379, and
  // twice that is the lintel's length of 2.758. The tops meet at 12.06 + 3.3 = 13.795 + 1.565 =
  // 15.36, which puts the lintel's underside at 12.23. Changing one piece means recalculating the
  // others.
  constexpr std::array<WorldFramePiece, 3> frame{{
      {{1.871F, 6.6F, 1.48F}, {-2.3145F, 12.06F, -328.16F}},
      {{1.871F, 6.6F, 1.48F}, {2.3145F, 12.06F, -328.16F}},
      {{2.758F, 3.13F, 1.48F}, {0.0F, 13.795F, -328.16F}},
  }};
  for (const WorldFramePiece& piece : frame) {
    commands.spawn(std::tuple{
        kelvra_mesh::Mesh3d{meshes->add(world_box(piece.lengths.x, piece.lengths.y, piece.lengths.z))},
        kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{frame_material},
        Transform::from_translation(piece.at)});
  }

  // The walker looks towards +Z, at the door frame 15.84 ahead.
  Transform eye = Transform::from_xyz(0.0F, 10.57F, -344.0F);
  // Without the turn the camera would look along -Z, away from the door.
  eye.rotation = world_half_turn();
  // There must be exactly one `Walker`: vegetation streaming skips its passes with none or
  // several. The position given here lasts until the server lists the own player, after which
  // `sync_world` overwrites it and leaves the rotation alone.
  commands.spawn(std::tuple{kelvra_camera::Camera3d{},
                            kelvra_render::view::Msaa(kelvra_render::view::Msaa::Sample4), eye, Walker{}});
}

}  // namespace ostrel_client
