#pragma once

// What the tests of the core pipeline's pass nodes share: a draw function that marks each item it
// draws in the recorded commands and fails on request, a scope that catches validation errors, and
// a one-node run of a view node, with or without a diagnostics recorder, that answers the recorded
// commands as text lines.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/internal.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/gpu/descriptors.hpp>

#include "render_test_support.hpp"

namespace kelvra_core_pipeline::pass_node_support {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rp = kelvra_render::render_phase;
using Lines = std::vector<std::string>;

// Marks each item it draws in the recorded commands as a one-pixel viewport at x = 40 + the item's
// marker (a draw itself needs a pipeline), and fails at the `fail_at`-th call.
struct DrawLog {
  std::optional<std::size_t> fail_at;
  std::size_t calls = 0;
};

template <class P>
class MarkingDraw final : public rp::Draw<P> {
 public:
  MarkingDraw(std::shared_ptr<DrawLog> log, std::uint32_t (*marker)(const P&))
      : log_(std::move(log)), marker_(marker) {}
  void prepare(const kelvra_ecs::World&) override {}
  platform::base::Expected<void, rp::DrawError> draw(const kelvra_ecs::World&, rp::TrackedRenderPass& pass,
                                                     kelvra_ecs::Entity, const P& item) override {
    if (log_->fail_at && *log_->fail_at == log_->calls++) {
      return platform::base::Unexpected<rp::DrawError>(rp::DrawError::render_command_failure("marked failure"));
    } else if (!log_->fail_at) {
      ++log_->calls;
    }
    pass.set_camera_viewport(40 + marker_(item), 0, 1, 1, 0.0F, 1.0F);
    return {};
  }

 private:
  std::shared_ptr<DrawLog> log_;
  std::uint32_t (*marker_)(const P&);
};

// Binned items are marked by their main entity's index.
template <class P>
std::uint32_t binned_marker(const P& item) {
  return item.main_entity().entity.index();
}

// Registers in `world` the draw functions of `P` with a marking draw that reports to `log`.
template <class P>
void add_marking_draw(kelvra_ecs::World& world, const std::shared_ptr<DrawLog>& log,
                      std::uint32_t (*marker)(const P&)) {
  rp::DrawFunctions<P> functions;
  (void)functions.write()->template add_with<MarkingDraw<P>>(log, marker);
  world.insert_resource(std::move(functions));
}

// The line a marking draw leaves for the item marked `n`.
inline std::string marker(std::uint32_t n) {
  return "set_viewport " + std::to_string(40 + n) + " 0 1 1 depth 0..1";
}

// Catches the validation errors of what is recorded while it lives; a panic leaves no scope behind.
class ValidationScope {
 public:
  explicit ValidationScope(const gpu::Device& device) : device_(device) {
    device_.push_error_scope(gpu::ErrorFilter::Validation);
  }
  ValidationScope(const ValidationScope&) = delete;
  ValidationScope& operator=(const ValidationScope&) = delete;
  ~ValidationScope() {
    if (!popped_) (void)device_.pop_error_scope();
  }
  std::optional<gpu::Error> pop() {
    popped_ = true;
    return device_.pop_error_scope();
  }

 private:
  const gpu::Device& device_;
  bool popped_ = false;
};

// Runs the view node `Node` for `view` with `render_test_support::run_view_node` (a failed run
// throws) and answers the recorded commands; a validation error fails the test. With `spans`, the
// frame has a diagnostics recorder on `queue` and `spans` receives the names of the spans it closed.
template <class Node>
Lines run_pass_node(kelvra_ecs::World& world, kelvra_ecs::Entity view, const kelvra_render::renderer::RenderQueue& queue,
                    std::vector<std::string>* spans = nullptr) {
  rg::ViewNodeRunner<Node> runner(Node{}, world);
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  ValidationScope scope(device.gpu_device());
  std::optional<kelvra_render::diagnostic::internal::DiagnosticsRecorder> recorder;
  if (spans != nullptr) {
    recorder.emplace(device, queue);
    recorder->begin_frame();
  }
  kelvra_render::renderer::FinishedRenderContext finished =
      render_test_support::run_view_node(runner, world, view, std::move(recorder));
  Lines lines = render_test_support::command_lines(finished.command_buffers);
  if (const std::optional<gpu::Error> error = scope.pop()) ADD_FAILURE() << error->message;
  if (spans != nullptr && finished.diagnostics_recorder) {
    const auto& frame = finished.diagnostics_recorder->current_frame();
    for (const auto& span : frame.closed_spans)
      spans->emplace_back(frame.path_components.at(span.path_end - 1).as_str());
  }
  return lines;
}

// The lines that begin a pass, copy a texture or mark a drawn item, in order.
inline Lines outline(const Lines& lines) {
  Lines kept;
  for (const std::string& line : lines) {
    if (line.starts_with("begin_render_pass") || line.starts_with("copy_texture_to_texture") ||
        line.starts_with("set_viewport"))
      kept.push_back(line);
  }
  return kept;
}

inline std::size_t count_starting(const Lines& lines, std::string_view prefix) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

}  // namespace kelvra_core_pipeline::pass_node_support
