#pragma once

// The view node of the deferred lighting pass, wrapped in a `ViewNodeRunner` under
// `NodePbr::DeferredLightingPass` by `DeferredPbrLightingPlugin`.

#include "kelvra_pbr/deferred/deferred_lighting.hpp"
#include "kelvra_pbr/fog.hpp"
#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/ssr.hpp"

#include <kelvra_core_pipeline/deferred/copy_lighting_id.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_render/extract_component.hpp>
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

namespace kelvra_pbr::deferred {

class DeferredOpaquePass3dPbrLightingNode {
 public:
  using IdIndex = kelvra_render::extract_component::DynamicUniformIndex<PbrDeferredLightingDepthId>;
  using ViewQuery = std::tuple<
      const kelvra_render::view::ViewUniformOffset&, const render::light::ViewLightsUniformOffset&,
      const render::fog::ViewFogUniformOffset&, const light_probe::ViewLightProbesUniformOffset&,
      const ssr::ViewScreenSpaceReflectionsUniformOffset&, const light_probe::ViewEnvironmentMapUniformOffset&,
      const render::mesh_view_bindings::MeshViewBindGroup&, const kelvra_render::view::ViewTarget&,
      const kelvra_core_pipeline::deferred::copy_lighting_id::DeferredLightingIdDepthTexture&,
      const DeferredLightingPipeline&, kelvra_ecs::Option<const PbrDeferredLightingDepthId&>,
      kelvra_ecs::Option<const IdIndex&>, kelvra_ecs::Has<kelvra_core_pipeline::prepass::DepthPrepass>>;
  using Item = kelvra_ecs::QueryDataTraits<ViewQuery>::Item;

  // Records the "deferred_lighting" pass: the full-screen triangle at the view's id depth over the
  // view's main colour attachment, tested against its id depth texture. Group 2 exposes the view's
  // own element of the id buffer. Records nothing, and succeeds, while the pipeline is not ready,
  // before the id buffer exists, or for a view without its own id, with an id above 255 or without
  // a depth prepass (which the pipeline preparation warns of).
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      Item view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_pbr::deferred
