#pragma once

// Morph weights on the render side of the main world: `inherit_weights` copies the weights of a
// model entity into the weights of each mesh directly below it, so that weights animated on the
// model reach the meshes drawn for it in the same frame.

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/morph.hpp>

#include <tuple>

namespace kelvra_render::mesh {

// Adds `inherit_weights` to the main app's `PostUpdate`, in `InheritWeightSystems`.
struct MorphPlugin : kelvra_app::PluginBase<MorphPlugin> {
  void build(kelvra_app::App& app) override;
};

// Models: entities with children and weights, that draw no mesh themselves, whose weights
// changed since the system last ran.
using InheritWeightsModels = kelvra_ecs::Query<
    std::tuple<const kelvra_ecs::Children&, const kelvra_mesh::MorphWeights&>,
    std::tuple<kelvra_ecs::Without<kelvra_mesh::Mesh3d>, kelvra_ecs::Changed<kelvra_mesh::MorphWeights>>>;
// The weights of drawn meshes.
using InheritWeightsMeshes =
    kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_mesh::MeshMorphWeights>, kelvra_ecs::With<kelvra_mesh::Mesh3d>>;

// For every model whose weights changed, replaces the weights of each direct child that has both
// `Mesh3d` and `MeshMorphWeights` with a copy of the model's, marking them changed even when the
// values are equal. Other children, and grandchildren, are left alone.
void inherit_weights(InheritWeightsModels models, InheritWeightsMeshes meshes);

}  // namespace kelvra_render::mesh
