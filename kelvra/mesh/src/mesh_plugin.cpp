/*
 * Registers the mesh and inverse bindpose asset types, adds reflection for Mesh, and schedules the
 * system that flags Mesh3d components after their asset changed.
 */
#include "kelvra_mesh/mesh_plugin.hpp"

#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/reflect/mesh.hpp"
#include "kelvra_mesh/skinning.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_events.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_mesh {

void MeshPlugin::build(kelvra_app::App& app) {
  kelvra_asset::init_asset<Mesh>(app);
  kelvra_asset::init_asset<SkinnedMeshInverseBindposes>(app);
  kelvra_asset::register_asset_reflect<Mesh>(app);
  // Ordered after AssetEventSystems, so that set has finished before the marking system reads its
  // mesh events.
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_configs(kelvra_ecs::into_system<&mark_3d_meshes_as_changed_if_their_assets_changed>())
          .after(kelvra_asset::AssetEventSystems{}));
}

}  // namespace kelvra_mesh
