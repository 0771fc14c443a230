#pragma once

// The node of the root render graph that drives per-camera rendering, module
// `kelvra_render::render_graph::camera_driver_node`.
//
// Each frame it asks, in `SortedCameras` order, for one run of the sub-graph each camera names,
// with the camera's render entity as the view entity; a camera whose window is gone or minimised
// (zero width or height) is passed over. Then it clears, to `ClearColor`, every window that holds
// a swap-chain texture this frame ("no_camera_clear_pass"), passing over a window a camera draws
// to once the render context holds commands, so that every acquired texture is drawn to before it
// is presented. When `ViewTargetAttachments` gives the window's target an output view other than
// its swap-chain view (a capture texture standing in for it), that view is cleared too.

#include <memory>
#include <string_view>

#include "kelvra_render/render_graph/node.hpp"

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::render_graph {

// The label of the camera driver node in the root graph.
struct CameraDriverLabel : RenderLabelBase<CameraDriverLabel> {
  static constexpr std::string_view NAME = "CameraDriverLabel";
};

}  // namespace kelvra_render::render_graph

namespace kelvra_render::render_graph::camera_driver_node {

class CameraDriverNode final : public NodeBase<CameraDriverNode> {
 public:
  // Builds the cameras query over `world` (registering `ExtractedCamera` if needed); the node may
  // only run against that world.
  explicit CameraDriverNode(kelvra_ecs::World& world);
  CameraDriverNode(CameraDriverNode&&) noexcept;
  CameraDriverNode& operator=(CameraDriverNode&&) noexcept;
  ~CameraDriverNode() override;

  // Matches the archetypes created since the last update.
  void update(kelvra_ecs::World& world) override;
  // The first failing sub-graph request ends the run with its error: the cameras after it are not
  // asked for and no window is cleared. `SortedCameras`, `ExtractedWindows` and `ClearColor` must
  // be in the world.
  platform::base::Expected<void, NodeRunError> run(RenderGraphContext& graph, renderer::RenderContext& render,
                                                   const kelvra_ecs::World& world) const override;

 private:
  struct Cameras;
  std::unique_ptr<Cameras> cameras_;
};

// Creates the node from the render world and adds it to the world's root `RenderGraph` under
// `CameraDriverLabel`. Without a `RenderGraph` resource the program stops with the world's
// missing-resource message.
void add_camera_driver_node(kelvra_ecs::World& render_world);

}  // namespace kelvra_render::render_graph::camera_driver_node

namespace kelvra_render::render_graph {
using camera_driver_node::CameraDriverNode;
}  // namespace kelvra_render::render_graph
