#pragma once

// The render-graph node of the upscaling pass: for one view, clears (on the output's first use in
// the frame) or loads the output texture and draws the view's blit pipeline over it from the current
// main texture, within the camera's viewport. Wrapped in a `ViewNodeRunner`; the core 3D and 2D
// graphs each hold one under their `Upscaling` label, shared by every camera of that graph.

#include <mutex>
#include <optional>
#include <tuple>

#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/resource_id.hpp>

#include "kelvra_core_pipeline/upscaling/pipeline.hpp"

namespace kelvra_core_pipeline::upscaling {

class UpscalingNode {
 public:
  using ViewQuery = std::tuple<const kelvra_render::view::ViewTarget&, const ViewUpscalingPipeline&,
                               kelvra_ecs::Option<const kelvra_render::camera::ExtractedCamera&>>;

  UpscalingNode() = default;
  UpscalingNode(UpscalingNode&& other) noexcept;
  UpscalingNode& operator=(UpscalingNode&& other) noexcept;

  // Records nothing for a camera whose output mode is `Skip` or whose pipeline is not ready (the
  // output's first-use flag stays armed); otherwise one "upscaling" pass into the current encoder.
  // Always succeeds; stops the program when the pipeline cache, `BlitPipeline` or `ClearColor` is
  // missing.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      std::tuple<const kelvra_render::view::ViewTarget&, const ViewUpscalingPipeline&,
                 const kelvra_render::camera::ExtractedCamera*>
          view,
      const kelvra_ecs::World& world) const;

  // For tests: the bind group cached now.
  [[nodiscard]] std::optional<kelvra_render::render_resource::BindGroupId> cached_bind_group_id() const;

 private:
  struct CachedBindGroup {
    kelvra_render::render_resource::TextureViewId source;
    kelvra_render::render_resource::BindGroup bind_group;
  };
  mutable std::mutex cache_mutex_;
  mutable std::optional<CachedBindGroup> texture_bind_group_cache_;
};

}  // namespace kelvra_core_pipeline::upscaling
