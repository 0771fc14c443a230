#pragma once

// `DownsampleDepthNode`: the render-graph node placed at `Node3d::EarlyDownsampleDepth` and at
// `Node3d::LateDownsampleDepth` in `Core3d`. For the graph's view, when it has a pyramid, a
// downsample bind group and a depth texture, it records the passes over the view's depth texture,
// then over each of the view's occlusion subviews that has a pyramid and a bind group (in list
// order, single-sample, their side as width and height). The passes are labelled with the node's
// label ("EarlyDownsampleDepth", "LateDownsampleDepth"). It never fails.

#include <memory>
#include <string>

#include <kelvra_render/render_graph/node.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation {

class DownsampleDepthNode final : public kelvra_render::render_graph::NodeBase<DownsampleDepthNode> {
 public:
  // The two query states are made over `world`; the node may only run against it.
  DownsampleDepthNode(core_3d::graph::Node3d label, kelvra_ecs::World& world);
  DownsampleDepthNode(DownsampleDepthNode&&) noexcept;
  DownsampleDepthNode& operator=(DownsampleDepthNode&&) noexcept;
  ~DownsampleDepthNode() override;

  void update(kelvra_ecs::World& world) override;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;

  [[nodiscard]] const std::string& label() const noexcept { return label_; }

 private:
  struct States;
  std::string label_;
  std::unique_ptr<States> states_;
};

// Adds a `DownsampleDepthNode` under `label` to the render world's `Core3d` sub-graph.
void add_downsample_depth_node(kelvra_ecs::World& render_world, core_3d::graph::Node3d label);

}  // namespace kelvra_core_pipeline::experimental::mip_generation
