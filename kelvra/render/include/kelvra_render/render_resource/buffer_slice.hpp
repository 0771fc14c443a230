#pragma once

#include <cstdint>

#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

// A byte range of a buffer: the buffer's id, the range's offset and size in bytes, and the GPU
// buffer the range lies in. The range is not checked here; the GPU layer checks it where the
// slice is used.
class BufferSlice {
 public:
  BufferSlice(const Buffer& buffer, std::uint64_t offset, std::uint64_t size) noexcept
      : id_(buffer.id()), offset_(offset), size_(size), buffer_(&buffer.value()) {}
  // The whole buffer.
  explicit BufferSlice(const Buffer& buffer) noexcept : BufferSlice(buffer, 0, buffer.value().size()) {}
  // A slice refers to its buffer's GPU object, so it cannot be taken from a temporary.
  BufferSlice(Buffer&&, std::uint64_t, std::uint64_t) = delete;
  explicit BufferSlice(Buffer&&) = delete;

  [[nodiscard]] BufferId id() const noexcept { return id_; }
  [[nodiscard]] std::uint64_t offset() const noexcept { return offset_; }
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  // The GPU buffer; it belongs to the `Buffer` the slice was taken from, which must outlive the slice.
  [[nodiscard]] const platform::gpu::Buffer& buffer() const noexcept { return *buffer_; }

 private:
  BufferId id_;
  std::uint64_t offset_;
  std::uint64_t size_;
  const platform::gpu::Buffer* buffer_;
};

}  // namespace kelvra_render::render_resource
