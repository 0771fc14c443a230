#pragma once

// Growable CPU-side vectors mirrored into one GPU buffer. The GPU buffer is replaced, never
// resized in place: a reservation past the capacity makes a new buffer of exactly the count asked
// for, and so does a changed label.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/buffer_core.hpp"
#include "platform/buffer_layout/shader_type.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::render_resource {

namespace detail {

// What every buffer vector keeps besides its values: the GPU buffer, its capacity in elements and
// what a new buffer is made with.
class BufferVecCore {
 public:
  BufferVecCore(std::size_t item_size, platform::gpu::BufferUsages usage) noexcept
      : item_size_(item_size), buffer_usage_(usage) {}

  [[nodiscard]] std::size_t item_size() const noexcept { return item_size_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] platform::gpu::BufferUsages buffer_usage() const noexcept { return buffer_usage_; }
  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return label_; }
  [[nodiscard]] bool label_changed() const noexcept { return label_changed_; }
  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return buffer_; }

  // A new label takes effect with the next buffer; setting the label it already has changes nothing.
  void set_label(std::optional<std::string> label);

  // Makes a new buffer of `count` elements when `count` exceeds the capacity, or when the label
  // changed and (unless `allocate_empty`) the new buffer would not be empty.
  void reserve(std::size_t count, const renderer::RenderDevice& device, bool allocate_empty);
  // Writes `bytes` at offset 0 of the buffer, when there is one.
  void write(std::span<const std::uint8_t> bytes, const renderer::RenderQueue& queue) const;

 private:
  std::size_t item_size_;
  std::size_t capacity_ = 0;
  platform::gpu::BufferUsages buffer_usage_;
  std::optional<std::string> label_{};
  bool label_changed_ = false;
  std::optional<Buffer> buffer_{};
};

}  // namespace detail

// Values of a plain-bytes type, written to the GPU buffer as they lie in memory, with one queue
// write per `write_buffer`.
template <class T>
class RawBufferVec {
  static_assert(std::is_trivially_copyable_v<T>, "RawBufferVec holds values that are plain bytes");

 public:
  explicit RawBufferVec(platform::gpu::BufferUsages buffer_usage) noexcept : core_(sizeof(T), buffer_usage) {}

  // Appends a value and answers its index.
  std::size_t push(const T& value) {
    values_.push_back(value);
    return values_.size() - 1;
  }
  void clear() noexcept { values_.clear(); }
  void truncate(std::size_t count) {
    if (count < values_.size())
      values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(count), values_.end());
  }

  [[nodiscard]] std::span<const T> values() const noexcept { return values_; }
  [[nodiscard]] std::vector<T>& values_mut() noexcept { return values_; }
  [[nodiscard]] std::size_t len() const noexcept { return values_.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return values_.empty(); }

  [[nodiscard]] std::size_t item_size() const noexcept { return core_.item_size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return core_.capacity(); }
  [[nodiscard]] platform::gpu::BufferUsages buffer_usage() const noexcept { return core_.buffer_usage(); }
  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return core_.label(); }
  [[nodiscard]] bool label_changed() const noexcept { return core_.label_changed(); }
  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return core_.buffer(); }
  void set_label(std::optional<std::string> label) { core_.set_label(std::move(label)); }

  // Makes sure the GPU buffer holds `count` values. A changed label alone makes no empty buffer.
  void reserve(std::size_t count, const renderer::RenderDevice& device) {
    core_.reserve(count, device, false);
  }

  // Mirrors all values into the GPU buffer. With no values nothing is made or written, and the
  // previous buffer stays as it was.
  void write_buffer(const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
    if (values_.empty()) return;
    reserve(values_.size(), device);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values_.data());
    core_.write(std::span<const std::uint8_t>(bytes, values_.size() * sizeof(T)), queue);
  }

 private:
  std::vector<T> values_{};
  detail::BufferVecCore core_;
};

// Shader-typed values laid out by the WGSL storage address space's rules, one array element apart,
// and written to the GPU buffer with one queue write per `write_buffer`.
template <platform::buffer_layout::HostShareable T>
class BufferVec {
  static constexpr auto STORAGE = platform::buffer_layout::AddressSpace::Storage;
  static_assert(!platform::buffer_layout::layout_of<STORAGE, T>().runtime_sized(),
                "a buffer vector's elements have a fixed size");
  static constexpr std::uint64_t STRIDE = platform::buffer_layout::array_stride<STORAGE, T>();

 public:
  explicit BufferVec(platform::gpu::BufferUsages buffer_usage) noexcept : core_(STRIDE, buffer_usage) {}

  // Appends a value and answers its index.
  std::size_t push(const T& value) {
    const std::size_t index = len_;
    bytes_.resize(bytes_.size() + STRIDE);
    platform::buffer_layout::write<STORAGE>(value, bytes_.data() + index * STRIDE);
    ++len_;
    return index;
  }
  void clear() noexcept {
    bytes_.clear();
    len_ = 0;
  }
  void truncate(std::size_t count) {
    if (count >= len_) return;
    bytes_.resize(count * STRIDE);
    len_ = count;
  }

  [[nodiscard]] std::size_t len() const noexcept { return len_; }
  [[nodiscard]] bool is_empty() const noexcept { return len_ == 0; }
  // The values as the GPU buffer holds them.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

  [[nodiscard]] std::size_t item_size() const noexcept { return core_.item_size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return core_.capacity(); }
  [[nodiscard]] platform::gpu::BufferUsages buffer_usage() const noexcept { return core_.buffer_usage(); }
  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return core_.label(); }
  [[nodiscard]] bool label_changed() const noexcept { return core_.label_changed(); }
  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return core_.buffer(); }
  void set_label(std::optional<std::string> label) { core_.set_label(std::move(label)); }

  // Makes sure the GPU buffer holds `count` values. A changed label makes a new buffer even for a
  // count of 0. The old contents are not carried over.
  void reserve(std::size_t count, const renderer::RenderDevice& device) {
    core_.reserve(count, device, true);
  }

  // Mirrors all values into the GPU buffer; with no values nothing is made or written.
  void write_buffer(const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
    if (len_ == 0) return;
    reserve(len_, device);
    core_.write(bytes_, queue);
  }

  // The whole buffer; none before the first reservation.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const {
    return detail::buffer_binding(core_.buffer(), std::nullopt);
  }

 private:
  std::vector<std::uint8_t> bytes_{};
  std::size_t len_ = 0;
  detail::BufferVecCore core_;
};

// A GPU buffer sized in elements whose contents only the GPU writes, with elements of a size given
// when it is made. The CPU side keeps only a length: `add` and `add_multiple` grow it, `clear` sets
// it to 0, and `write_buffer` reserves GPU storage for that many elements.
class UntypedUninitBufferVec {
 public:
  UntypedUninitBufferVec(std::size_t item_size, platform::gpu::BufferUsages buffer_usage) noexcept
      : core_(item_size, buffer_usage) {}

  // Adds one element and answers its index (the length before).
  std::size_t add() noexcept { return len_++; }
  // Adds `count` elements and answers the index of the first.
  std::size_t add_multiple(std::size_t count) noexcept {
    const std::size_t first = len_;
    len_ += count;
    return first;
  }
  void clear() noexcept { len_ = 0; }
  [[nodiscard]] std::size_t len() const noexcept { return len_; }
  [[nodiscard]] bool is_empty() const noexcept { return len_ == 0; }

  [[nodiscard]] std::size_t item_size() const noexcept { return core_.item_size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return core_.capacity(); }
  [[nodiscard]] platform::gpu::BufferUsages buffer_usage() const noexcept { return core_.buffer_usage(); }
  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return core_.label(); }
  [[nodiscard]] bool label_changed() const noexcept { return core_.label_changed(); }
  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return core_.buffer(); }
  void set_label(std::optional<std::string> label) { core_.set_label(std::move(label)); }

  // Makes sure the GPU buffer holds `count` elements. A changed label makes a new buffer even for
  // a count of 0.
  void reserve(std::size_t count, const renderer::RenderDevice& device) {
    core_.reserve(count, device, true);
  }
  // Reserves storage for the current length; with a length of 0 nothing is made.
  void write_buffer(const renderer::RenderDevice& device) {
    if (len_ != 0) reserve(len_, device);
  }

 private:
  std::size_t len_ = 0;
  detail::BufferVecCore core_;
};

// The same with elements of type T.
template <class T>
class UninitBufferVec : public UntypedUninitBufferVec {
 public:
  explicit UninitBufferVec(platform::gpu::BufferUsages buffer_usage) noexcept
      : UntypedUninitBufferVec(sizeof(T), buffer_usage) {}
};

}  // namespace kelvra_render::render_resource
