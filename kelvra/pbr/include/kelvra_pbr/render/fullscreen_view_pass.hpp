#pragma once

// The draw of the module's full-screen view passes (deferred lighting, reflections): one triangle
// over the view's mesh view groups, with a group 2 of the pass's own.

namespace kelvra_render::view {
struct ViewUniformOffset;
}  // namespace kelvra_render::view
namespace kelvra_render::render_phase::draw_state {
class TrackedRenderPass;
}  // namespace kelvra_render::render_phase::draw_state
namespace kelvra_render::render_resource {
class BindGroup;
class RenderPipeline;
}  // namespace kelvra_render::render_resource
namespace kelvra_pbr::render::light {
struct ViewLightsUniformOffset;
}  // namespace kelvra_pbr::render::light
namespace kelvra_pbr::fog {
struct ViewFogUniformOffset;
}  // namespace kelvra_pbr::fog
namespace kelvra_pbr::light_probe {
struct ViewLightProbesUniformOffset;
struct ViewEnvironmentMapUniformOffset;
}  // namespace kelvra_pbr::light_probe
namespace kelvra_pbr::ssr {
struct ViewScreenSpaceReflectionsUniformOffset;
}  // namespace kelvra_pbr::ssr
namespace kelvra_pbr::render::mesh_view_bindings {
struct MeshViewBindGroup;
}  // namespace kelvra_pbr::render::mesh_view_bindings

namespace kelvra_pbr::render {

// Sets `pipeline`, group 0 (the view's main mesh view group with its six dynamic offsets: view,
// lights, fog, light probes, reflections, environment map), group 1 (its binding-array group) and
// group 2, and draws three vertices.
void draw_fullscreen_view_pass(kelvra_render::render_phase::draw_state::TrackedRenderPass& pass,
                               const kelvra_render::render_resource::RenderPipeline& pipeline,
                               const mesh_view_bindings::MeshViewBindGroup& groups,
                               const kelvra_render::view::ViewUniformOffset& view,
                               const light::ViewLightsUniformOffset& lights, const fog::ViewFogUniformOffset& fog,
                               const light_probe::ViewLightProbesUniformOffset& light_probes,
                               const ssr::ViewScreenSpaceReflectionsUniformOffset& ssr,
                               const light_probe::ViewEnvironmentMapUniformOffset& environment_map,
                               const kelvra_render::render_resource::BindGroup& group_2);

}  // namespace kelvra_pbr::render
