#pragma once

// Per-instance records of one shader type for drawing: in one storage buffer where the device
// offers storage buffers, else in batches of uniform arrays, each batch in its own slot of a
// uniform buffer bound with a dynamic offset.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/buffer_core.hpp"
#include "kelvra_render/render_resource/buffer_vec.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "platform/buffer_layout/shader_type.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::render_resource {

// Where a pushed record is found: its index in the storage buffer or in its batch, and in the
// uniform form the dynamic offset of its batch.
struct GpuArrayBufferIndex {
  std::uint32_t index = 0;
  std::optional<std::uint32_t> dynamic_offset{};
  friend bool operator==(const GpuArrayBufferIndex&, const GpuArrayBufferIndex&) = default;
};

namespace detail {

// The uniform form without its record type: records one uniform array stride apart in batches of
// `batch_size`, each batch in a slot of the device's minimum uniform offset alignment.
class BatchedUniformCore {
 public:
  // Stops the program when the device's alignment is below 32 bytes.
  BatchedUniformCore(std::uint64_t element_stride, const platform::gpu::Limits& limits);

  [[nodiscard]] std::uint32_t batch_size() const noexcept { return batch_size_; }
  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return buffer_; }

  // Room for the next record (`element_stride` zeroed bytes) and where it will be found.
  struct Place {
    std::uint8_t* bytes;
    GpuArrayBufferIndex index;
  };
  [[nodiscard]] Place next();
  void clear() noexcept;
  // Uploads the batches, making a large enough buffer first when the current one is smaller.
  void write_buffer(const renderer::RenderDevice& device, const renderer::RenderQueue& queue);
  // One batch from the buffer's start; none before the buffer is made.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const;

 private:
  std::uint64_t stride_;
  std::uint32_t batch_size_;
  std::uint64_t slot_size_;
  std::uint64_t len_ = 0;
  std::vector<std::uint8_t> staging_{};
  std::optional<Buffer> buffer_{};
  BufferSettings settings_{platform::gpu::BufferUsages::UNIFORM | platform::gpu::BufferUsages::COPY_DST};
};

// How many records of `element_stride` bytes a batch takes: as many as fit in the device's
// largest uniform binding, bound to at most 1 MiB.
[[nodiscard]] std::uint32_t uniform_batch_size(std::uint64_t element_stride,
                                               const platform::gpu::Limits& limits);

// Stops the program: a storage-form record index past 32 bits.
[[noreturn]] void gpu_array_index_overflow(std::size_t index);

}  // namespace detail

template <platform::buffer_layout::HostShareable T>
class GpuArrayBuffer {
  static constexpr auto UNIFORM = platform::buffer_layout::AddressSpace::Uniform;
  static constexpr std::uint64_t UNIFORM_STRIDE = platform::buffer_layout::array_stride<UNIFORM, T>();

 public:
  // The storage form when the device allows storage buffers in a shader stage, else the uniform
  // form.
  explicit GpuArrayBuffer(const renderer::RenderDevice& device) : form_(make_form(device.limits())) {}

  // The number of records a uniform batch holds on a device of these limits; none where the
  // records live in one storage buffer.
  [[nodiscard]] static std::optional<std::uint32_t> batch_size(const platform::gpu::Limits& limits) {
    if (limits.max_storage_buffers_per_shader_stage != 0) return std::nullopt;
    return detail::uniform_batch_size(UNIFORM_STRIDE, limits);
  }

  [[nodiscard]] bool is_storage() const noexcept { return std::holds_alternative<BufferVec<T>>(form_); }

  GpuArrayBufferIndex push(const T& value) {
    if (auto* storage = std::get_if<BufferVec<T>>(&form_)) {
      const std::size_t index = storage->push(value);
      if (index > UINT32_MAX) detail::gpu_array_index_overflow(index);
      return {static_cast<std::uint32_t>(index), std::nullopt};
    }
    const auto place = std::get<detail::BatchedUniformCore>(form_).next();
    platform::buffer_layout::write<UNIFORM>(value, place.bytes);
    return place.index;
  }

  void clear() {
    if (auto* storage = std::get_if<BufferVec<T>>(&form_)) {
      storage->clear();
    } else {
      std::get<detail::BatchedUniformCore>(form_).clear();
    }
  }

  void write_buffer(const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
    std::visit([&](auto& form) { form.write_buffer(device, queue); }, form_);
  }

  // The whole storage buffer, or one batch of the uniform buffer; none before the buffer is made.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const {
    return std::visit([](const auto& form) { return form.binding(); }, form_);
  }

  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept {
    return std::visit([](const auto& form) -> const std::optional<Buffer>& { return form.buffer(); }, form_);
  }

 private:
  using Form = std::variant<BufferVec<T>, detail::BatchedUniformCore>;

  static Form make_form(const platform::gpu::Limits& limits) {
    if (limits.max_storage_buffers_per_shader_stage != 0)
      return Form(std::in_place_index<0>, platform::gpu::BufferUsages::STORAGE);
    return Form(std::in_place_index<1>, UNIFORM_STRIDE, limits);
  }

  Form form_;
};

}  // namespace kelvra_render::render_resource
