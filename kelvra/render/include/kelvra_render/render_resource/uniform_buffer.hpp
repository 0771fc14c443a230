#pragma once

// Uniform buffers of shader-typed values, laid out by the WGSL uniform address space's rules:
// `UniformBuffer` holds one value, `DynamicUniformBuffer` many, each addressed by a dynamic offset.
// The typed fronts lay the values out; the untyped cores own the GPU buffer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/buffer_core.hpp"
#include "platform/buffer_layout/shader_type.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

namespace detail {

// The GPU side of a dynamic uniform buffer.
class DynamicUniformBufferCore {
 public:
  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return buffer_; }
  [[nodiscard]] BufferSettings& settings() noexcept { return settings_; }
  [[nodiscard]] const BufferSettings& settings() const noexcept { return settings_; }

  // The staged contents of the whole buffer and the distance between two values' slots.
  struct Staged {
    platform::gpu::QueueWriteBufferView view;
    std::uint64_t stride = 0;
  };
  // Sizes the buffer for `count` values of `value_size` bytes, one per slot of the device's
  // minimum uniform offset alignment, and stages all of it: none when there is nothing to write.
  [[nodiscard]] std::optional<Staged> stage(std::uint64_t count, std::uint64_t value_size,
                                            const renderer::RenderDevice& device,
                                            const renderer::RenderQueue& queue);

 private:
  std::optional<Buffer> buffer_{};
  BufferSettings settings_{platform::gpu::BufferUsages::UNIFORM | platform::gpu::BufferUsages::COPY_DST};
};

// Stops the program: a dynamic uniform buffer's writer got more values than it was sized for.
[[noreturn]] void dynamic_uniform_buffer_full(std::uint64_t offset, std::uint64_t capacity);

}  // namespace detail

// One value of T in a uniform buffer. The GPU buffer is made at the first write and then written
// in place; a new label or added usages make it anew.
template <platform::buffer_layout::HostShareable T>
class UniformBuffer {
  static constexpr auto LAYOUT =
      platform::buffer_layout::layout_of<platform::buffer_layout::AddressSpace::Uniform, T>();

 public:
  UniformBuffer() : UniformBuffer(T{}) {}
  explicit UniformBuffer(T value)
      : value_(std::move(value)),
        core_(platform::gpu::BufferUsages::COPY_DST | platform::gpu::BufferUsages::UNIFORM) {}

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

  // Lays the value out and uploads it: a new buffer holding it when there is none (or a new one is
  // due), else one queue write of its bytes at offset 0.
  void write_buffer(const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
    const auto bytes = core_.scratch(LAYOUT.size);
    platform::buffer_layout::write<platform::buffer_layout::AddressSpace::Uniform>(value_, bytes.data());
    core_.upload(LAYOUT.size, false, device, queue);
  }

  // The whole buffer; none before the first write.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const {
    return detail::buffer_binding(core_.buffer(), std::nullopt);
  }

 private:
  T value_;
  detail::SingleValueBufferCore core_;
};

template <platform::buffer_layout::HostShareable T>
class DynamicUniformBuffer;

// Writes values one slot after another into the staged contents of a dynamic uniform buffer.
// The bytes reach the GPU when the writer is destroyed, before the queue's next submission.
template <platform::buffer_layout::HostShareable T>
class DynamicUniformBufferWriter {
 public:
  // Lays `value` out at the next slot and answers that slot's byte offset, the dynamic offset to
  // bind it with.
  std::uint32_t write(const T& value) {
    const std::span<std::uint8_t> bytes = staged_.view.data();
    if (offset_ + SIZE > bytes.size()) detail::dynamic_uniform_buffer_full(offset_, bytes.size());
    platform::buffer_layout::write<platform::buffer_layout::AddressSpace::Uniform>(value,
                                                                                   bytes.data() + offset_);
    const auto offset = static_cast<std::uint32_t>(offset_);
    offset_ += staged_.stride;
    return offset;
  }

 private:
  friend class DynamicUniformBuffer<T>;
  static constexpr std::uint64_t SIZE =
      platform::buffer_layout::layout_of<platform::buffer_layout::AddressSpace::Uniform, T>().size;
  explicit DynamicUniformBufferWriter(detail::DynamicUniformBufferCore::Staged staged) noexcept
      : staged_(std::move(staged)) {}

  detail::DynamicUniformBufferCore::Staged staged_;
  std::uint64_t offset_ = 0;
};

// Many values of T in one uniform buffer, each in a slot of the device's minimum uniform offset
// alignment and bound through a window of one value with a dynamic offset. The buffer grows to
// what a frame asks for and never shrinks.
template <platform::buffer_layout::HostShareable T>
class DynamicUniformBuffer {
  static constexpr std::uint64_t SIZE =
      platform::buffer_layout::layout_of<platform::buffer_layout::AddressSpace::Uniform, T>().size;

 public:
  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return core_.buffer(); }
  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return core_.settings().label(); }
  [[nodiscard]] platform::gpu::BufferUsages buffer_usage() const noexcept {
    return core_.settings().buffer_usage();
  }
  void set_label(std::optional<std::string> label) { core_.settings().set_label(std::move(label)); }
  void add_usages(platform::gpu::BufferUsages usages) { core_.settings().add_usages(usages); }

  // A writer for `count` values, staging only their slots. The buffer is made anew, exactly `count`
  // slots large, when it is smaller than that or a new one is due; none when there is no buffer to
  // write or `count` is 0.
  // A device alignment below 32 bytes stops the program.
  [[nodiscard]] std::optional<DynamicUniformBufferWriter<T>> get_writer(std::uint64_t count,
                                                                        const renderer::RenderDevice& device,
                                                                        const renderer::RenderQueue& queue) {
    auto staged = core_.stage(count, SIZE, device, queue);
    if (!staged) return std::nullopt;
    return DynamicUniformBufferWriter<T>(std::move(*staged));
  }

  // The buffer seen through a window of one value; none before the buffer is made.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const {
    return detail::buffer_binding(core_.buffer(), SIZE);
  }

 private:
  detail::DynamicUniformBufferCore core_;
};

}  // namespace kelvra_render::render_resource
