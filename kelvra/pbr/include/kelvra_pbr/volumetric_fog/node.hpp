#pragma once

// The volumetric lighting pass of one view, wrapped in a `ViewNodeRunner` under
// `NodePbr::VolumetricFog` by `VolumetricFogPlugin`: after the main passes and before
// post-processing, each fog volume of the view draws its hull (the cube from outside, the
// near-plane square from inside) over the view's main texture, which the pipeline's blend adds the
// scattered light to.

#include "kelvra_pbr/fog.hpp"
#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/ssr.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"

#include <kelvra_render/view/msaa.hpp>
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

namespace kelvra_pbr::volumetric_fog::render {

class VolumetricFogNode {
 public:
  using ViewQuery =
      std::tuple<const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&,
                 const ViewVolumetricFogPipelines&, const kelvra_render::view::ViewUniformOffset&,
                 const kelvra_pbr::render::light::ViewLightsUniformOffset&,
                 const kelvra_pbr::render::fog::ViewFogUniformOffset&,
                 const kelvra_pbr::light_probe::ViewLightProbesUniformOffset&, const ViewVolumetricFog&,
                 const kelvra_pbr::render::mesh_view_bindings::MeshViewBindGroup&,
                 const kelvra_pbr::ssr::ViewScreenSpaceReflectionsUniformOffset&,
                 const kelvra_render::view::Msaa&,
                 const kelvra_pbr::light_probe::ViewEnvironmentMapUniformOffset&>;

  // Inside the debug group "volumetric_lighting" (and the diagnostics span of that name with a
  // recorder), one "volumetric lighting pass" per volume in list order over the main texture,
  // loaded and stored: the hull's vertices, `textured` with a prepared density image and
  // `textureless` otherwise, group 0 the mesh view group with the view's six offsets, group 1 made
  // anew over the volume's record, the depth texture and the density image. Records nothing while
  // either pipeline is not ready or the records have no buffer; skips a volume whose hull is not in
  // the mesh slabs; stops at a hull not yet prepared, closing the group. Always succeeds.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      ViewQuery view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_pbr::volumetric_fog::render
