#include "kelvra_render/renderer/render_system.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_time/time_channel.hpp>
#include <platform/base/duration.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvra_render/diagnostic/internal.hpp"
#include "kelvra_render/gpu_readback.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/runner.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/view/view_target.hpp"
#include "kelvra_render/view/window.hpp"
#include "kelvra_render/view/window/screenshot_capture.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::renderer {

namespace render_system_detail {

constexpr std::string_view RENDERER_TARGET = "kelvra_render::renderer";

// Logs the failure line by line, the error and then each error it wraps, and stops the frame.
[[noreturn]] void report_graph_failure(const render_graph::RenderGraphRunnerError& error) {
  platform::log::error(RENDERER_TARGET, "Error running render graph:");
  const std::string message = error.message();
  platform::log::error(RENDERER_TARGET, "> {}", message);
  if (const auto source = error.source_message()) platform::log::error(RENDERER_TARGET, "> {}", *source);
  platform::base::panic(fmt::format("Error running render graph: {}", message));
}

// Takes every view's target off its entity once the frame is submitted: the targets hold the
// windows' texture views, which must be gone before the textures are presented.
void remove_view_targets(kelvra_ecs::World& world) {
  std::vector<kelvra_ecs::Entity> views;
  {
    kelvra_ecs::QueryState<kelvra_ecs::Entity, kelvra_ecs::With<view::ViewTarget>> state(world);
    for (const kelvra_ecs::Entity entity : state.query(world).iter()) views.push_back(entity);
  }
  for (const kelvra_ecs::Entity entity : views) world.entity_mut(entity).remove<view::ViewTarget>();
}

// Presents every window's acquired surface texture, taking it out of the window so that none is
// presented twice.
void present_frames(kelvra_ecs::World& world) {
  auto& windows = world.resource_mut<view::window::ExtractedWindows>();
  for (auto& [entity, window] : windows.windows) {
    if (!window.swap_chain_texture) continue;
    const platform::gpu::SurfaceTexture texture = std::move(*window.swap_chain_texture);
    window.swap_chain_texture.reset();
    texture.present();
  }
}

// Waits for the oldest frame once more than MAX_FRAMES_IN_FLIGHT are in flight. A GPU that keeps up
// has finished it long since, and nothing waits.
void limit_frames_in_flight(kelvra_ecs::World& world, const RenderDevice& device,
                            platform::gpu::SubmissionIndex submitted) {
  FramesInFlight* in_flight = world.get_resource_mut<FramesInFlight>();
  if (in_flight == nullptr) in_flight = &world.get_resource_or_init<FramesInFlight>();
  // The slot of the frame MAX_FRAMES_IN_FLIGHT before this one, which is now the oldest.
  const platform::gpu::SubmissionIndex oldest = std::exchange(in_flight->submissions[in_flight->next], submitted);
  in_flight->next = (in_flight->next + 1) % MAX_FRAMES_IN_FLIGHT;
  if (oldest != 0) (void)device.gpu_device().wait_for_submission(oldest);
}

}  // namespace render_system_detail

namespace rs = render_system_detail;

void render_system(kelvra_ecs::World& world) {
  world.resource_scope<render_graph::RenderGraph>(
      [](kelvra_ecs::World& scoped, kelvra_ecs::Mut<render_graph::RenderGraph> graph) {
        graph->update(scoped);
      });

  std::optional<diagnostic::internal::DiagnosticsRecorder> recorder =
      world.remove_resource<diagnostic::internal::DiagnosticsRecorder>();

  const auto& graph = world.resource<render_graph::RenderGraph>();
  const auto& device = world.resource<RenderDevice>();
  const auto& queue = world.resource<RenderQueue>();
  // The frame's copies go last, after every command of the graph and before the recorder's resolve:
  // the screenshots' copies and draw-backs, then the read-backs', each when installed.
  platform::gpu::SubmissionIndex submitted = 0;
  auto ran = render_graph::RenderGraphRunner::run(
      graph, device, std::move(recorder), queue.value(), world,
      [&world](const platform::gpu::CommandEncoder& last) {
        if (world.contains_resource<view::window::screenshot::RenderScreenshotTargets>())
          view::window::screenshot::submit_screenshot_commands(world, last);
        if (world.contains_resource<gpu_readback::GpuReadbacks>())
          gpu_readback::submit_readback_commands(world, last);
      },
      &submitted);
  if (!ran) rs::report_graph_failure(ran.error());
  if (*ran) world.insert_resource(std::move(**ran));

  rs::remove_view_targets(world);
  rs::present_frames(world);
  // The captures' read-backs start once the frame is submitted and presented.
  if (world.contains_resource<view::window::screenshot::RenderScreenshotsPrepared>())
    view::window::screenshot::collect_screenshots(world);
  rs::limit_frames_in_flight(world, world.resource<RenderDevice>(), submitted);

  switch (world.resource<kelvra_time::TimeSender>().try_send(platform::base::Instant::now())) {
    case kelvra_time::TrySendStatus::Full:
      platform::base::panic(
          "The TimeSender channel should always be empty during render. You might need to add the "
          "kelvra::core::time_system to your app.");
    case kelvra_time::TrySendStatus::Disconnected:  // the main world is shutting down
    case kelvra_time::TrySendStatus::Sent:
      break;
  }
}

}  // namespace kelvra_render::renderer
