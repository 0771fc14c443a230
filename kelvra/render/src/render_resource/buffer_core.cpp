/*
 * Supplies the shared machinery of buffers mirrored from CPU memory. Callers fill the bytes from
 * scratch, then upload either writes them into the existing GPU buffer or makes a new one when the
 * settings changed or the data outgrew it.
 */
#include "kelvra_render/render_resource/buffer_core.hpp"

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource::detail {

namespace gpu = platform::gpu;

void BufferSettings::set_label(std::optional<std::string> label) {
  // An equal label leaves the flag alone and so avoids making the buffer anew.
  if (label == label_) return;
  label_ = std::move(label);
  changed_ = true;
}

// Marks a change even if the usages were already present, so the next upload replaces the buffer.
void BufferSettings::add_usages(gpu::BufferUsages usages) {
  buffer_usage_ = buffer_usage_ | usages;
  changed_ = true;
}

Buffer BufferSettings::make(std::uint64_t size, const renderer::RenderDevice& device) {
  gpu::BufferDescriptor descriptor;
  descriptor.label = label_;
  descriptor.size = size;
  descriptor.usage = buffer_usage_;
  descriptor.mapped_at_creation = false;
  changed_ = false;
  return or_panic(device.create_buffer(descriptor));
}

Buffer BufferSettings::make_with(std::span<const std::uint8_t> contents,
                                 const renderer::RenderDevice& device) {
  gpu::BufferInitDescriptor descriptor;
  descriptor.label = label_;
  descriptor.contents = contents;
  descriptor.usage = buffer_usage_;
  changed_ = false;
  return or_panic(device.create_buffer_with_data(descriptor));
}

// Grows but does not shrink, so the span can be longer than asked and hold older bytes; growing
// may invalidate earlier spans.
std::span<std::uint8_t> SingleValueBufferCore::scratch(std::uint64_t size) {
  if (scratch_.size() < size) scratch_.resize(static_cast<std::size_t>(size), 0);
  return scratch_;
}

// The scratch area must already hold `size` bytes. With `grow` and a 64-byte buffer, 48 bytes are
// written in place and 80 make a new buffer.
void SingleValueBufferCore::upload(std::uint64_t size, bool grow, const renderer::RenderDevice& device,
                                   const renderer::RenderQueue& queue) {
  const std::span<const std::uint8_t> bytes(scratch_.data(), static_cast<std::size_t>(size));
  if (buffer_ && !settings_.changed() && !(grow && buffer_->value().size() < size)) {
    queue.value().write_buffer(buffer_->value(), 0, bytes);
    return;
  }
  buffer_ = settings_.make_with(bytes, device);
}

std::optional<gpu::BindingResource> buffer_binding(const std::optional<Buffer>& buffer,
                                                   std::optional<std::uint64_t> size) {
  if (!buffer) return std::nullopt;
  return gpu::BufferBinding{buffer->value(), 0, size};
}

}  // namespace kelvra_render::render_resource::detail
