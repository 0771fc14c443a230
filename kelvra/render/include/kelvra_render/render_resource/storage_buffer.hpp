#pragma once

// One shader-typed value in a storage buffer, laid out by the WGSL storage address space's rules.
// A value that ends in a runtime-sized array takes as many bytes as its elements, at least one.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/buffer_core.hpp"
#include "platform/buffer_layout/shader_type.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

// The value's bytes are laid out in a scratch area that grows to the largest size written and
// never shrinks, and the whole area goes to the GPU. The GPU buffer is made anew when there is
// none, when the area outgrew it, or when a new label or usages ask for one; otherwise the area
// is written in place.
template <platform::buffer_layout::HostShareable T>
class StorageBuffer {
  static constexpr auto STORAGE = platform::buffer_layout::AddressSpace::Storage;

 public:
  StorageBuffer() : StorageBuffer(T{}) {}
  explicit StorageBuffer(T value)
      : value_(std::move(value)),
        core_(platform::gpu::BufferUsages::STORAGE | platform::gpu::BufferUsages::COPY_DST) {}

  [[nodiscard]] const T& get() const noexcept { return value_; }
  [[nodiscard]] T& get_mut() noexcept { return value_; }
  void set(T value) { value_ = std::move(value); }

  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return core_.buffer(); }
  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return core_.settings().label(); }
  [[nodiscard]] platform::gpu::BufferUsages buffer_usage() const noexcept {
    return core_.settings().buffer_usage();
  }
  void set_label(std::optional<std::string> label) { core_.settings().set_label(std::move(label)); }
  void add_usages(platform::gpu::BufferUsages usages) { core_.settings().add_usages(usages); }

  void write_buffer(const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
    const std::uint64_t size = platform::buffer_layout::size_of<STORAGE>(value_);
    const auto area = core_.scratch(size);
    platform::buffer_layout::write<STORAGE>(value_, area.data());
    core_.upload(area.size(), true, device, queue);
    written_size_ = size;
  }

  // The bytes of the value last written, from the buffer's start; none before the first write.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const {
    return detail::buffer_binding(core_.buffer(), written_size_);
  }

 private:
  T value_;
  detail::SingleValueBufferCore core_;
  std::uint64_t written_size_ = 0;
};

}  // namespace kelvra_render::render_resource
