#pragma once

// The material draw command, module kelvra_pbr::material.
//
// - `SetMaterialBindGroup<I>`: binds the item's material bind group at group I: the entity's
//   material instance gives the asset id, the asset id the prepared material and the allocator of
//   its type, the prepared material's binding the allocator's group. Any missing link (no instance,
//   allocator, prepared material, group, or a group whose bind group is not built yet) skips the
//   item, silently.
// - `DrawMeshWithMaterial`: the commands that draw a material mesh in the four main 3D phases: pipeline,
//   view group at 0, view binding arrays at 1, mesh group at 2, material group at 3, then the draw.
// - `add_material_draw_commands`: registers `DrawMeshWithMaterial` with the `DrawFunctions` of the four
//   main phases and inserts `MaterialDrawCommandTypes`, through which material preparation finds
//   the registered ids.
// - `add_shadow_draw_commands`: registers the prepass command list with the `DrawFunctions` of the
//   shadow phase, which it creates when the render world has none yet.

#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/material_bind_groups/allocator.hpp"
#include "kelvra_pbr/render/mesh_draw_commands.hpp"

#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/render_phase/render_command.hpp>

#include <cstddef>
#include <optional>
#include <tuple>

namespace kelvra_pbr::material {

using PreparedMaterials = kelvra_render::erased_render_asset::ErasedRenderAssets<PreparedMaterial>;

// Binds the material bind group of the item drawing `entity` at `index`, without dynamic offsets.
[[nodiscard]] kelvra_render::render_phase::RenderCommandResult set_material_bind_group(
    std::size_t index, const PreparedMaterials& materials, const RenderMaterialInstances& instances,
    const material_bind_groups::MaterialBindGroupAllocators& allocators, kelvra_render::MainEntity entity,
    kelvra_render::render_phase::TrackedRenderPass& pass);

template <std::size_t I>
struct SetMaterialBindGroup {
  using Param = std::tuple<kelvra_ecs::Res<PreparedMaterials>, kelvra_ecs::Res<RenderMaterialInstances>,
                           kelvra_ecs::Res<material_bind_groups::MaterialBindGroupAllocators>>;
  using ViewQuery = std::tuple<>;
  using ItemQuery = std::tuple<>;

  template <class P>
  [[nodiscard]] static kelvra_render::render_phase::RenderCommandResult render(
      const P& item, kelvra_render::render_phase::QueryItem<ViewQuery>,
      const std::optional<kelvra_render::render_phase::QueryItem<ItemQuery>>&, const Param& params,
      kelvra_render::render_phase::TrackedRenderPass& pass) {
    const auto& [materials, instances, allocators] = params;
    return set_material_bind_group(I, *materials, *instances, *allocators, item.main_entity(), pass);
  }
};

using DrawMeshWithMaterial =
    std::tuple<kelvra_render::render_phase::SetItemPipeline, render::mesh::SetMeshViewBindGroup<0>,
               render::mesh::SetMeshViewBindingArrayBindGroup<1>, render::mesh::SetMeshBindGroup<2>,
               SetMaterialBindGroup<3>, render::mesh::DrawMesh>;

// The draw function of `DrawMeshWithMaterial` for phase items P, the type `DrawFunctions<P>` holds it under.
template <class P>
using DrawMeshWithMaterialFunction = kelvra_render::render_phase::RenderCommandState<P, DrawMeshWithMaterial>;

// Registers `DrawMeshWithMaterial` with `DrawFunctions` of Opaque3d, AlphaMask3d, Transmissive3d and
// Transparent3d of the render world, and inserts `MaterialDrawCommandTypes` naming it and the
// prepass draw command. A phase without `DrawFunctions` stops the program.
void add_material_draw_commands(kelvra_ecs::World& render_world);

// Creates `DrawFunctions<Shadow>` when absent and registers `PrepassDrawCommands` with it: shadow
// casters are drawn depth-only, with the prepass view group, the mesh group and the material group.
void add_shadow_draw_commands(kelvra_ecs::World& render_world);

}  // namespace kelvra_pbr::material
