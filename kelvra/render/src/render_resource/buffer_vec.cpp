/*
 * Manages the GPU side of a growable vector: reserve makes the buffer, write copies bytes to its
 * start. A buffer made by reserve starts without the old contents, so the caller has to write
 * again.
 */
#include "kelvra_render/render_resource/buffer_vec.hpp"

#include <limits>

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/base/panic.hpp"
#include "platform/log/log.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource::detail {

void BufferVecCore::set_label(std::optional<std::string> label) {
  if (label == label_) return;
  label_ = std::move(label);
  label_changed_ = true;
}

void BufferVecCore::reserve(std::size_t count, const renderer::RenderDevice& device, bool allocate_empty) {
  const bool empty = count == 0 || item_size_ == 0;
  // With capacity 8 and an unchanged label, a count of 5 returns here and 9 goes on. A new label
  // alone also forces a new buffer, though for an empty vector just when allocate_empty is set.
  if (!(count > capacity_ || (label_changed_ && (allocate_empty || !empty)))) return;
  if (item_size_ != 0 && count > std::numeric_limits<std::uint64_t>::max() / item_size_)
    platform::base::panic("buffer vector of " + std::to_string(count) + " elements of " +
                          std::to_string(item_size_) + " bytes overflows a buffer size");

  platform::gpu::BufferDescriptor descriptor;
  descriptor.label = label_;
  descriptor.size = static_cast<std::uint64_t>(count) * item_size_;
  // Queue writes need COPY_DST, whatever usages the owner chose.
  descriptor.usage = buffer_usage_ | platform::gpu::BufferUsages::COPY_DST;
  descriptor.mapped_at_creation = false;
  label_changed_ = false;
  // A size the device refuses (past its limits, memory it cannot give) leaves no buffer, so that
  // the users of this one find none rather than an invalid one.
  Made<Buffer> made = device.create_buffer(descriptor);
  if (!made) {
    platform::log::warn("kelvra_render::render_resource::buffer_vec",
                        "Buffer vector '{}' of {} bytes cannot be made on this device: {}; it is left out",
                        label_.value_or(""), descriptor.size, made.error());
    buffer_.reset();
    // Zero capacity makes the next reserve with a nonzero count try again.
    capacity_ = 0;
    return;
  }
  capacity_ = count;
  buffer_ = std::move(*made);
}

void BufferVecCore::write(std::span<const std::uint8_t> bytes, const renderer::RenderQueue& queue) const {
  // After a refused allocation there is no buffer, and the write is skipped.
  if (buffer_) queue.value().write_buffer(buffer_->value(), 0, bytes);
}

}  // namespace kelvra_render::render_resource::detail
