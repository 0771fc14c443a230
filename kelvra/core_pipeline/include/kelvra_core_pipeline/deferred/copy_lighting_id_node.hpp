#pragma once

// The view node of the lighting-pass id copy, wrapped in a `ViewNodeRunner` under
// `Node3d::CopyDeferredLightingId` by the core 3D plugin. A source that wraps it includes
// kelvra_render/view/view_target.hpp, kelvra_core_pipeline/prepass/view_prepass_textures.hpp and
// kelvra_core_pipeline/deferred/copy_lighting_id.hpp.

#include <tuple>

#include <platform/base/expected.hpp>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs
namespace kelvra_render::view {
struct ViewTarget;
}  // namespace kelvra_render::view
namespace kelvra_render::render_graph {
class RenderGraphContext;
struct NodeRunError;
}  // namespace kelvra_render::render_graph
namespace kelvra_render::renderer {
class RenderContext;
}  // namespace kelvra_render::renderer
namespace kelvra_core_pipeline::prepass {
struct ViewPrepassTextures;
}  // namespace kelvra_core_pipeline::prepass

namespace kelvra_core_pipeline::deferred::copy_lighting_id {

struct DeferredLightingIdDepthTexture;

class CopyDeferredLightingIdNode {
 public:
  // The `ViewTarget` only has to be there.
  using ViewQuery = std::tuple<const kelvra_render::view::ViewTarget&, const prepass::ViewPrepassTextures&,
                               const DeferredLightingIdDepthTexture&>;

  // Records the "copy_deferred_lighting_id" pass: clears the view's id depth texture to 0, then
  // draws one fullscreen triangle writing id / 255 at every pixel. Records nothing (and succeeds)
  // while the pipeline is not ready, when the view has no lighting-pass id attachment, or, with a
  // warning, when the attachment and the depth texture differ in size.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      ViewQuery view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_core_pipeline::deferred::copy_lighting_id
