#pragma once

// What a headless client needs to load and spawn its scenes, without window or renderer: task
// pools, assets over a folder, glTF import and the asset types it fills, scenes, transforms,
// animation when asked for, a game clock that only its user advances, and the standard material's
// reflection. Shared by the tests and the benchmarks.

#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/plugins.hpp>

#include <filesystem>
#include <utility>

namespace ostrel_client::scene_app {

enum class Animation : bool { Off, On };

// `root` should be absolute: the asset plugin takes a relative folder below the program's own.
inline void add_scene_plugins(kelvra_app::App& app, const std::filesystem::path& root,
                              Animation animation = Animation::On) {
  using kelvra_pbr::pbr_material::StandardMaterial;
  kelvra_asset::AssetPlugin assets;
  assets.asset_folder = root.string();
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(assets), kelvra_gltf::GltfPlugin{});
  kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  kelvra_asset::init_asset<StandardMaterial>(app);
  kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
  app.add_plugins(kelvra_scene::ScenePlugin{}, kelvra_transform::TransformPlugin{});
  if (animation == Animation::On) app.add_plugins(kelvra_animation::AnimationPlugin{});
  app.world().insert_resource(kelvra_time::Time<>{});
  kelvra_pbr::mesh_material::register_mesh_material_reflection<StandardMaterial>(
      *app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().write());
}

}  // namespace ostrel_client::scene_app
