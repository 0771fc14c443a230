#pragma once

// Render-world lists of the meshes a light's shadow views see, module kelvra_pbr::components.
// Light extraction fills them every frame from the main world's visible-mesh lists, with each mesh
// named by its render-world twin and its main-world entity; shadow specialization and queueing
// read them.

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_render/main_entity.hpp>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace kelvra_pbr::components {

// The meshes one light view sees, in the order of the main-world list it was made from: the mesh's
// render-world entity (`kelvra_ecs::PLACEHOLDER` when it has no twin) and its main-world entity.
// Default empty.
struct RenderVisibleMeshEntities {
  std::vector<std::pair<kelvra_ecs::Entity, kelvra_render::MainEntity>> entities;

  friend bool operator==(const RenderVisibleMeshEntities&, const RenderVisibleMeshEntities&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<RenderVisibleMeshEntities>();
  }
};

// A point light's lists, one per cube face in face order. Default: six empty lists.
struct RenderCubemapVisibleEntities {
  static constexpr std::size_t FACES = 6;

  std::array<RenderVisibleMeshEntities, FACES> data;

  friend bool operator==(const RenderCubemapVisibleEntities&, const RenderCubemapVisibleEntities&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<RenderCubemapVisibleEntities>();
  }
};

// A directional light's lists: per render-world camera view, one list per cascade in cascade
// order. Default empty.
struct RenderCascadesVisibleEntities {
  kelvra_ecs::EntityHashMap<std::vector<RenderVisibleMeshEntities>> entities;

  friend bool operator==(const RenderCascadesVisibleEntities&, const RenderCascadesVisibleEntities&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<RenderCascadesVisibleEntities>();
  }
};

}  // namespace kelvra_pbr::components
