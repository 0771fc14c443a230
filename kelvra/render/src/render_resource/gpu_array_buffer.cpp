/*
 * Packs fixed-stride records into batches that each fit one uniform binding. Next hands out space
 * in a CPU staging area, write_buffer uploads all of it, and binding describes one batch-sized
 * window that dynamic offsets move along.
 */
#include "kelvra_render/render_resource/gpu_array_buffer.hpp"

#include <algorithm>
#include <string>

#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource::detail {

namespace {

// The largest range one uniform binding of batched records covers.
constexpr std::uint64_t MAX_BATCH_BYTES = 1U << 20;

}  // namespace

// The stride must not be zero. A limit of 65536 bytes and a stride of 48 give 1365 records; a
// stride above the limit gives 0.
std::uint32_t uniform_batch_size(std::uint64_t element_stride, const platform::gpu::Limits& limits) {
  const std::uint64_t bytes =
      std::min<std::uint64_t>(limits.max_uniform_buffer_binding_size, MAX_BATCH_BYTES);
  return static_cast<std::uint32_t>(bytes / element_stride);
}

BatchedUniformCore::BatchedUniformCore(std::uint64_t element_stride, const platform::gpu::Limits& limits)
    : stride_(element_stride), batch_size_(uniform_batch_size(element_stride, limits)) {
  const std::uint64_t alignment = limits.min_uniform_buffer_offset_alignment;
  if (alignment < 32) platform::base::panic("Alignment must be at least 32!");
  // A record larger than a binding still takes a batch of its own, which no binding can cover.
  slot_size_ =
      platform::buffer_layout::round_up(alignment, std::max<std::uint64_t>(batch_size_, 1) * stride_);
}

BatchedUniformCore::Place BatchedUniformCore::next() {
  // Continuing with stride 48 and an alignment of 256, a batch of 1365 records fills 65520 bytes
  // and its slot is rounded up to 65536. Record 1365 thus has batch 1, index 0 and offset 65536.
  const std::uint64_t per_batch = std::max<std::uint32_t>(batch_size_, 1);
  const std::uint64_t batch = len_ / per_batch;
  const std::uint64_t index = len_ % per_batch;
  const std::uint64_t slot = batch * slot_size_;
  if (slot > UINT32_MAX)
    platform::base::panic("batched uniform records: the dynamic offset " + std::to_string(slot) +
                          " of a new batch is past 32 bits");
  // Space grows a whole zeroed slot at a time, when a batch opens. That may move the storage, so
  // the pointer in an earlier Place must not be used afterwards.
  if (index == 0) staging_.resize(static_cast<std::size_t>(slot + slot_size_), 0);
  ++len_;
  return Place{staging_.data() + slot + index * stride_,
               GpuArrayBufferIndex{static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(slot)}};
}

// The GPU buffer is kept for the next round.
void BatchedUniformCore::clear() noexcept {
  staging_.clear();
  len_ = 0;
}

void BatchedUniformCore::write_buffer(const renderer::RenderDevice& device,
                                      const renderer::RenderQueue& queue) {
  if (staging_.empty()) return;
  // Growth or changed settings replace the buffer; the write below then fills it from the start.
  if (!buffer_ || buffer_->value().size() < staging_.size() || settings_.changed())
    buffer_ = settings_.make(staging_.size(), device);
  queue.value().write_buffer(buffer_->value(), 0, staging_);
}

std::optional<platform::gpu::BindingResource> BatchedUniformCore::binding() const {
  // The size is the unrounded batch, 65520 rather than 65536 in the example, so the padding stays
  // outside the binding.
  return buffer_binding(buffer_, std::max<std::uint64_t>(batch_size_, 1) * stride_);
}

void gpu_array_index_overflow(std::size_t index) {
  platform::base::panic("GPU array buffer: the record index " + std::to_string(index) + " is past 32 bits");
}

}  // namespace kelvra_render::render_resource::detail
