/*
 * Records one fullscreen draw for a view: it sets the pipeline, binds the two mesh view groups and
 * the caller's own group 2, then draws.
 */
#include "kelvra_pbr/render/fullscreen_view_pass.hpp"

#include "kelvra_pbr/render/mesh_draw_commands.hpp"

#include <kelvra_render/render_phase/tracked_render_pass.hpp>

namespace kelvra_pbr::render {

void draw_fullscreen_view_pass(kelvra_render::render_phase::draw_state::TrackedRenderPass& pass,
                               const kelvra_render::render_resource::RenderPipeline& pipeline,
                               const mesh_view_bindings::MeshViewBindGroup& groups,
                               const kelvra_render::view::ViewUniformOffset& view,
                               const light::ViewLightsUniformOffset& lights, const fog::ViewFogUniformOffset& fog,
                               const light_probe::ViewLightProbesUniformOffset& light_probes,
                               const ssr::ViewScreenSpaceReflectionsUniformOffset& ssr,
                               const light_probe::ViewEnvironmentMapUniformOffset& environment_map,
                               const kelvra_render::render_resource::BindGroup& group_2) {
  pass.set_render_pipeline(pipeline);
  // The offsets must follow the order of the dynamic bindings in group 0, which is why one shared
  // function builds them; the last, optional one is absent here.
  const mesh::DynamicOffsets<8> offsets =
      mesh::mesh_view_offsets(view, lights, fog, light_probes, ssr, environment_map, nullptr);
  pass.set_bind_group(0, groups.main, offsets.span());
  pass.set_bind_group(1, groups.binding_array, {});
  pass.set_bind_group(2, group_2, {});
  // Three vertices, one instance and no vertex buffer: the vertex shader has to derive the
  // positions from the vertex index.
  pass.draw(0, 3, 0, 1);
}

}  // namespace kelvra_pbr::render
