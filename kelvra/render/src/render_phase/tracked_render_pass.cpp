/*
 * Pairs a GPU render pass with a record of what was last bound to it, and forwards commands to
 * that pass. An invalid object isn't forwarded; its slot is marked in a refusal mask instead, and
 * draw calls give up while holds_invalid() is true. A later valid binding to the same slot clears
 * the mark. Viewport, scissor and query commands skip that test. Separate hooks forward diagnostic
 * queries to encoders and passes, and two functions build and hash measurement paths.
 */
#include "kelvra_render/render_phase/tracked_render_pass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "kelvra_render/renderer/render_device.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_phase::draw_state {

namespace {

// `what` fills two places in the message: index 9 with 8 slots gives `bind group index 9 is out of
// range: the device has 8 bind group slots`.
[[noreturn]] void slot_out_of_range(const char* what, std::size_t index, std::size_t slots) {
  platform::base::panic(
      fmt::format("{} index {} is out of range: the device has {} {} slots", what, index, slots, what));
}

// Records in `mask` whether the object of slot `index` is invalid; answers whether it is valid.
bool note_valid(std::uint64_t& mask, std::size_t index, bool valid) noexcept {
  // Shifting a 64-bit value by 64 or more is undefined, so the bit position stops at 63. Slot 2
  // has bit value 4: an invalid object turns a mask of 1 into 5, and a valid one turns 5 back into
  // 1.
  const std::uint64_t bit = std::uint64_t{1} << std::min<std::size_t>(index, 63);
  mask = valid ? mask & ~bit : mask | bit;
  return valid;
}

}  // namespace

void DrawState::set_bind_group(std::size_t index, render_resource::BindGroupId id,
                               std::span<const std::uint32_t> dynamic_offsets) {
  if (index >= bind_groups_.size()) slot_out_of_range("bind group", index, bind_groups_.size());
  BoundBindGroup& slot = bind_groups_[index];
  slot.id = id;
  // Copies the offsets, since the span doesn't own them; an empty span clears those of the
  // previous group.
  slot.dynamic_offsets.assign(dynamic_offsets.begin(), dynamic_offsets.end());
}

void DrawState::set_vertex_buffer(std::size_t index, const VertexBufferKey& key) {
  if (index >= vertex_buffers_.size()) slot_out_of_range("vertex buffer", index, vertex_buffers_.size());
  vertex_buffers_[index] = key;
}

// Takes over the pass by move. The device's limits set the slot counts that the later index checks
// compare with.
TrackedRenderPass::TrackedRenderPass(const renderer::RenderDevice& device, platform::gpu::RenderPass pass)
    : pass_(std::move(pass)), state_(device.limits().max_bind_groups, device.limits().max_vertex_buffers) {}

// The slot index is checked before the command reaches the GPU pass, so a stop leaves the pass
// and the state as they were.
void TrackedRenderPass::apply_render_pipeline(const render_resource::RenderPipeline& pipeline) {
  // note_valid() works on a 64-bit mask, so the narrower field is copied out and back. Bit 0
  // stands for the pipeline and bit 1 for the index buffer, so the cast loses nothing.
  std::uint64_t mask = refused_pipeline_or_index_;
  if (note_valid(mask, 0, pipeline.value().is_valid())) [[likely]] pass_.set_pipeline(pipeline.value());
  refused_pipeline_or_index_ = static_cast<std::uint8_t>(mask);
  // Recorded even when the pipeline was refused: the state shows the last request, the mask
  // whether the GPU pass received it.
  state_.set_pipeline(pipeline.id());
}

void TrackedRenderPass::apply_bind_group(std::size_t index, const render_resource::BindGroup& group,
                                         std::span<const std::uint32_t> dynamic_offsets) {
  const std::size_t slots = state_.bind_groups().size();
  if (index >= slots) slot_out_of_range("bind group", index, slots);
  // A refused group leaves the GPU pass with whatever this index held before, which is why draws
  // have to be held back until a valid group replaces it.
  if (note_valid(refused_bind_groups_, index, group.value().is_valid())) [[likely]]
    pass_.set_bind_group(static_cast<std::uint32_t>(index), group.value(), dynamic_offsets);
  state_.set_bind_group(index, group.id(), dynamic_offsets);
}

void TrackedRenderPass::apply_vertex_buffer(std::size_t index, const render_resource::BufferSlice& slice) {
  const std::size_t slots = state_.vertex_buffers().size();
  if (index >= slots) slot_out_of_range("vertex buffer", index, slots);
  if (note_valid(refused_vertex_buffers_, index, slice.buffer().is_valid())) [[likely]]
    pass_.set_vertex_buffer(static_cast<std::uint32_t>(index), slice.buffer(), slice.offset(), slice.size());
  // The key holds id, offset and size, so two different slices of one buffer are recorded as
  // different bindings.
  state_.set_vertex_buffer(index, {slice.id(), slice.offset(), slice.size()});
}

void TrackedRenderPass::apply_index_buffer(const render_resource::BufferSlice& slice, std::uint64_t offset,
                                           platform::gpu::IndexFormat format) {
  std::uint64_t mask = refused_pipeline_or_index_;
  if (note_valid(mask, 1, slice.buffer().is_valid())) [[likely]]
    pass_.set_index_buffer(slice.buffer(), format, slice.offset(), slice.size());
  refused_pipeline_or_index_ = static_cast<std::uint8_t>(mask);
  state_.set_index_buffer({slice.id(), offset, format});
}

void TrackedRenderPass::draw(std::uint32_t first_vertex, std::uint32_t vertex_count,
                             std::uint32_t first_instance, std::uint32_t instance_count) {
  // The draw is dropped without an error, here and in the other draw calls, because the GPU pass
  // may still hold an older object than the one last requested.
  if (holds_invalid()) [[unlikely]] return;
  pass_.draw(first_vertex, vertex_count, first_instance, instance_count);
}

void TrackedRenderPass::draw_indexed(std::uint32_t first_index, std::uint32_t index_count,
                                     std::int32_t base_vertex, std::uint32_t first_instance,
                                     std::uint32_t instance_count) {
  if (holds_invalid()) [[unlikely]] return;
  pass_.draw_indexed(first_index, index_count, base_vertex, first_instance, instance_count);
}

void TrackedRenderPass::multi_draw_indirect(const render_resource::Buffer& indirect, std::uint64_t offset,
                                            std::uint32_t count) {
  if (holds_invalid()) [[unlikely]] return;
  pass_.multi_draw_indirect(indirect.value(), offset, count);
}

void TrackedRenderPass::multi_draw_indexed_indirect(const render_resource::Buffer& indirect,
                                                    std::uint64_t offset, std::uint32_t count) {
  if (holds_invalid()) [[unlikely]] return;
  pass_.multi_draw_indexed_indirect(indirect.value(), offset, count);
}

// The number of draws is read from count_buffer at count_offset, with max_count as its upper
// limit; `offset` applies to the indirect buffer.
void TrackedRenderPass::multi_draw_indirect_count(const render_resource::Buffer& indirect,
                                                  std::uint64_t offset,
                                                  const render_resource::Buffer& count_buffer,
                                                  std::uint64_t count_offset, std::uint32_t max_count) {
  if (holds_invalid()) [[unlikely]] return;
  pass_.multi_draw_indirect_count(indirect.value(), offset, count_buffer.value(), count_offset, max_count);
}

void TrackedRenderPass::multi_draw_indexed_indirect_count(const render_resource::Buffer& indirect,
                                                          std::uint64_t offset,
                                                          const render_resource::Buffer& count_buffer,
                                                          std::uint64_t count_offset,
                                                          std::uint32_t max_count) {
  if (holds_invalid()) [[unlikely]] return;
  pass_.multi_draw_indexed_indirect_count(indirect.value(), offset, count_buffer.value(), count_offset,
                                          max_count);
}

void TrackedRenderPass::set_camera_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                            std::uint32_t height, float min_depth, float max_depth) {
  // The pass takes floats. Whole numbers up to 16777216 convert exactly, so ordinary pixel sizes
  // keep their value.
  pass_.set_viewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                     static_cast<float>(height), min_depth, max_depth);
}

void TrackedRenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                         std::uint32_t height) {
  pass_.set_scissor_rect(x, y, width, height);
}

// Has no holds_invalid() test, so a timestamp is still written where draws are being dropped.
void TrackedRenderPass::write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) {
  pass_.write_timestamp(set, index);
}

void TrackedRenderPass::begin_pipeline_statistics_query(const platform::gpu::QuerySet& set,
                                                        std::uint32_t index) {
  pass_.begin_pipeline_statistics_query(set, index);
}

void TrackedRenderPass::end_pipeline_statistics_query() { pass_.end_pipeline_statistics_query(); }

}  // namespace kelvra_render::render_phase::draw_state

namespace kelvra_render::diagnostic::internal {

// This hook and the two below forward straight to the object behind their pointer, which must be
// set and still alive at the call.
void CommandEncoderHooks::write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) {
  encoder_->write_timestamp(set, index);
}

void RenderPassHooks::write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) {
  pass_->write_timestamp(set, index);
}
void RenderPassHooks::begin_pipeline_statistics_query(const platform::gpu::QuerySet& set,
                                                      std::uint32_t index) {
  pass_->begin_pipeline_statistics_query(set, index);
}
// Takes no set or index, so it relies on a query having been begun on the same pass.
void RenderPassHooks::end_pipeline_statistics_query() { pass_->end_pipeline_statistics_query(); }

void ComputePassHooks::write_timestamp(const platform::gpu::QuerySet& set, std::uint32_t index) {
  pass_->write_timestamp(set, index);
}
void ComputePassHooks::begin_pipeline_statistics_query(const platform::gpu::QuerySet& set,
                                                       std::uint32_t index) {
  pass_->begin_pipeline_statistics_query(set, index);
}
void ComputePassHooks::end_pipeline_statistics_query() { pass_->end_pipeline_statistics_query(); }

// Joins the parts with slashes under a fixed root: the span {a, b} with the name c gives
// `render/a/b/c`, and an empty span gives `render/c`.
std::string measurement_path_text(std::span<const std::string_view> span_path, std::string_view name) {
  std::string text = "render";
  for (const std::string_view component : span_path) {
    text += '/';
    text += component;
  }
  text += '/';
  text += name;
  return text;
}

// Mixes in one byte at a time, xor before multiply, so the order of the bytes affects the result.
// The unsigned multiplication wraps modulo 2^64, and an empty text returns the starting value.
// Equal texts hash alike in every run, which std::hash doesn't promise.
std::uint64_t measurement_path_hash(std::string_view text) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // Plain char may be signed; without the cast a byte such as 0xE9 would sign-extend and flip
    // the upper 56 bits as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace kelvra_render::diagnostic::internal
