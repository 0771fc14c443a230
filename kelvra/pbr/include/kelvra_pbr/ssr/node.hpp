#pragma once

// The reflection pass of one view, wrapped in a `ViewNodeRunner` under
// `NodePbr::ScreenSpaceReflections` by `ScreenSpaceReflectionsPlugin`: after deferred lighting and
// before the forward opaque pass, it reads the view's current main texture and writes the frame
// with reflections added into the other one, which becomes current.

#include "kelvra_pbr/fog.hpp"
#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/ssr.hpp"
#include "kelvra_pbr/ssr/pipeline.hpp"

#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/expected.hpp>

#include <tuple>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs
namespace kelvra_render::render_graph {
class RenderGraphContext;
struct NodeRunError;
}  // namespace kelvra_render::render_graph
namespace kelvra_render::renderer {
class RenderContext;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::ssr {

class ScreenSpaceReflectionsNode {
 public:
  using ViewQuery = std::tuple<
      const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewUniformOffset&,
      const render::light::ViewLightsUniformOffset&, const render::fog::ViewFogUniformOffset&,
      const light_probe::ViewLightProbesUniformOffset&, const ViewScreenSpaceReflectionsUniformOffset&,
      const light_probe::ViewEnvironmentMapUniformOffset&, const render::mesh_view_bindings::MeshViewBindGroup&,
      const ScreenSpaceReflectionsPipelineId&>;

  // Records the "ssr" pass: group 2 ("SSR bind group", made anew each run) over the main texture
  // as it was before this node and the three samplers, drawn into the other main texture, cleared
  // first. Records nothing, and succeeds, while the pipeline is not ready.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      ViewQuery view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_pbr::ssr
