#pragma once

// `TrackedRenderPass`: a GPU render pass that remembers what it has bound and leaves out every
// set-command that would not change that, so draw loops can bind each item's full state and pay
// one comparison for what the previous item already bound. Draws and the viewport pass through,
// but for draws while an invalid object (one the device refused) is bound: such an object never
// reaches the GPU pass, and the draws that would use it are left out, so that it cannot make the
// pass and the frame's whole submission invalid.
//
// The hooks of `kelvra_render::diagnostic::internal` let the GPU timing code write timestamp and
// pipeline-statistics queries into encoders and passes of any of these kinds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kelvra_render/render_phase/draw_state.hpp"
#include "kelvra_render/render_resource/bind_group.hpp"
#include "kelvra_render/render_resource/buffer_slice.hpp"
#include "kelvra_render/render_resource/pipeline.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
}

namespace kelvra_render::diagnostic::internal {

// Writes a GPU timestamp into query `index` of `set`.
class WriteTimestamp {
 public:
  virtual ~WriteTimestamp() = default;
  virtual void write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) = 0;
};

// Opens a pipeline-statistics query at `index` of `set`, and closes the open one.
class WritePipelineStatistics {
 public:
  virtual ~WritePipelineStatistics() = default;
  virtual void begin_pipeline_statistics_query(const platform::gpu::QuerySet& set, std::uint32_t index) = 0;
  virtual void end_pipeline_statistics_query() = 0;
};

// The hooks of the GPU layer's encoder and passes, each a direct call of the same operation on the
// object it refers to (which must outlive it). An encoder takes no pipeline-statistics queries.
class CommandEncoderHooks final : public WriteTimestamp {
 public:
  explicit CommandEncoderHooks(const platform::gpu::CommandEncoder& encoder) noexcept : encoder_(&encoder) {}
  void write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) override;

 private:
  const platform::gpu::CommandEncoder* encoder_;
};

class RenderPassHooks final : public WriteTimestamp, public WritePipelineStatistics {
 public:
  explicit RenderPassHooks(platform::gpu::RenderPass& pass) noexcept : pass_(&pass) {}
  void write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) override;
  void begin_pipeline_statistics_query(const platform::gpu::QuerySet& set, std::uint32_t index) override;
  void end_pipeline_statistics_query() override;

 private:
  platform::gpu::RenderPass* pass_;
};

class ComputePassHooks final : public WriteTimestamp, public WritePipelineStatistics {
 public:
  explicit ComputePassHooks(platform::gpu::ComputePass& pass) noexcept : pass_(&pass) {}
  void write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) override;
  void begin_pipeline_statistics_query(const platform::gpu::QuerySet& set, std::uint32_t index) override;
  void end_pipeline_statistics_query() override;

 private:
  platform::gpu::ComputePass* pass_;
};

}  // namespace kelvra_render::diagnostic::internal

namespace kelvra_render::render_phase::draw_state {

class TrackedRenderPass final : public diagnostic::internal::WriteTimestamp,
                                public diagnostic::internal::WritePipelineStatistics {
 public:
  // Takes over `pass`, begun on a command encoder of `device`; the draw state has as many
  // bind-group and vertex-buffer slots as the device's limits allow. Dropping the tracked pass
  // ends the render pass.
  TrackedRenderPass(const renderer::RenderDevice& device, platform::gpu::RenderPass pass);

  // The tracked set-commands: each reaches the GPU pass only when it changes the recorded state.
  // A bind-group or vertex-buffer index at or past the device's limit stops the program.
  void set_render_pipeline(const render_resource::RenderPipeline& pipeline) {
    if (!state_.is_pipeline_set(pipeline.id())) apply_render_pipeline(pipeline);
  }
  void set_bind_group(std::size_t index, const render_resource::BindGroup& group,
                      std::span<const std::uint32_t> dynamic_offsets) {
    if (!state_.is_bind_group_set(index, group.id(), dynamic_offsets))
      apply_bind_group(index, group, dynamic_offsets);
  }
  void set_vertex_buffer(std::size_t index, const render_resource::BufferSlice& slice) {
    if (!state_.is_vertex_buffer_set(index, {slice.id(), slice.offset(), slice.size()}))
      apply_vertex_buffer(index, slice);
  }
  // `offset` is compared and recorded but not applied: the slice alone says which bytes are used.
  void set_index_buffer(const render_resource::BufferSlice& slice, std::uint64_t offset,
                        platform::gpu::IndexFormat format) {
    if (!state_.is_index_buffer_set({slice.id(), offset, format})) apply_index_buffer(slice, offset, format);
  }

  // Passed through unchanged, but left out while a bound pipeline, bind group or buffer is
  // invalid.
  void draw(std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t first_instance,
            std::uint32_t instance_count);
  void draw_indexed(std::uint32_t first_index, std::uint32_t index_count, std::int32_t base_vertex,
                    std::uint32_t first_instance, std::uint32_t instance_count);
  void multi_draw_indirect(const render_resource::Buffer& indirect, std::uint64_t offset,
                           std::uint32_t count);
  void multi_draw_indexed_indirect(const render_resource::Buffer& indirect, std::uint64_t offset,
                                   std::uint32_t count);
  void multi_draw_indirect_count(const render_resource::Buffer& indirect, std::uint64_t offset,
                                 const render_resource::Buffer& count_buffer, std::uint64_t count_offset,
                                 std::uint32_t max_count);
  void multi_draw_indexed_indirect_count(const render_resource::Buffer& indirect, std::uint64_t offset,
                                         const render_resource::Buffer& count_buffer,
                                         std::uint64_t count_offset, std::uint32_t max_count);

  // Sets the GPU viewport to a camera's viewport rectangle (physical pixels) and depth range.
  // Takes any viewport value with `physical_position`, `physical_size` and `depth` (`start`, `end`).
  template <class CameraViewport>
  void set_camera_viewport(const CameraViewport& viewport) {
    set_camera_viewport(viewport.physical_position.x, viewport.physical_position.y, viewport.physical_size.x,
                        viewport.physical_size.y, viewport.depth.start, viewport.depth.end);
  }
  void set_camera_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                           float min_depth, float max_depth);
  // Limits the pass's writes to a rectangle of the attachments (physical pixels), passed through.
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

  void write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) override;
  void begin_pipeline_statistics_query(const platform::gpu::QuerySet& set, std::uint32_t index) override;
  void end_pipeline_statistics_query() override;

  [[nodiscard]] const DrawState& state() const noexcept { return state_; }
  // Whether a bound object is invalid, so that draws are left out.
  [[nodiscard]] bool holds_invalid() const noexcept {
    return (refused_bind_groups_ | refused_vertex_buffers_ | refused_pipeline_or_index_) != 0;
  }

 private:
  void apply_render_pipeline(const render_resource::RenderPipeline& pipeline);
  void apply_bind_group(std::size_t index, const render_resource::BindGroup& group,
                        std::span<const std::uint32_t> dynamic_offsets);
  void apply_vertex_buffer(std::size_t index, const render_resource::BufferSlice& slice);
  void apply_index_buffer(const render_resource::BufferSlice& slice, std::uint64_t offset,
                          platform::gpu::IndexFormat format);

  platform::gpu::RenderPass pass_;
  DrawState state_;
  // A bit for each slot whose recorded object is invalid (bind groups and vertex buffers past 64
  // share the last bit); bit 0 the pipeline, bit 1 the index buffer.
  std::uint64_t refused_bind_groups_ = 0;
  std::uint64_t refused_vertex_buffers_ = 0;
  std::uint8_t refused_pipeline_or_index_ = 0;
};

}  // namespace kelvra_render::render_phase::draw_state

namespace kelvra_render::diagnostic::internal {

// The diagnostic path a span's measurement is stored under: "render", the span's path components
// and the measurement's name, joined with "/".
[[nodiscard]] std::string measurement_path_text(std::span<const std::string_view> span_path,
                                                std::string_view name);
// The 64-bit FNV-1a hash of the bytes of `text`.
[[nodiscard]] std::uint64_t measurement_path_hash(std::string_view text) noexcept;

}  // namespace kelvra_render::diagnostic::internal
