/*
 * Copies morph weights from parent entities down to the meshes of their direct children, as a
 * PostUpdate system in the InheritWeightSystems set.
 */
#include "kelvra_render/mesh/morph.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_render::mesh {

void MorphPlugin::build(kelvra_app::App& app) {
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&inherit_weights>())
                      .in_set(kelvra_mesh::InheritWeightSystems{}));
}

void inherit_weights(InheritWeightsModels models, InheritWeightsMeshes meshes) {
  for (auto [children, weights] : models.iter()) {
    for (const kelvra_ecs::Entity child : children) {
      auto mesh = meshes.get(child);
      // A child the mesh query does not match is skipped, and its siblings are still visited.
      if (!mesh) continue;
      kelvra_mesh::MeshMorphWeights& target = mesh->get_mut();
      // Emptied before the refill, so each run replaces the child's earlier weights.
      target.weights.clear();
      target.extend_weights(weights.weights);
    }
  }
}

}  // namespace kelvra_render::mesh
