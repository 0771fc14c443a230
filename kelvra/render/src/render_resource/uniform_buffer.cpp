/*
 * Prepares the GPU buffer behind a dynamic uniform buffer for one frame's values. Staging works
 * out the aligned distance between values, replaces the buffer when it is too small or its
 * settings changed, and returns a queue write view with that stride for the caller to fill. Broken
 * size or alignment rules end in a panic.
 */
#include "kelvra_render/render_resource/uniform_buffer.hpp"

#include <bit>
#include <limits>

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource::detail {

std::optional<DynamicUniformBufferCore::Staged> DynamicUniformBufferCore::stage(
    std::uint64_t count, std::uint64_t value_size, const renderer::RenderDevice& device,
    const renderer::RenderQueue& queue) {
  const std::uint64_t alignment = device.limits().min_uniform_buffer_offset_alignment;
  if (!std::has_single_bit(alignment))
    platform::base::panic("the device's minimum uniform buffer offset alignment " +
                          std::to_string(alignment) + " is not a power of two");
  // Each value starts on an aligned offset: with alignment 256, an 80-byte value takes a 256-byte
  // slot, so three values need 768 bytes.
  const std::uint64_t stride = platform::buffer_layout::round_up(alignment, value_size);
  // Checked by division before multiplying, because a wrapped product would give a buffer that is
  // too small. The zero test keeps the division valid.
  if (stride != 0 && count > std::numeric_limits<std::uint64_t>::max() / stride)
    platform::base::panic("a dynamic uniform buffer of " + std::to_string(count) + " values of " +
                          std::to_string(stride) + " bytes overflows a buffer size");
  const std::uint64_t size = count * stride;

  const std::uint64_t capacity = buffer_ ? buffer_->value().size() : 0;
  // An empty frame never makes a buffer, even after a settings change.
  if (capacity < size || (settings_.changed() && size > 0)) buffer_ = settings_.make(size, device);
  if (!buffer_ || size == 0) return std::nullopt;

  if (alignment < 32) platform::base::panic("Alignment must be at least 32!");
  // Only the slots this frame writes; a larger buffer keeps the rest of last frame's bytes.
  auto view = queue.value().write_buffer_with(buffer_->value(), 0, size);
  if (!view) platform::base::panic("the GPU queue refused to stage the dynamic uniform buffer's contents");
  return Staged{std::move(*view), stride};
}

void dynamic_uniform_buffer_full(std::uint64_t offset, std::uint64_t capacity) {
  platform::base::panic("a dynamic uniform buffer writer has no room for a value at offset " +
                        std::to_string(offset) + " of its " + std::to_string(capacity) + " bytes");
}

}  // namespace kelvra_render::render_resource::detail
