/*
 * Starts the rendering of the extracted cameras from the root graph and clears windows that would
 * otherwise get no pass. On a run, the node walks the sorted cameras and queues each eligible
 * camera's sub graph with the camera entity as its view. It then goes over the extracted windows
 * and records clear passes where needed. The runner executes the queued sub graphs after this node
 * returns, so clears recorded here come before the camera passes. The cached query state has to be
 * brought up to date through `update` before `run` reads it.
 */
#include "kelvra_render/render_graph/camera_driver_node.hpp"

#include <optional>
#include <utility>

#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "kelvra_render/texture/texture_attachment.hpp"
#include "kelvra_render/view/view_target.hpp"
#include "kelvra_render/view/window.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_graph::camera_driver_node {

namespace camera_driver_node_detail {

namespace gpu = platform::gpu;

constexpr const char* NO_CAMERA_CLEAR_PASS = "no_camera_clear_pass";

// Records a pass that only clears `view` to `color` and stores it.
void record_clear(renderer::RenderContext& render, const gpu::TextureView& view, const gpu::Color& color) {
  gpu::RenderPassDescriptor pass;
  pass.label = NO_CAMERA_CLEAR_PASS;
  pass.color_attachments.push_back(gpu::RenderPassColorAttachment{
      view, std::nullopt, {gpu::LoadOp<gpu::Color>::clear(color), gpu::StoreOp::Store}});
  // The pass is ended with no draw in it, because the clear load operation and the store do all
  // the work.
  render.command_encoder().begin_render_pass(pass).end();
}

}  // namespace camera_driver_node_detail

// Keeps the query state between frames, so that a run does not have to build it again.
struct CameraDriverNode::Cameras {
  using State = kelvra_ecs::QueryState<const camera::ExtractedCamera&>;
  // Lookups only read the state; it is mutable because a query is built over a non-const state.
  mutable State state;

  explicit Cameras(kelvra_ecs::World& world) : state(world) {}
};

CameraDriverNode::CameraDriverNode(kelvra_ecs::World& world) : cameras_(std::make_unique<Cameras>(world)) {}
// The move operations and the destructor are defaulted here, where `Cameras` is a complete type,
// because the unique_ptr member needs that to delete it.
CameraDriverNode::CameraDriverNode(CameraDriverNode&&) noexcept = default;
CameraDriverNode& CameraDriverNode::operator=(CameraDriverNode&&) noexcept = default;
CameraDriverNode::~CameraDriverNode() = default;

// `run` does not refresh the archetypes itself. Without this call, cameras in archetypes created
// since the last refresh would not be matched and would be skipped.
void CameraDriverNode::update(kelvra_ecs::World& world) { cameras_->state.update_archetypes(world); }

platform::base::Expected<void, NodeRunError> CameraDriverNode::run(RenderGraphContext& graph,
                                                                   renderer::RenderContext& render,
                                                                   const kelvra_ecs::World& world) const {
  namespace detail = camera_driver_node_detail;
  using kelvra_camera::camera::NormalizedRenderTarget;

  const auto& sorted = world.resource<camera::SortedCameras>();
  const auto& windows = world.resource<view::window::ExtractedWindows>().windows;
  cameras_->state.validate_world(world.id());
  // The query only reads, so lending it the world mutably changes nothing.
  auto& lent = const_cast<kelvra_ecs::World&>(world);
  const kelvra_ecs::Query<const camera::ExtractedCamera&> cameras(
      lent.as_unsafe_world_cell(), cameras_->state, world.last_change_tick(), world.read_change_tick());

  kelvra_ecs::EntityHashSet camera_windows;
  // Sub graphs are queued in this order and the runner executes them in the order queued, so the
  // sorting decides which camera draws first.
  for (const camera::SortedCamera& entry : sorted.field0) {
    auto found = cameras.get_unchecked(entry.entity);
    if (!found) continue;
    const camera::ExtractedCamera& extracted = *found;
    // A camera with no target, or with one that is not a window, skips the window checks and still
    // gets its sub graph queued.
    if (extracted.target) {
      if (const auto* window = std::get_if<NormalizedRenderTarget::Window>(&*extracted.target)) {
        const kelvra_ecs::Entity window_entity = window->field0.entity;
        const auto extracted_window = windows.find(window_entity);
        // A window that is gone or has a zero side, such as 0 by 720, skips the whole camera: its
        // sub graph is not queued and the window is not marked as having a camera.
        if (extracted_window == windows.end() || extracted_window->second.physical_width == 0 ||
            extracted_window->second.physical_height == 0)
          continue;
        camera_windows.insert(window_entity);
      }
    }
    // The empty input list means the camera's sub graph may not declare input slots. The first
    // failure ends the node, and the remaining cameras and the clears are not reached.
    if (auto requested = graph.run_sub_graph(extracted.render_graph, {}, entry.entity); !requested)
      return platform::base::Unexpected<NodeRunError>(std::move(requested.error()));
  }

  const kelvra_color::LinearRgba clear =
      world.resource<kelvra_camera::clear_color::ClearColor>().field0.to_linear();
  const platform::gpu::Color color = texture::texture_attachment::to_gpu_color(clear);
  const auto* attachments = world.get_resource<view::ViewTargetAttachments>();
  for (const auto& [entity, window] : windows) {
    // A window with a camera is left alone only when some work is already recorded or queued. The
    // camera sub graphs queued above have not run yet and do not count.
    if (camera_windows.contains(entity) && (render.has_open_encoder() || render.queued_command_buffers() > 0))
      continue;
    if (!window.swap_chain_texture_view) continue;
    detail::record_clear(render, window.swap_chain_texture_view->value(), color);
    // A view standing in for the window's surface this frame (a screenshot's capture texture) is
    // copied over the surface later, so it must hold the clear colour too.
    if (attachments == nullptr) continue;
    const auto* output = attachments->get(NormalizedRenderTarget(
        NormalizedRenderTarget::Window{kelvra_window::window::NormalizedWindowRef{entity}}));
    // Equal ids mean the output is the surface view just cleared, which needs no second pass.
    if (output != nullptr && output->view.id() != window.swap_chain_texture_view->id())
      detail::record_clear(render, output->view.value(), color);
  }
  return {};
}

void add_camera_driver_node(kelvra_ecs::World& render_world) {
  // The node's constructor takes the world mutably for its query state, so it is finished before
  // the graph is borrowed from the same world.
  CameraDriverNode node(render_world);
  render_world.resource_mut<RenderGraph>().add_node(CameraDriverLabel{}, std::move(node));
}

}  // namespace kelvra_render::render_graph::camera_driver_node
