#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kelvra_render/diagnostic/record_diagnostics.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::diagnostic::internal {

inline constexpr std::uint32_t MAX_TIMESTAMP_QUERIES = 256;
inline constexpr std::uint32_t MAX_PIPELINE_STATISTICS = 128;
inline constexpr std::uint64_t TIMESTAMP_SIZE = 8;
inline constexpr std::uint64_t PIPELINE_STATISTICS_SIZE = 40;

// One measured value: its path ("render/<span path>/<field>"), a unit suffix and the value.
struct RenderDiagnostic {
  std::string path;
  std::string_view suffix;
  double value = 0.0;
};
using RenderDiagnostics = std::vector<RenderDiagnostic>;
using DiagnosticsCallback = std::function<void(RenderDiagnostics)>;

enum class PassKind : std::uint8_t { None, Render, Compute };

struct TimingSpan {
  std::thread::id thread_id;
  std::size_t path_start = 0;
  std::size_t path_end = 0;
  PassKind pass_kind = PassKind::None;
  std::optional<std::uint32_t> begin_timestamp_index;
  std::optional<std::uint32_t> end_timestamp_index;
  std::optional<std::chrono::steady_clock::time_point> begin_instant;
  std::optional<std::chrono::steady_clock::time_point> end_instant;
  std::optional<std::uint32_t> pipeline_statistics_index;
};

// One frame's measurement state; reused from frame to frame with its query sets and buffers.
struct FrameData {
  std::optional<platform::gpu::QuerySet> timestamps_query_set;
  std::uint32_t num_timestamps = 0;
  bool supports_timestamps_inside_passes = false;
  bool supports_timestamps_inside_encoders = false;
  std::optional<platform::gpu::QuerySet> pipeline_statistics_query_set;
  std::uint32_t num_pipeline_statistics = 0;
  std::uint64_t buffer_size = 0;
  std::uint64_t pipeline_statistics_buffer_offset = 0;
  std::optional<platform::gpu::Buffer> resolve_buffer;
  std::optional<platform::gpu::Buffer> read_buffer;
  std::vector<SpanName> path_components;
  std::vector<TimingSpan> open_spans;
  std::vector<TimingSpan> closed_spans;
  // Set by the read-back's completion function, which may run on another thread.
  std::shared_ptr<std::atomic<bool>> is_mapped = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> map_failed = std::make_shared<std::atomic<bool>>(false);
  DiagnosticsCallback callback;

  // Query sets and buffers sized for what `features` offers.
  static FrameData create(const platform::gpu::Device& device, platform::gpu::Features features);
};

// The diagnostics of `spans`, in their order, from raw little-endian query results: `timestamps`
// holds 8 bytes per timestamp and `statistics` 40 bytes per pipeline-statistics entry. Values
// whose bytes are missing are left out.
[[nodiscard]] RenderDiagnostics collect_diagnostics(std::span<const TimingSpan> spans,
                                                    std::span<const SpanName> path_components,
                                                    std::span<const std::uint8_t> timestamps,
                                                    std::span<const std::uint8_t> statistics,
                                                    float timestamp_period);

// Measures CPU and GPU time and pipeline statistics of named spans of each render frame.
// `begin_frame`, `resolve` and `finish_frame` need exclusive access; the span operations may run
// on several threads at once. A render-world resource: movable, not copyable.
class DiagnosticsRecorder final : public RecordDiagnostics {
 public:
  DiagnosticsRecorder(const renderer::RenderDevice& device, const renderer::RenderQueue& queue);
  DiagnosticsRecorder(const platform::gpu::Device& device, float timestamp_period);
  DiagnosticsRecorder(DiagnosticsRecorder&&) noexcept = default;
  DiagnosticsRecorder& operator=(DiagnosticsRecorder&&) noexcept = default;
  DiagnosticsRecorder(const DiagnosticsRecorder&) = delete;
  DiagnosticsRecorder& operator=(const DiagnosticsRecorder&) = delete;
  ~DiagnosticsRecorder() override = default;

  // Delivers the frames whose read-back completed, then starts the current frame.
  void begin_frame();
  // Records the copy of this frame's query results into the read buffer.
  void resolve(const platform::gpu::CommandEncoder& encoder);
  // Finishes the current frame (its results reach `callback` once read back) and starts a fresh one.
  void finish_frame(const platform::gpu::Device& device, DiagnosticsCallback callback);

  void begin_time_span(const platform::gpu::CommandEncoder& encoder, SpanName name) override;
  void end_time_span(const platform::gpu::CommandEncoder& encoder) override;
  void begin_pass_span(platform::gpu::RenderPass& pass, SpanName name) override;
  void end_pass_span(platform::gpu::RenderPass& pass) override;
  void begin_pass_span(platform::gpu::ComputePass& pass, SpanName name) override;
  void end_pass_span(platform::gpu::ComputePass& pass) override;
  void begin_pass_span(render_phase::draw_state::TrackedRenderPass& pass, SpanName name) override;
  void end_pass_span(render_phase::draw_state::TrackedRenderPass& pass) override;

  // The frame being recorded, for inspection.
  [[nodiscard]] const FrameData& current_frame() const noexcept { return *current_frame_; }
  // Frame data waiting for their read-back, and reusable ones. A frame whose read-back failed is
  // dropped at the next begin_frame: its results are lost and it is not reused.
  [[nodiscard]] std::size_t submitted_frames() const noexcept { return submitted_frames_.size(); }
  [[nodiscard]] std::size_t finished_frames() const noexcept { return finished_frames_.size(); }

 private:
  class FrameLock;
  FrameData& exclusive_frame();

  float timestamp_period_;
  platform::gpu::Features features_;
  std::unique_ptr<FrameData> current_frame_;
  // Behind a pointer so the recorder can move in and out of the render world.
  std::unique_ptr<std::mutex> current_mutex_ = std::make_unique<std::mutex>();
  bool poisoned_ = false;
  std::vector<std::unique_ptr<FrameData>> submitted_frames_;
  std::vector<std::unique_ptr<FrameData>> finished_frames_;
};

}  // namespace kelvra_render::diagnostic::internal
