// The prepass view group command and the registration of the prepass draw command.

#include "kelvra_pbr/prepass/draw.hpp"

#include <kelvra_core_pipeline/deferred/phase_items.hpp>
#include <kelvra_core_pipeline/prepass/phase_items.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>

#include <platform/base/panic.hpp>

namespace kelvra_pbr::prepass {

namespace draw_detail {

// Unpacks the command tuple: the pointer is there only for its type, from which Cs is deduced, and
// is never read. With P given and a std::tuple<A, B>* passed, the call becomes
// add_render_command<P, A, B>.
template <class P, class... Cs>
void add_command_tuple(kelvra_ecs::World& world, std::tuple<Cs...>*) {
  (void)kelvra_render::render_phase::add_render_command<P, Cs...>(world);
}

}  // namespace draw_detail

kelvra_render::render_phase::RenderCommandResult set_prepass_view_bind_group(
    std::size_t index, const PrepassViewBindGroup& groups, std::uint32_t view_uniform_offset,
    bool motion_vector_prepass, const kelvra_core_pipeline::prepass::PreviousViewUniformOffset* previous_view_offset,
    kelvra_render::render_phase::TrackedRenderPass& pass) {
  // The motion vector flag has to agree with the view layout of the pipeline in use, since a group
  // made for the other layout would not fit.
  const PrepassViewGroupBinding binding = groups.view_group(motion_vector_prepass, view_uniform_offset, previous_view_offset);
  // The groups are built in the bind-group preparation of the same frame, before any pass runs.
  if (binding.group == nullptr) platform::base::panic("a prepass view is drawn before its prepass view bind group was built");
  // The number of offsets must match the dynamic buffers in the layout: two with motion vectors,
  // for the view and the previous view, and one without.
  pass.set_bind_group(index, *binding.group, binding.dynamic_offsets());
  return kelvra_render::render_phase::RenderCommandResult::success();
}

// Registers the same command tuple for opaque and alpha-masked items, in the prepass and in the
// deferred phases alike.
void add_prepass_draw_commands(kelvra_ecs::World& render_world) {
  constexpr PrepassDrawCommands* COMMAND = nullptr;
  draw_detail::add_command_tuple<kelvra_core_pipeline::prepass::Opaque3dPrepass>(render_world, COMMAND);
  draw_detail::add_command_tuple<kelvra_core_pipeline::prepass::AlphaMask3dPrepass>(render_world, COMMAND);
  draw_detail::add_command_tuple<kelvra_core_pipeline::deferred::Opaque3dDeferred>(render_world, COMMAND);
  draw_detail::add_command_tuple<kelvra_core_pipeline::deferred::AlphaMask3dDeferred>(render_world, COMMAND);
}

}  // namespace kelvra_pbr::prepass
