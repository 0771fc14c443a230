#pragma once

// The prepass draw commands, module kelvra_pbr::prepass.
//
// - `SetPrepassViewBindGroup<I>`: the prepass view group at group I: the motion-vector group with
//   the offsets (view, previous view) for a view with the motion-vector prepass and a previous-view
//   offset, the no-motion-vector group with the view offset for every other view. A view whose group
//   was never built is a broken invariant: the program stops.
// - `SetPrepassViewEmptyBindGroup<I>`: the empty group at group I, without offsets.
// - `PrepassDrawCommands`: pipeline, prepass view group at 0, empty group at 1, mesh group at 2,
//   material group at 3, then the draw. It draws the opaque and alpha-mask prepass and deferred
//   items and the shadow casters.
// - `add_prepass_draw_commands`: registers it with the `DrawFunctions` of the four prepass and
//   deferred item types.

#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/prepass/view_bind_group.hpp"
#include "kelvra_pbr/render/mesh_draw_commands.hpp"

#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/render_phase/render_command.hpp>
#include <kelvra_render/view/view.hpp>

#include <cstddef>
#include <optional>
#include <tuple>

namespace kelvra_pbr::prepass {

// Binds the view's prepass group (see `PrepassViewBindGroup::view_group`) at `index`.
[[nodiscard]] kelvra_render::render_phase::RenderCommandResult set_prepass_view_bind_group(
    std::size_t index, const PrepassViewBindGroup& groups, std::uint32_t view_uniform_offset,
    bool motion_vector_prepass, const kelvra_core_pipeline::prepass::PreviousViewUniformOffset* previous_view_offset,
    kelvra_render::render_phase::TrackedRenderPass& pass);

template <std::size_t I>
struct SetPrepassViewBindGroup {
  using Param = std::tuple<kelvra_ecs::Res<PrepassViewBindGroup>>;
  using ViewQuery = std::tuple<const kelvra_render::view::ViewUniformOffset&,
                               kelvra_ecs::Has<kelvra_core_pipeline::prepass::MotionVectorPrepass>,
                               kelvra_ecs::Option<const kelvra_core_pipeline::prepass::PreviousViewUniformOffset&>>;
  using ItemQuery = std::tuple<>;

  template <class P>
  [[nodiscard]] static kelvra_render::render_phase::RenderCommandResult render(
      const P&, kelvra_render::render_phase::QueryItem<ViewQuery> view,
      const std::optional<kelvra_render::render_phase::QueryItem<ItemQuery>>&, const Param& params,
      kelvra_render::render_phase::TrackedRenderPass& pass) {
    const auto& [view_offset, motion_vector_prepass, previous_view_offset] = view;
    return set_prepass_view_bind_group(I, *std::get<0>(params), view_offset.offset, motion_vector_prepass,
                                       previous_view_offset, pass);
  }
};

template <std::size_t I>
struct SetPrepassViewEmptyBindGroup {
  using Param = std::tuple<kelvra_ecs::Res<PrepassViewBindGroup>>;
  using ViewQuery = std::tuple<>;
  using ItemQuery = std::tuple<>;

  template <class P>
  [[nodiscard]] static kelvra_render::render_phase::RenderCommandResult render(
      const P&, kelvra_render::render_phase::QueryItem<ViewQuery>,
      const std::optional<kelvra_render::render_phase::QueryItem<ItemQuery>>&, const Param& params,
      kelvra_render::render_phase::TrackedRenderPass& pass) {
    render::mesh::set_bind_group(pass, I, std::get<0>(params)->empty_bind_group, {});
    return kelvra_render::render_phase::RenderCommandResult::success();
  }
};

using PrepassDrawCommands =
    std::tuple<kelvra_render::render_phase::SetItemPipeline, SetPrepassViewBindGroup<0>,
               SetPrepassViewEmptyBindGroup<1>, render::mesh::SetMeshBindGroup<2>, material::SetMaterialBindGroup<3>,
               render::mesh::DrawMesh>;

// The draw function of `PrepassDrawCommands` for phase items P, the type `DrawFunctions<P>` holds
// it under.
template <class P>
using PrepassDrawCommandsFunction = kelvra_render::render_phase::RenderCommandState<P, PrepassDrawCommands>;

// Registers `PrepassDrawCommands` with `DrawFunctions` of Opaque3dPrepass, AlphaMask3dPrepass,
// Opaque3dDeferred and AlphaMask3dDeferred, in this order. A missing `DrawFunctions` stops the
// program.
void add_prepass_draw_commands(kelvra_ecs::World& render_world);

}  // namespace kelvra_pbr::prepass
