#pragma once

// The render-graph node of the tonemapping pass: for one view, samples the high-dynamic-range main
// texture and draws the view's tonemapping pipeline over the other main texture, which becomes the
// current one. Wrapped in a `ViewNodeRunner`; the core 3D and 2D graphs each hold one under their
// `Tonemapping` label, shared by every camera of that graph.

#include <mutex>
#include <optional>
#include <tuple>

#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/resource_id.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>

#include "kelvra_core_pipeline/tonemapping/pipeline.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"

namespace kelvra_core_pipeline::tonemapping {

class TonemappingNode {
 public:
  using ViewQuery = std::tuple<const kelvra_render::view::ViewUniformOffset&, const kelvra_render::view::ViewTarget&,
                               const ViewTonemappingPipeline&, const Tonemapping&>;

  // The last bind group built and the ids it was built from.
  struct CachedBindGroup {
    kelvra_render::render_resource::BufferId view_uniform_buffer;
    kelvra_render::render_resource::TextureViewId source;
    kelvra_render::render_resource::TextureViewId lut;
    kelvra_render::render_resource::BindGroup bind_group;
  };

  TonemappingNode() = default;
  TonemappingNode(TonemappingNode&& other) noexcept;
  TonemappingNode& operator=(TonemappingNode&& other) noexcept;

  // Skips (with success, recording nothing) a view whose method is `None`, whose target is not
  // `Rgba16Float` or whose pipeline is not ready; otherwise flips the target and draws the fullscreen
  // triangle into the new current main texture ("tonemapping" pass, cleared to transparent black).
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      std::tuple<const kelvra_render::view::ViewUniformOffset&, const kelvra_render::view::ViewTarget&,
                 const ViewTonemappingPipeline&, const Tonemapping&>
          view,
      const kelvra_ecs::World& world) const;

  // For tests: what the caches hold now.
  [[nodiscard]] std::optional<Tonemapping> last_method() const;
  [[nodiscard]] std::optional<kelvra_render::render_resource::BindGroupId> cached_bind_group_id() const;

 private:
  // Taken in this order, released in reverse.
  mutable std::mutex last_method_mutex_;
  mutable std::optional<Tonemapping> last_method_;
  mutable std::mutex bind_group_mutex_;
  mutable std::optional<CachedBindGroup> bind_group_cache_;
};

}  // namespace kelvra_core_pipeline::tonemapping
